#pragma once
// Archives made at test time with libzip, hostile ones included: the names
// are stored exactly as given.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vmr_tests {

struct ZipEntry {
  ZipEntry(std::string name_, std::string content_, std::optional<std::uint32_t> unix_mode_ = std::nullopt,
           bool folder_ = false, std::uint8_t system_ = ZIP_OPSYS_UNIX)
      : name(std::move(name_)), content(std::move(content_)), unix_mode(unix_mode_), folder(folder_), system(system_) {}

  std::string name;
  std::string content;
  std::optional<std::uint32_t> unix_mode;  // in the attributes' upper half
  bool folder = false;
  // The system the archive says it was made on: some tools write a Unix mode
  // under another system's tag.
  std::uint8_t system = ZIP_OPSYS_UNIX;
};

// Returns false when libzip refused to make the archive.
inline bool make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  // libzip takes UTF-8 names on every system.
  const std::u8string name = path.u8string();
  zip_t* archive = zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip keeps the pointer until the archive is written.
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (source == nullptr) break;
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) {
      zip_discard(archive);
      return false;
    }
    if (entry.unix_mode) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, entry.system,
                                       *entry.unix_mode << 16);
    }
  }
  return zip_close(archive) == 0;
}

// Entries no archive may hold, each with the refusal the extraction gives:
// names that climb out or reach a drive, a share or a device, and links.
struct HostileEntry {
  ZipEntry entry;
  std::string detail;
};

inline const std::vector<HostileEntry>& hostile_entries() {
  static const std::vector<HostileEntry> entries = {
      {{"..\\evil.dll", "x"}, "zip refusé : chemin dangereux « ../evil.dll »"},
      {{"/abs.txt", "x"}, "zip refusé : chemin dangereux « /abs.txt »"},
      {{"C:\\x.txt", "x"}, "zip refusé : chemin dangereux « C:/x.txt »"},
      {{"a/../../b", "x"}, "zip refusé : chemin dangereux « a/../../b »"},
      {{"\\\\server\\share\\x", "x"}, "zip refusé : chemin dangereux « //server/share/x »"},
      {{"CON.txt", "x"}, "zip refusé : chemin dangereux « CON.txt »"},
      {{"aux", "x"}, "zip refusé : chemin dangereux « aux »"},
      {{"data/aux", "x"}, "zip refusé : chemin dangereux « data/aux »"},
      {{"COM\u00B9", "x"}, "zip refusé : chemin dangereux « COM\u00B9 »"},
      {{"lien", "../../etc/passwd", 0120777}, "zip refusé : lien symbolique « lien »"},
      {{"data/lien", "../../../../etc/passwd", 0120777}, "zip refusé : lien symbolique « data/lien »"},
      {{"data\\lien", "/", 0120755}, "zip refusé : lien symbolique « data/lien »"},
      {{"lien-dos", "../../etc/passwd", 0120777, false, ZIP_OPSYS_DOS}, "zip refusé : lien symbolique « lien-dos »"},
  };
  return entries;
}

}  // namespace vmr_tests
