/*
 * Extracts a game archive into a staging folder and puts it in place as a version folder.
 * install_archive refuses a linked versions folder and clears an old staging folder. It then runs
 * extract_archive, an optional keep callback, and finish_staging, in that order. extract_archive
 * opens the archive, checks every entry and every path length, and only then creates anything.
 * finish_staging flushes the tree, writes the marker and renames the folder into place. Entry
 * names go through entry_relative_path and is_acceptable_file_name, which refuse paths that leave
 * the staging folder or that Windows cannot create.
 */
#include "maj/extraction.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "maj/ecriture.hpp"
#include "maj/liste_fichiers.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

namespace {

// One read and one write of at most this many bytes per round of the copy loop in extract_file.
constexpr std::size_t copy_buffer_size = 8 * 1024;

// Same rule as elsewhere: an errno of 0 becomes EIO, so a failure is never reported as success.
std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

UpdateError invalid(std::string detail) { return UpdateError{UpdateErrorKind::invalid_update, std::move(detail)}; }

// Case-insensitive check of a name's stem against the reserved device names. COM and LPT count
// only with one digit 1-9 or a superscript one to three. For example "Com3" is reserved, while
// "com0", "com10" and plain "com" are not.
bool is_device_stem(std::string_view stem) {
  const std::string lower = commun::ascii_lower(stem);
  static constexpr std::array<std::string_view, 7> devices{"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  if (std::find(devices.begin(), devices.end(), lower) != devices.end()) return true;
  if (lower.size() < 4) return false;
  const std::string_view prefix = std::string_view(lower).substr(0, 3);
  if (prefix != "com" && prefix != "lpt") return false;
  const std::string_view rest = std::string_view(lower).substr(3);
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  // Windows also reserves COM¹, COM², COM³ (and LPT), written here in UTF-8.
  return rest == "\u00B9" || rest == "\u00B2" || rest == "\u00B3";
}

struct ZipCloser {
  // zip_discard closes a read-only archive without writing anything back; the unique_ptr aliases
  // below tie each handle's closing to its scope.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One checked archive entry: its index for reading, its name as a safe relative path, whether it
// names a folder, and its Unix mode.
struct Entry {
  zip_uint64_t index = 0;
  fs::path relative;
  bool folder = false;
  std::uint32_t unix_mode = 0;  // 0 when the entry carries none
};

// Text for a libzip error code that comes from no archive, used for the refusals that this code
// raises itself.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Opens the file ourselves so that a locked file is retried and reported as a
// file error, and only the reading of its content is the ZIP reader's.
std::expected<ZipArchive, UpdateError> open_archive(const fs::path& path) {
  // The open is retried through with_file_retries, and a failure becomes a file error such as
  // locked_file rather than an invalid archive.
  std::FILE* raw = nullptr;
  std::error_code opened = with_file_retries([&]() -> std::error_code {
    errno = 0;
    raw = plateforme::open_file(path, "rb");
    return raw == nullptr ? last_errno() : std::error_code();
  });
  if (opened) return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(path), opened));

  zip_error_t error;
  zip_error_init(&error);
  // On success the source takes the FILE; here it was not taken, so the file is closed by hand. A
  // length of -1 reads to the end of the file.
  zip_source_t* source = zip_source_filep_create(raw, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(raw);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(invalid(commun::fill("zip illisible : {}", text)));
  }
  // ZIP_CHECKCONS asks libzip for consistency checks of the archive's structure. On failure the
  // source is still ours, and freeing it closes the file.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // also closes the file
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(invalid(commun::fill("zip illisible : {}", text)));
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

// Every entry is looked at before anything is written.
std::expected<std::vector<Entry>, UpdateError> list_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // A negative count is libzip's error signal.
  if (count < 0) return std::unexpected(invalid(commun::fill("zip illisible : {}", zip_strerror(archive))));
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return std::unexpected(invalid(commun::fill("zip illisible : {}", zip_strerror(archive))));
    }
    // Encrypted entries are refused, and so is any compression other than stored or deflate.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
      return std::unexpected(invalid(commun::fill("zip illisible : {}", zip_error_text(ZIP_ER_ENCRNOTSUPP))));
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
        stat.comp_method != ZIP_CM_DEFLATE) {
      return std::unexpected(invalid(commun::fill("zip illisible : {}", zip_error_text(ZIP_ER_COMPNOTSUPP))));
    }

    std::string name = stat.name;
    // Backslashes are turned into slashes so that a name splits into components the same way
    // whatever separator it was packed with.
    std::replace(name.begin(), name.end(), '\\', '/');

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
      return std::unexpected(invalid(commun::fill("zip illisible : {}", zip_strerror(archive))));
    }
    std::uint32_t mode = 0;
    // A Unix mode sits in the high 16 bits of the external attributes. It is read when the entry
    // comes from Unix or those bits are set; otherwise it stays 0.
    if (system == ZIP_OPSYS_UNIX || attributes > 0xFFFF) mode = attributes >> 16;
    // A mode with the symbolic-link type bits is refused before anything is written.
    if ((mode & 0xA000) == 0xA000) {
      return std::unexpected(invalid(commun::fill("zip refusé : lien symbolique « {} »", name)));
    }

    auto relative = entry_relative_path(name);
    if (!relative) return std::unexpected(invalid(commun::fill("zip refusé : chemin dangereux « {} »", name)));
    // A name ending in a slash is a folder entry; the rest are files.
    entries.push_back(Entry{index, std::move(*relative), name.ends_with('/'), mode});
  }
  return entries;
}

