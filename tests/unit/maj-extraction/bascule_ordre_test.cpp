// The switch's own order, watched on the C library calls of this program: the
// new record is on the disk (written, flushed, renamed, its folder flushed)
// before anything of an older version is deleted. A power cut in between then
// finds a record naming a version that is still whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commun/appels_surveilles.hpp"
#include "commun/dossier_temporaire.hpp"
#include "maj/bascule.hpp"

namespace fs = std::filesystem;
using vmr_tests::descriptor_path;
using vmr_tests::next_call;
using vmr_tests::note_call;
using vmr_tests::watching_calls;

// Besides fsync and rename, the deletions.
extern "C" int unlinkat(int dirfd, const char* name, int flags) {
  static const auto next = next_call<int (*)(int, const char*, int)>("unlinkat");
  if (watching_calls()) note_call("supprime " + descriptor_path(dirfd) + "/" + name);
  return next(dirfd, name, flags);
}

extern "C" int unlink(const char* path) {
  static const auto next = next_call<int (*)(const char*)>("unlink");
  if (watching_calls()) note_call(std::string("supprime ") + path);
  return next(path);
}

extern "C" int rmdir(const char* path) {
  static const auto next = next_call<int (*)(const char*)>("rmdir");
  if (watching_calls()) note_call(std::string("supprime ") + path);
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
  vmr_tests::start_watching_calls();
  auto switched = maj::switch_to_version(game, {1, 2, 0});
  const auto events = vmr_tests::stop_watching_calls();
  ASSERT_TRUE(switched) << switched.error().detail;
  ASSERT_FALSE(fs::exists(game / "versions" / "1.0.0"));

  const std::vector<std::string> expected{
      "fsync " + (game / "actuelle.json.tmp").string(),
      "rename " + (game / "actuelle.json.tmp").string() + " -> " + (game / "actuelle.json").string(),
      "fsync " + game.string(),
  };
  std::size_t after = 0;
  ASSERT_TRUE(vmr_tests::calls_in_order(events, expected, &after));
  // Every deletion of the old version comes after the last of these.
  const std::string doomed = (game / "versions" / "1.0.0").string();
  const auto first_deletion = std::find_if(events.begin(), events.end(), [&](const std::string& event) {
    return event.starts_with("supprime " + doomed);
  });
  ASSERT_NE(first_deletion, events.end()) << "aucune suppression vue :\n" << vmr_tests::calls_text(events);
  EXPECT_GE(static_cast<std::size_t>(first_deletion - events.begin()), after)
      << "une suppression avant que le nouvel enregistrement soit sur le disque :\n" << vmr_tests::calls_text(events);
}
