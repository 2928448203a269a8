#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "commun/langue.hpp"
#include "maj/deplacement.hpp"
#include "maj/versions.hpp"

namespace fs = std::filesystem;
using maj::FolderCheckKind;
using Outcome = maj::MoveCheck::Outcome;
using vmr_tests::log_text;
using vmr_tests::read_file;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

bool logged(std::string_view text) { return log_text().find(text) != std::string::npos; }

// An installed game: version 1.0.0 complete and current, a stand-in game
// that answers, and `data_size` bytes of data.
void install_game(const fs::path& folder, std::size_t data_size = 1000) {
  const fs::path version = folder / "versions" / "1.0.0";
  write_file(version / "Velmora.exe", "#!/bin/sh\necho jeu lancé depuis \"$(pwd)\"\n");
  fs::permissions(version / "Velmora.exe", fs::perms::owner_exec, fs::perm_options::add);
  write_file(version / "data" / "monde.bin", std::string(data_size, 'm'));
  write_file(version / ".vmr-complet", "");
  write_file(folder / "actuelle.json", R"({"version": "1.0.0"})");
}

// Every file below the folder with its content, for comparing two trees.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
  }
  return out;
}

std::expected<fs::path, std::string> run_move(const fs::path& from, const fs::path& to) {
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  maj::move_installation(from, to, std::move(sender), {});
  auto messages = receiver.take_all();
  EXPECT_EQ(messages.size(), 1u);
  if (messages.size() != 1 || !std::holds_alternative<maj::MoveFinished>(messages.front())) {
    return std::unexpected(std::string("pas de MoveFinished"));
  }
  return std::get<maj::MoveFinished>(messages.front()).result;
}

// A tmpfs of the given size mounted for the test, when the system allows it.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, const char* size) : where_(where) {
    fs::create_directories(where_);
    mounted_ = std::system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + where_.string() +
                            "' 2>/dev/null")
                               .c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) (void)std::system(("umount '" + where_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

class Move : public ::testing::Test {
 protected:
  void SetUp() override {
    commun::set_language(commun::Langue::fr);
    vmr_tests::clear_log();
    install_game(game());
  }
  fs::path game() const { return temp / "Jeux" / "Velmora"; }

  TempFolder temp;
};

}  // namespace

TEST(FolderSize, AddsFilesOfEverySubFolderAndLinksByTheirOwnLength) {
  TempFolder temp;
  write_file(temp / "a" / "un.bin", std::string(10, 'x'));
  write_file(temp / "a" / "b" / "deux.bin", std::string(20, 'y'));
  write_file(temp / "a" / "b" / "c" / "vide.bin", "");
  write_file(temp / "ailleurs" / "gros.bin", std::string(5000, 'z'));
  fs::create_symlink(temp / "ailleurs" / "gros.bin", temp / "a" / "lien");
  fs::create_directory_symlink(temp / "ailleurs", temp / "a" / "lien-dossier");
  const std::uint64_t links = (temp / "ailleurs" / "gros.bin").string().size() + (temp / "ailleurs").string().size();
  EXPECT_EQ(maj::folder_size(temp / "a"), 30 + links);
  EXPECT_EQ(maj::folder_size(temp / "absent"), 0u);
  EXPECT_EQ(maj::space_needed_for_move(temp / "absent"), maj::safety_margin);
}

TEST(FoldersOverlap, ComparesWholeComponentsWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool overlap;
  };
  const Case cases[] = {
      {"/jeux/Velmora", "/jeux/Velmora/sub", true},
      {"/jeux/Velmora", "/", true},
      {"/jeux/Velmora", "/jeux", true},
      {"/jeux/Velmora", "/JEUX/velmora/Sub", true},
      {"/jeux/Velmora", "/jeux/Velmora/", true},
      {"/jeux/Velmora", "/jeux/./Velmora/x", true},
      {"/jeux/Velmora", "/jeux/Velmora2", false},
      {"/jeux/Velmora", "/jeux/Velmor", false},
      {"/jeux/Velmora", "/autres/Velmora", false},
      {"/jeux/ÉTÉ", "/jeux/été/saison", true},    // beyond ASCII
      {"/jeux/ΣΟΦΙΑ", "/jeux/σοφια", true},
      {"/jeux/İstanbul", "/jeux/istanbul", false},  // İ lowers to i + a combining dot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maj::folders_overlap(c.a, c.b), c.overlap) << c.a << " / " << c.b;
    EXPECT_EQ(maj::folders_overlap(c.b, c.a), c.overlap) << c.b << " / " << c.a;
  }
}

