// The switch when the record it has just written cannot be read again (a
// scanner holding it, descriptors exhausted): the C library's fopen of this
// program is replaced so that reading actuelle.json fails from the moment the
// temporary record is opened for writing (by open: the record is opened
// without following links).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "maj/bascule.hpp"

namespace {

// watching confines the interception to the switch call; record_unreadable, once armed by opening
// the temporary record for writing, makes every later read of actuelle.json fail.
std::atomic<bool> watching{false};
std::atomic<bool> record_unreadable{false};

// True when text ends with suffix; false when suffix is longer.
bool ends_with(const char* text, const char* suffix) {
  const std::size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

// Replaces open and forwards to the next definition found by dlsym; the variadic mode is read only
// with O_CREAT, the only case in which a caller passes it.
extern "C" int open(const char* path, int flags, ...) {
  using Real = int (*)(const char*, int, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  // Any open of the temporary record that is not read-only arms the failure.
  if (watching.load() && (flags & O_ACCMODE) != O_RDONLY && ends_with(path, "/actuelle.json.tmp")) {
    record_unreadable = true;
  }
  return real(path, flags, mode);
}

// Replaces fopen as well: opening the temporary record for writing arms the failure, and once
// armed every read of actuelle.json returns null with EMFILE, as when descriptors run out.
extern "C" std::FILE* fopen(const char* path, const char* mode) {
  using Real = std::FILE* (*)(const char*, const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fopen"));
  if (watching.load() && path != nullptr && mode != nullptr) {
    if (mode[0] == 'w' && ends_with(path, "/actuelle.json.tmp")) record_unreadable = true;
    if (mode[0] == 'r' && record_unreadable.load() && ends_with(path, "/actuelle.json")) {
      errno = EMFILE;
      return nullptr;
    }
  }
  return real(path, mode);
}

namespace fs = std::filesystem;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

TEST(Switch, RecordThatCannotBeReadBackKeepsTheNewAndThePreviousVersion) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  for (const char* version : {"1.0.0", "1.1.0", "1.2.0"}) {
    write_file(game / "versions" / version / "Velmora.exe", "jeu");
    write_file(game / "versions" / version / ".vmr-complet", "");
  }
  write_file(game / "actuelle.json", "{\n  \"version\": \"1.1.0\",\n  \"precedente\": \"1.0.0\"\n}");

  watching = true;
  auto result = maj::switch_to_version(game, {1, 2, 0});
  watching = false;
  // exchange both confirms that the injection fired and disarms it for later tests in the same
  // process.
  const bool injected = record_unreadable.exchange(false);
  ASSERT_TRUE(injected) << "la lecture de actuelle.json n'a pas été interceptée";
  // The switch must succeed even though its record cannot be read back.
  ASSERT_TRUE(result);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(game / "versions")) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only 1.0.0 is removed; the new version and the one it replaced both stay complete.
  EXPECT_EQ(left, (std::vector<std::string>{"1.1.0", "1.2.0"}));
  EXPECT_TRUE(maj::is_complete(game, {1, 2, 0}));
  EXPECT_TRUE(maj::is_complete(game, {1, 1, 0}));
  EXPECT_EQ(maj::installed_version(game), (maj::VersionNumber{1, 2, 0}));
}
