// A whole game archive through the extraction, into a temporary folder.
#include <cstdio>
#include <filesystem>

#include "maj/extraction.hpp"
#include "plateforme/plateforme.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  namespace fs = std::filesystem;
  // Made once per process and reused by every input; if a unique folder cannot be made, a fixed
  // name under the temporary folder is used instead.
  static const fs::path folder = [] {
    auto made = plateforme::create_unique_folder(fs::temp_directory_path(), "vmr-fuzz-archive-");
    return made ? *made : fs::temp_directory_path() / "vmr-fuzz-archive";
  }();
  const fs::path archive = folder / "client.zip";
  const fs::path staging = folder / "1.0.0.partiel";
  std::error_code ignored;
  // Clears what the previous input extracted, so each run starts without a staging folder.
  fs::remove_all(staging, ignored);
  if (std::FILE* file = std::fopen(archive.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  (void)maj::extract_archive(archive, staging);
  // Nothing may land outside the staging folder.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    // Only the archive and the staging folder may be there; any other entry was written beside
    // staging, and the trap stops the fuzzer on it.
    const auto name = entry.path().filename();
    if (name != "client.zip" && name != "1.0.0.partiel") __builtin_trap();
  }
  fs::remove_all(staging, ignored);
}