TEST_F(Move, ChecksRunInOrderAndEachRefusalHasItsText) {
  write_file(temp / "Occupe" / "autre.txt", "à quelqu'un d'autre");
  install_game(temp / "Existante");
  const fs::path upper_inside = temp / "JEUX" / "VELMORA" / "Sous";
  struct Case {
    const char* name;
    fs::path target;
    Outcome outcome;
    FolderCheckKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"same folder", game(), Outcome::same_folder, FolderCheckKind::accepted, nullptr},
      {"installation there", temp / "Existante", Outcome::adopt, FolderCheckKind::accepted, nullptr},
      {"relative", "Jeux/Ailleurs", Outcome::refused, FolderCheckKind::not_full_path,
       "Choisissez un dossier complet, par exemple C:\\Jeux\\Velmora."},
      {"empty", "", Outcome::refused, FolderCheckKind::not_full_path, nullptr},
      {"inside", game() / "sous", Outcome::refused, FolderCheckKind::inside_current,
       "Choisissez un dossier en dehors du dossier actuel du jeu."},
      {"inside, other case", upper_inside, Outcome::refused, FolderCheckKind::inside_current, nullptr},
      {"parent", temp / "Jeux", Outcome::refused, FolderCheckKind::inside_current, nullptr},
      {"not empty", temp / "Occupe", Outcome::refused, FolderCheckKind::not_empty,
       "Ce dossier contient déjà d'autres fichiers. Choisissez un dossier vide."},
      {"accepted, made", temp / "Nouveau" / "Velmora", Outcome::accepted, FolderCheckKind::accepted, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const maj::MoveCheck check = maj::check_move(game(), c.target);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.refusal.kind, c.kind);
    if (c.text) {
      EXPECT_EQ(commun::pick(*maj::folder_check_text(check.refusal)), c.text);
    }
  }
  // The write test made the accepted folder; nothing was made for the refusals.
  EXPECT_TRUE(fs::is_directory(temp / "Nouveau" / "Velmora"));
  EXPECT_FALSE(fs::exists(upper_inside));
  EXPECT_FALSE(fs::exists(game() / "sous"));
}

TEST_F(Move, OnTheSameVolumeTheFolderIsRenamed) {
  const auto before = tree(game());
  const fs::path target = temp / "Ailleurs" / "Velmora";
  fs::create_directories(target);  // an empty folder is taken over
  auto moved = run_move(game(), target);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, target);
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_EQ(tree(target), before);
  EXPECT_EQ(maj::installed_version(target), (maj::VersionNumber{1, 0, 0}));
  EXPECT_TRUE(logged("installation déplacée (renommage) : " + game().string() + " → " + target.string())) << log_text();
}

