/*
 * Writes a small record whole and pushes it to the disk.
 */
#include "maj/ecriture.hpp"

#include <cerrno>
#include <cstdio>

#include "plateforme/plateforme.hpp"

namespace maj {

namespace {
std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }
}  // namespace

// Returns the first error of open, write, flush or close. The open does not follow a link at
// `path`.
std::error_code write_synced(const std::filesystem::path& path, const std::string& bytes) {
  // A link put in the record's place is refused, not written through.
  auto opened = plateforme::open_file_no_follow(path, "wb");
  if (!opened) return opened.error();
  std::FILE* file = *opened;
  std::error_code error;
  errno = 0;
  // fflush hands stdio's buffer to the system; only then can flush_to_disk push the descriptor's
  // data. Both are skipped when the write fails.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    error = last_errno();
  } else {
    error = plateforme::flush_to_disk(fileno(file));
  }
  errno = 0;
  if (std::fclose(file) != 0 && !error) error = last_errno();
  return error;
}

}  // namespace maj
