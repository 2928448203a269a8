// The lock folder in a shared place (/tmp when XDG_RUNTIME_DIR is unset): only
// a real folder of this user that nobody else may enter is used, so that no
// one can hold the launcher's lock in our stead or steer its lock file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "commun/dossier_temporaire.hpp"
#include "plateforme/linux/dossier_verrou.hpp"

namespace fs = std::filesystem;
using vmr_tests::TempFolder;

namespace {

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & (S_IFMT | 07777) : 0;
}

}  // namespace

TEST(LockFolder, OnlyARealPrivateFolderOfThisUserIsUsed) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path& folder)> make;  // false: cannot be set up here
    bool used;
  } cases[] = {
      {"absent : créé en 0700", [](const fs::path&) { return true; }, true},
      {"existant en 0700", [](const fs::path& f) { return ::mkdir(f.c_str(), 0700) == 0 && ::chmod(f.c_str(), 0700) == 0; },
       true},
      {"ouvert au groupe", [](const fs::path& f) { return ::mkdir(f.c_str(), 0700) == 0 && ::chmod(f.c_str(), 0750) == 0; },
       false},
      {"ouvert à tous", [](const fs::path& f) { return ::mkdir(f.c_str(), 0700) == 0 && ::chmod(f.c_str(), 0777) == 0; },
       false},
      {"ouvert à tous, collant",
       [](const fs::path& f) { return ::mkdir(f.c_str(), 0700) == 0 && ::chmod(f.c_str(), 01777) == 0; }, false},
      {"lien vers un dossier 0700 à soi",
       [](const fs::path& f) {
         const fs::path real = f.parent_path() / "vrai";
         return ::mkdir(real.c_str(), 0700) == 0 && ::chmod(real.c_str(), 0700) == 0 &&
                ::symlink(real.c_str(), f.c_str()) == 0;
       },
       false},
      {"lien vers un nom absent",
       [](const fs::path& f) { return ::symlink((f.parent_path() / "absent").c_str(), f.c_str()) == 0; }, false},
      {"un fichier", [](const fs::path& f) { vmr_tests::write_file(f, "x"); return true; }, false},
      {"à un autre utilisateur",
       [](const fs::path& f) {
         // Only root can give a folder away.
         return ::geteuid() == 0 && ::mkdir(f.c_str(), 0700) == 0 && ::chmod(f.c_str(), 0700) == 0 &&
                ::chown(f.c_str(), 4242, 4242) == 0;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path folder = temp / "velmora-test";
    if (!c.make(folder)) {
      if (std::string(c.name) == "à un autre utilisateur") continue;  // not root: the owner case is not run
      FAIL() << "mise en place impossible";
    }
    const int fd = plateforme::linux_detail::open_private_folder(folder);
    EXPECT_EQ(fd >= 0, c.used);
    if (fd < 0) continue;
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(mode_of(folder), S_IFDIR | 0700u);
    ::close(fd);
  }
}

TEST(LockFolder, AFolderMadeUnderATightUmaskIsStillUsable) {
  TempFolder temp;
  const mode_t old = ::umask(0277);
  const int fd = plateforme::linux_detail::open_private_folder(temp / "velmora-test");
  ::umask(old);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(mode_of(temp / "velmora-test"), S_IFDIR | 0700u);
}