TEST_F(Move, AcrossVolumesTheGameIsCopiedThenTheOldFolderDeleted) {
  SmallDisk disk(temp / "autre-disque", "160m");  // the move keeps a 100 MiB margin
  if (!disk.mounted()) GTEST_SKIP() << "mount -t tmpfs refusé ici (droits) : copie entre volumes non vérifiée";
  install_game(game(), 3 * 1024 * 1024);
  const auto before = tree(game());
  const fs::path target = temp / "autre-disque" / "Jeux" / "Velmora";
  ASSERT_EQ(maj::check_move(game(), target).outcome, Outcome::accepted);
  auto moved = run_move(game(), target);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_EQ(tree(target), before);
  EXPECT_EQ(fs::status(target / "versions" / "1.0.0" / "Velmora.exe").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_TRUE(logged("installation copiée : " + game().string() + " → " + target.string())) << log_text();
  EXPECT_FALSE(logged("non supprimé"));
}

TEST_F(Move, ACopyThatFillsTheDiskLeavesTheGameWholeWhereItWas) {
  SmallDisk disk(temp / "petit-disque", "2m");
  if (!disk.mounted()) GTEST_SKIP() << "mount -t tmpfs refusé ici (droits) : copie interrompue non vérifiée";
  install_game(game(), 6 * 1024 * 1024);
  const auto before = tree(game());
  const fs::path target = temp / "petit-disque" / "Velmora";

  // The checks see it coming...
  const maj::MoveCheck check = maj::check_move(game(), target);
  ASSERT_EQ(check.outcome, Outcome::refused);
  EXPECT_EQ(check.refusal.kind, FolderCheckKind::not_enough_space);
  EXPECT_TRUE(commun::pick(*maj::folder_check_text(check.refusal)).starts_with(
      "Pas assez de place sur ce disque : il faut 107 Mo libres, il en reste "));

  // ...and a copy that runs anyway stops at the full disk and cleans up.
  auto moved = run_move(game(), target);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(),
            "Le jeu n'a pas pu être déplacé ; il reste dans son dossier actuel. Le disque est plein. Libérez de la "
            "place, puis cliquez sur Réessayer.")
      << log_text();
  EXPECT_TRUE(logged("déplacement impossible : " + target.string())) << log_text();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(tree(game()), before);
  EXPECT_EQ(maj::installed_version(game()), (maj::VersionNumber{1, 0, 0}));
}

// The root of a freshly mounted disk is an empty folder that can be neither
// removed nor renamed over: the game is copied into it, and a copy that fails
// there leaves it empty and in place.
TEST_F(Move, TheEmptyRootOfAnotherDiskIsFilledByACopy) {
  struct Case {
    const char* name;
    const char* disk_size;
    std::size_t data_size;
    bool moved;
  };
  const Case cases[] = {
      {"assez de place", "160m", 3 * 1024 * 1024, true},
      {"disque plein", "2m", 6 * 1024 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vmr_tests::clear_log();
    fs::remove_all(game());
    install_game(game(), c.data_size);
    const auto before = tree(game());
    const fs::path root = temp / (std::string("racine-") + c.disk_size);
    SmallDisk disk(root, c.disk_size);
    if (!disk.mounted()) GTEST_SKIP() << "mount -t tmpfs refusé ici (droits) : racine d'un disque non vérifiée";
    if (c.moved) {
      ASSERT_EQ(maj::check_move(game(), root).outcome, Outcome::accepted);
    }

    auto moved = run_move(game(), root);
    EXPECT_EQ(moved.has_value(), c.moved) << (moved ? moved->string() : moved.error()) << log_text();
    EXPECT_TRUE(fs::is_directory(root));
    if (c.moved) {
      EXPECT_EQ(tree(root), before);
      EXPECT_FALSE(fs::exists(game()));
      EXPECT_EQ(maj::installed_version(root), (maj::VersionNumber{1, 0, 0}));
      EXPECT_TRUE(logged("installation copiée : " + game().string() + " → " + root.string())) << log_text();
    } else {
      EXPECT_TRUE(fs::is_empty(root));
      EXPECT_EQ(tree(game()), before);
      EXPECT_TRUE(logged("déplacement impossible : ")) << log_text();
    }
  }
}

TEST_F(Move, AFailedRenameKeepsTheGameAndSaysWhy) {
  // A file where the new folder's parent should be.
  write_file(temp / "fichier", "pas un dossier");
  auto moved = run_move(game(), temp / "fichier" / "Velmora");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("Le jeu n'a pas pu être déplacé ; il reste dans son dossier actuel. "))
      << moved.error();
  EXPECT_TRUE(logged("déplacement impossible : " + (temp / "fichier").string() + " : ")) << log_text();
  EXPECT_TRUE(fs::exists(game() / "actuelle.json"));
}
