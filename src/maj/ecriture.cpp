#include "maj/ecriture.hpp"

#include <cerrno>
#include <cstdio>

#include "plateforme/plateforme.hpp"

namespace maj {

namespace {
std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }
}  // namespace

std::error_code write_synced(const std::filesystem::path& path, const std::string& bytes) {
  errno = 0;
  std::FILE* file = plateforme::open_file(path, "wb");
  if (file == nullptr) return last_errno();
  std::error_code error;
  errno = 0;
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