std::error_code create_folders(const fs::path& folder) {
  return with_file_retries([&]() -> std::error_code {
    std::error_code error;
    fs::create_directories(folder, error);
    return error;
  });
}

// Creates the parent folders, opens the target without following a link, copies the entry in
// chunks, checks the close, and then adds the packed execute bits.
std::expected<void, UpdateError> extract_file(zip_t* archive, const Entry& entry, const fs::path& target) {
  if (auto error = create_folders(target.parent_path())) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(target.parent_path()), error));
  }
  File out;
  // The staging folder is ours, but the game folder is writable by others:
  // a link put in an entry's place is not written through.
  std::error_code created = with_file_retries([&]() -> std::error_code {
    auto opened = plateforme::open_file_no_follow(target, "wb");
    if (!opened) return opened.error();
    out.reset(*opened);
    return {};
  });
  if (created) return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(target), created));

  const std::string what = commun::fill("extraction de {}", plateforme::path_to_utf8(target));
  // A damaged entry is reported like a failed write: the archive's digest
  // was checked, so the fault is on this side.
  auto data_error = [&](std::string text) {
    return std::unexpected(UpdateError{UpdateErrorKind::cannot_write, commun::fill("{} : {}", what, text)});
  };
  // A failure to open the entry for reading also goes through data_error and is reported as
  // cannot_write.
  ZipFile in(zip_fopen_index(archive, entry.index, 0));
  if (!in) return data_error(zip_strerror(archive));

  std::array<char, copy_buffer_size> buffer;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return data_error(zip_file_strerror(in.get()));
    if (n == 0) break;
    errno = 0;
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n)) {
      return std::unexpected(file_error_to_update_error(what, last_errno()));
    }
  }
  errno = 0;
  // The FILE is released before fclose so the File deleter does not close it a second time. A
  // close error means data may not be written, and it fails the entry.
  std::FILE* file = out.release();
  if (std::fclose(file) != 0) return std::unexpected(file_error_to_update_error(what, last_errno()));

  // The game's programs keep the execute bits they were packed with.
  if (const std::uint32_t exec = entry.unix_mode & 0111; exec != 0) {
    std::error_code error;
    fs::permissions(target, static_cast<fs::perms>(exec), fs::perm_options::add, error);
    if (error) return std::unexpected(file_error_to_update_error(what, error));
  }
  return {};
}

}  // namespace

