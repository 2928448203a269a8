// The switch's own order, watched on the C library calls of this program: the
// new record is on the disk (written, flushed, renamed, its folder flushed)
// before anything of an older version is deleted. A power cut in between then
// finds a record naming a version that is still whole.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "maj/bascule.hpp"

namespace fs = std::filesystem;

namespace {

std::atomic<bool> watching{false};
std::mutex events_mutex;
std::vector<std::string> events;

void note(std::string event) {
  std::lock_guard lock(events_mutex);
  events.push_back(std::move(event));
}

std::string descriptor_path(int fd) {
  if (fd == AT_FDCWD) return fs::current_path().string();
  std::error_code error;
  auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::string("?") : target.string();
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (watching) note("fsync " + descriptor_path(fd));
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  if (watching) note(std::string("rename ") + from + " -> " + to);
  return next(from, to);
}

extern "C" int unlinkat(int dirfd, const char* name, int flags) {
  static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
  if (watching) note("supprime " + descriptor_path(dirfd) + "/" + name);
  return next(dirfd, name, flags);
}

extern "C" int unlink(const char* path) {
  static const auto next = real<int (*)(const char*)>("unlink");
  if (watching) note(std::string("supprime ") + path);
  return next(path);
}

extern "C" int rmdir(const char* path) {
  static const auto next = real<int (*)(const char*)>("rmdir");
  if (watching) note(std::string("supprime ") + path);
  return next(path);
}

TEST(SwitchOrder, RecordIsFlushedAndRenamedBeforeAnOlderVersionIsDeleted) {
  vmr_tests::TempFolder temp;
  const fs::path game = fs::canonical(temp.path()) / "jeu";
  for (const char* version : {"1.0.0", "1.1.0", "1.2.0"}) {
    vmr_tests::write_file(game / "versions" / version / "Velmora.exe", "jeu");
    vmr_tests::write_file(game / "versions" / version / ".vmr-complet", "");
  }
  vmr_tests::write_file(game / "actuelle.json", "{\n  \"version\": \"1.1.0\",\n  \"precedente\": \"1.0.0\"\n}");
  {
    std::lock_guard lock(events_mutex);
    events.clear();
  }

  watching = true;
  auto switched = maj::switch_to_version(game, {1, 2, 0});
  watching = false;
  ASSERT_TRUE(switched) << switched.error().detail;
  ASSERT_FALSE(fs::exists(game / "versions" / "1.0.0"));

  std::lock_guard lock(events_mutex);
  std::string seen;
  for (const auto& event : events) seen += event + "\n";
  const std::vector<std::string> expected{
      "fsync " + (game / "actuelle.json.tmp").string(),
      "rename " + (game / "actuelle.json.tmp").string() + " -> " + (game / "actuelle.json").string(),
      "fsync " + game.string(),
  };
  auto at = events.begin();
  for (const auto& wanted : expected) {
    at = std::find(at, events.end(), wanted);
    ASSERT_NE(at, events.end()) << "manque ou hors d'ordre : " << wanted << "\nvu :\n" << seen;
    ++at;
  }
  // Every deletion of the old version comes after the last of these.
  const std::string doomed = (game / "versions" / "1.0.0").string();
  const auto first_deletion = std::find_if(events.begin(), events.end(), [&](const std::string& event) {
    return event.starts_with("supprime " + doomed);
  });
  ASSERT_NE(first_deletion, events.end()) << "aucune suppression vue :\n" << seen;
  EXPECT_GE(first_deletion, at) << "une suppression avant que le nouvel enregistrement soit sur le disque :\n" << seen;
}
