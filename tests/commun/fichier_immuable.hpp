#pragma once
// A file nobody, root included, can delete or replace while the object lives:
// it stands in for a file a running program holds. `set` is false where the
// file system or the rights refuse it; the test then skips that case.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vmr_tests {

struct Immutable {
  explicit Immutable(std::filesystem::path p) : path(std::move(p)) {
    set = std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set) (void)std::system(("chattr -i '" + path.string() + "'").c_str());
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  std::filesystem::path path;
  bool set = false;
};

}  // namespace vmr_tests