// A component must be valid UTF-8 and non-empty, at most 255 UTF-16 units long, and free of
// control and reserved characters. It may not end in a dot or space, and its stem may not be a
// device name.
bool is_acceptable_file_name(std::string_view component) {
  if (component.empty() || !commun::is_valid_utf8(component)) return false;
  if (commun::utf16_length(component) > 255) return false;
  for (unsigned char c : component) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  if (component.back() == '.' || component.back() == ' ') return false;
  // The stem runs up to the first dot (a colon was already refused), and its trailing spaces and
  // dots are trimmed. For example "nul .txt" gives "nul", which is refused.
  std::string_view stem = component.substr(0, component.find_first_of(".:"));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  return !is_device_stem(stem);
}

// Splits on '/', skipping empty and "." components, so "a//./b" gives a/b. A ".." anywhere refuses
// the whole name. At least one real component is needed, so "" or "./" is refused.
std::optional<fs::path> entry_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // A root, and with it every UNC or device prefix ("//server", "//?/").
  if (name.starts_with('/')) return std::nullopt;
  fs::path relative;
  bool any_normal = false;
  std::size_t start = 0;
  // `<=` lets a name without a final slash yield its last component. Setting start to size + 1
  // after the last component ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::nullopt;
    // A drive ("C:") and anything else with a colon is caught here too.
    if (!is_acceptable_file_name(component)) return std::nullopt;
    relative /= plateforme::path_from_utf8(component);
    any_normal = true;
  }
  if (!any_normal) return std::nullopt;
  return relative;
}

// Lengths are counted in UTF-16 units. Each file's full path plus the longest temporary suffix
// must fit in `longest`. Each file's folder, and each folder entry, must leave room for a 12-unit
// name.
std::expected<void, UpdateError> check_path_lengths(const fs::path& staging, const std::vector<fs::path>& files,
                                                    const std::vector<fs::path>& folders, std::size_t longest) {
  std::size_t suffix = 0;
  for (const char* temporary : temporary_suffixes) suffix = std::max(suffix, std::string_view(temporary).size());
  constexpr std::size_t room_for_a_name = 12;
  auto refuse = [&](const fs::path& path, std::size_t length, std::size_t limit) -> std::expected<void, UpdateError> {
    if (length <= limit) return {};
    return std::unexpected(UpdateError{UpdateErrorKind::path_too_long,
                                       commun::fill("chemin trop long : {} ({} caractères, au plus {})",
                                                    plateforme::path_to_utf8(path), length, limit)});
  };
  auto length_of = [](const fs::path& path) { return commun::utf16_length(plateforme::path_to_utf8(path)); };
  for (const fs::path& file : files) {
    const fs::path full = staging / file;
    if (auto fits = refuse(full, length_of(full) + suffix, longest); !fits) return fits;
    const fs::path folder = full.parent_path();
    // min keeps the subtraction from wrapping when `longest` is under 12.
    if (auto fits = refuse(folder, length_of(folder), longest - std::min(longest, room_for_a_name)); !fits) return fits;
  }
  for (const fs::path& folder : folders) {
    const fs::path full = staging / folder;
    if (auto fits = refuse(full, length_of(full), longest - std::min(longest, room_for_a_name)); !fits) return fits;
  }
  return {};
}

std::expected<void, UpdateError> extract_archive(const fs::path& archive_path, const fs::path& staging) {
  auto archive = open_archive(archive_path);
  if (!archive) return std::unexpected(archive.error());
  auto entries = list_entries(archive->get());
  if (!entries) return std::unexpected(entries.error());
  {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const Entry& entry : *entries) (entry.folder ? folders : files).push_back(entry.relative);
    // Checked before the staging folder is created, so a path that is too long leaves nothing
    // behind.
    if (auto fits = check_path_lengths(staging, files, folders, plateforme::longest_file_path()); !fits) return fits;
  }

  if (auto error = create_folders(staging)) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(staging), error));
  }
  // Entries are handled in archive order; a file listed before its folder entry still works, since
  // extract_file creates the parents.
  for (const Entry& entry : *entries) {
    const fs::path target = staging / entry.relative;
    if (entry.folder) {
      if (auto error = create_folders(target)) {
        return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(target), error));
      }
      continue;
    }
    if (auto extracted = extract_file(archive->get(), entry, target); !extracted) return extracted;
  }
  return {};
}

