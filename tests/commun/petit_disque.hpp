#pragma once
// A tmpfs of a given size mounted for a test, when the system allows it
// (root): another volume, or a disk that fills up.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vmr_tests {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, const char* size) : where_(where) {
    std::filesystem::create_directories(where_);
    mounted_ = std::system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + where_.string() +
                            "' 2>/dev/null")
                               .c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) (void)std::system(("umount '" + where_.string() + "'").c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace vmr_tests