std::expected<void, UpdateError> finish_staging(const fs::path& game_folder, const VersionNumber& version,
                                                const fs::path& staging, const InstallHook& hook) {
  const auto step_done = [&](InstallStep step) {
    if (hook) hook(step);
  };
  const fs::path final_folder = version_folder(game_folder, version);
  std::error_code looked;
  // The archive must hold the game's executable at its root, or it is refused as an invalid
  // update.
  if (!fs::is_regular_file(staging / "Velmora.exe", looked)) {
    return std::unexpected(invalid("le zip ne contient pas Velmora.exe à sa racine"));
  }
  // What is on disk after a power cut must never be a marked folder with
  // empty files: the files and their folders reach the disk, then the
  // marker, then the staging folder's entry of it, and only then the rename.
  if (auto error = with_file_retries([&] { return plateforme::flush_tree_to_disk(staging); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(staging), error));
  }
  // Each step reports to the hook, when one is set, only after that step has succeeded.
  step_done(InstallStep::flushed);
  const fs::path marker = staging / ".vmr-complet";
  if (auto error = with_file_retries([&] { return write_synced(marker, {}); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(marker), error));
  }
  if (auto error = with_file_retries([&] { return plateforme::flush_folder_to_disk(staging); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(staging), error));
  }
  step_done(InstallStep::marked);

  // A version folder of the same name is removed first, so the rename below lands on an empty
  // spot.
  if (auto error = remove_version_entry_with_retries(final_folder.parent_path(), final_folder.filename())) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(final_folder), error));
  }
  // Through the platform layer: written through on Windows, where the
  // folder flush below does nothing.
  std::error_code renamed =
      with_file_retries([&]() -> std::error_code { return plateforme::rename_replacing(staging, final_folder); });
  if (renamed) return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(final_folder), renamed));
  // The rename itself, before actuelle.json names the version.
  const fs::path versions = final_folder.parent_path();
  // Flushing the versions folder makes the rename durable before anything that comes after it
  // names the version.
  if (auto error = with_file_retries([&] { return plateforme::flush_folder_to_disk(versions); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(versions), error));
  }
  step_done(InstallStep::in_place);
  return {};
}

std::expected<void, UpdateError> install_archive(const fs::path& game_folder, const VersionNumber& version,
                                                 const fs::path& archive, const KeepInStaging& keep) {
  // Staging sits beside the version folders, named after the version text with a ".partiel"
  // ending.
  const fs::path staging = game_folder / "versions" / (version.text() + ".partiel");

  // versions\ as a link would have the staging and version folders deleted
  // and written in the folder it points to.
  if (auto link = plateforme::is_link(staging.parent_path()); link && *link) {
    (void)remove_path_with_retries(archive);
    return std::unexpected(
        file_error_to_update_error(plateforme::path_to_utf8(staging.parent_path()), plateforme::link_refused_error()));
  }
  // A staging folder left over from an interrupted run is removed so that its files cannot mix
  // with the new ones.
  if (auto error = remove_path_with_retries(staging)) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(staging), error));
  }

  auto steps = [&]() -> std::expected<void, UpdateError> {
    if (auto extracted = extract_archive(archive, staging); !extracted) return extracted;
    // The keep callback runs after extraction and before finish_staging; a failure from it stops
    // the installation.
    if (keep) {
      if (auto kept = keep(staging); !kept) return kept;
    }
    return finish_staging(game_folder, version, staging);
  };

  auto result = steps();
  (void)remove_path_with_retries(archive);
  // On success the staging folder has already been renamed into place, so it is removed only after
  // a failure.
  if (!result) (void)remove_path_with_retries(staging);
  return result;
}

}  // namespace maj
