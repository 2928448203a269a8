#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/dossier_temporaire.hpp"
#include "commun/fichier_immuable.hpp"
#include "commun/journal_capture.hpp"
#include "commun/processus_posix.hpp"
#include "commun/langue.hpp"
#include "commun/petit_disque.hpp"
#include "config/config.hpp"
#include "maj/deplacement.hpp"
#include "maj/versions.hpp"

namespace fs = std::filesystem;
using maj::FolderCheckKind;
using Outcome = maj::MoveCheck::Outcome;
using vmr_tests::Immutable;
using vmr_tests::log_text;
using vmr_tests::read_file;
using vmr_tests::SmallDisk;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

bool logged(std::string_view text) { return log_text().find(text) != std::string::npos; }

// An installed game: version 1.0.0 complete and current, a stand-in game
// that answers, `data_size` bytes of data, and `pieces` more small files.
void install_game(const fs::path& folder, std::size_t data_size = 1000, int pieces = 0) {
  const fs::path version = folder / "versions" / "1.0.0";
  write_file(version / "Velmora.exe", "#!/bin/sh\necho jeu lancé depuis \"$(pwd)\"\n");
  fs::permissions(version / "Velmora.exe", fs::perms::owner_exec, fs::perm_options::add);
  write_file(version / "data" / "monde.bin", std::string(data_size, 'm'));
  for (int i = 0; i < pieces; ++i) {
    write_file(version / "data" / ("piece-" + std::to_string(i) + ".bin"), std::string(100 + i, 'p'));
  }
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

std::expected<fs::path, std::string> run_move(const fs::path& from, const fs::path& to,
                                              maj::RecordGameFolder record = {}) {
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  maj::move_installation(from, to, std::move(sender), {}, std::move(record));
  auto messages = receiver.take_all();
  EXPECT_EQ(messages.size(), 1u);
  if (messages.size() != 1 || !std::holds_alternative<maj::MoveFinished>(messages.front())) {
    return std::unexpected(std::string("pas de MoveFinished"));
  }
  return std::get<maj::MoveFinished>(messages.front()).result;
}

// launcher.json in `data` names the game folder, as the launcher writes it.
maj::RecordGameFolder record_in(const fs::path& data) {
  return [data](const fs::path& folder) {
    return config::save_launcher_config({plateforme::path_to_utf8(folder), std::nullopt}, data);
  };
}

// The game folder the next start takes: the one launcher.json names.
fs::path folder_at_next_start(const fs::path& data) {
  const config::LauncherConfig config = config::load_launcher_config(data);
  return config.dossierJeu ? plateforme::path_from_utf8(*config.dossierJeu) : fs::path();
}

// Starts the move helper; returns its process id, or -1.
pid_t start_move_helper(const std::vector<std::string>& arguments) {
  return vmr_tests::spawn_program(VMR_ESSAI_DEPLACEMENT, arguments);
}

class Move : public ::testing::Test {
 protected:
  void SetUp() override {
    commun::set_language(commun::Langue::fr);
    vmr_tests::clear_log();
    install_game(game());
    // A locked file does not cost ten seconds of retries here.
    maj::set_file_retry_wait([](std::chrono::milliseconds) {});
  }
  void TearDown() override { maj::set_file_retry_wait({}); }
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
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : copie entre volumes non vérifiée";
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
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : copie interrompue non vérifiée";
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
  // The detail names the file the disk could not take, in the copy beside the target.
  EXPECT_TRUE(logged("déplacement impossible : " + maj::move_staging_folder(target).string() + "/")) << log_text();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(maj::move_staging_folder(target)));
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
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : racine d'un disque non vérifiée";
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

// The launcher killed (SIGKILL) at each step of a move to another volume:
// the next start finds a whole game in the folder launcher.json names, a
// half-made copy is never taken for an installation, and moving again works.
TEST_F(Move, KilledAtAnyStepTheNextStartFindsAWholeGame) {
  struct Case {
    maj::MoveStep step;
    bool recorded;  // launcher.json names the new folder
  };
  const std::vector<Case> cases = {
      {maj::MoveStep::copying, false}, {maj::MoveStep::copied, false},  {maj::MoveStep::flushed, false},
      {maj::MoveStep::renamed, false}, {maj::MoveStep::recorded, true}, {maj::MoveStep::deleting, true},
  };
  constexpr int pieces = 12;
  // Every file but the record: the stand-in game, its data, the marker.
  constexpr int copied_files = pieces + 3;
  SmallDisk disk(temp / "autre-disque", "32m");
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : déplacement interrompu non vérifié";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(static_cast<int>(c.step));
    fs::remove_all(game());
    install_game(game(), 1000, pieces);
    const auto before = tree(game());
    const fs::path data = temp / ("donnees-" + std::to_string(i));
    ASSERT_TRUE(record_in(data)(game()));
    const fs::path target = temp / "autre-disque" / std::to_string(i) / "Velmora";
    const fs::path marker = temp / ("etape-" + std::to_string(i));
    // At the copying step, the stop comes with two files still to copy.
    const pid_t pid = start_move_helper({game().string(), target.string(), data.string(),
                                         std::to_string(static_cast<int>(c.step)), std::to_string(copied_files - 2),
                                         marker.string()});
    ASSERT_GT(pid, 0);
    const auto stopped = vmr_tests::kill_at_marker(pid, marker);
    ASSERT_TRUE(stopped.reached);
    ASSERT_TRUE(stopped.killed);

    const fs::path started = folder_at_next_start(data);
    EXPECT_EQ(started, c.recorded ? target : game());
    EXPECT_EQ(maj::installed_version(started), (maj::VersionNumber{1, 0, 0}));
    EXPECT_EQ(tree(started), before);
    if (c.step < maj::MoveStep::renamed) {
      // Not there yet: picking the target again adopts nothing.
      EXPECT_EQ(maj::installed_version(target), std::nullopt);
      EXPECT_NE(maj::check_move(game(), target).outcome, Outcome::adopt);
      // Moving again clears what the killed move left and succeeds.
      auto moved = run_move(game(), target, record_in(data));
      ASSERT_TRUE(moved) << moved.error() << log_text();
      EXPECT_EQ(tree(target), before);
      EXPECT_EQ(folder_at_next_start(data), target);
      EXPECT_FALSE(fs::exists(game()));
      EXPECT_FALSE(fs::exists(maj::move_staging_folder(target)));
    } else if (c.step == maj::MoveStep::renamed) {
      // Whole in both places: picking the target adopts a whole game.
      EXPECT_EQ(tree(target), before);
      EXPECT_EQ(maj::check_move(game(), target).outcome, Outcome::adopt);
    } else if (c.step == maj::MoveStep::deleting) {
      // What is left of the old folder is no installation.
      EXPECT_FALSE(fs::exists(game() / "actuelle.json"));
      EXPECT_FALSE(fs::exists(game() / "versions" / "1.0.0" / ".vmr-complet"));
      EXPECT_EQ(maj::installed_version(game()), std::nullopt);
    }
  }
}

// Each way a move can go wrong once the checks passed: the game stays whole
// where launcher.json says, and the log tells what happened.
TEST_F(Move, AFailureAfterTheChecksLeavesAWholeGameWhereTheRecordPoints) {
  // The cases across volumes need a second one; the others run without it.
  SmallDisk disk(temp / "autre-disque", "32m");
  struct Case {
    const char* name;
    bool across_volumes;
    bool moved;
    bool recorded;  // launcher.json names the new folder afterwards
    std::string said;  // the failure's detail starts with it, or the log holds it
  };
  const fs::path other_disk = temp / "autre-disque";
  const std::vector<Case> cases = {
      // The target lies in the game folder itself: the system refuses the rename.
      {"renommage refusé", false, false, false,
       "déplacement de " + game().string() + " vers " + (game() / "sous" / "Velmora").string() + " : "},
      // Something took the target's name while the copy was made.
      {"copie non renommée", true, false, false, (other_disk / "1" / "Velmora").string() + " : "},
      {"launcher.json non écrit", true, true, false, "launcher.json non enregistré : "},
      {"ancien dossier indélébile", true, true, true, "ancien dossier " + game().string() + " non supprimé : "},
  };
  std::string not_run;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    if (c.across_volumes && !disk.mounted()) {
      not_run += std::string(not_run.empty() ? "" : ", ") + c.name;
      continue;
    }
    vmr_tests::clear_log();
    fs::remove_all(game());
    install_game(game());
    const auto before = tree(game());
    fs::path data = temp / ("donnees-" + std::to_string(i));
    ASSERT_TRUE(record_in(data)(game()));
    const fs::path target = c.across_volumes ? other_disk / std::to_string(i) / "Velmora"
                                             : game() / "sous" / "Velmora";
    maj::MoveHook hook;
    std::optional<Immutable> held;
    if (std::string(c.name) == "copie non renommée") {
      hook = [&](maj::MoveStep step) {
        if (step == maj::MoveStep::flushed) write_file(target / "autre.txt", "pris entre-temps");
      };
    } else if (std::string(c.name) == "launcher.json non écrit") {
      data = temp / ("fichier-" + std::to_string(i));
      write_file(data, "pas un dossier");
    } else if (std::string(c.name) == "ancien dossier indélébile") {
      held.emplace(game() / "versions" / "1.0.0" / "data" / "monde.bin");
      if (!held->set) {
        GTEST_SKIP() << "chattr +i impossible ici (l'attribut immuable veut root sur la machine, pas dans un espace "
                        "de noms) : ancien dossier indélébile non vérifié";
      }
    }

    auto moved = maj::move_game_folder(game(), target, record_in(data), hook);
    held.reset();
    ASSERT_EQ(moved.has_value(), c.moved) << log_text();
    if (!c.moved) {
      EXPECT_TRUE(maj::update_error_detail(moved.error()).starts_with(c.said)) << maj::update_error_detail(moved.error());
      EXPECT_EQ(tree(game()), before);
      EXPECT_EQ(folder_at_next_start(data), game());
      EXPECT_FALSE(fs::exists(maj::move_staging_folder(target)));
      continue;
    }
    EXPECT_EQ(tree(target), before);
    EXPECT_EQ(maj::installed_version(target), (maj::VersionNumber{1, 0, 0}));
    EXPECT_TRUE(logged(c.said)) << log_text();
    EXPECT_TRUE(logged("ancien dossier " + game().string() + " non supprimé : ")) << log_text();
    if (c.recorded) {
      EXPECT_EQ(folder_at_next_start(data), target);
      // The old folder's record and marker went first: what stays is no installation.
      EXPECT_FALSE(fs::exists(game() / "actuelle.json"));
      EXPECT_FALSE(fs::exists(game() / "versions" / "1.0.0" / ".vmr-complet"));
      EXPECT_EQ(maj::installed_version(game()), std::nullopt);
    } else {
      // Nothing records the new folder: the old one stays whole.
      EXPECT_TRUE(logged("launcher.json non enregistré : ")) << log_text();
      EXPECT_EQ(tree(game()), before);
    }
  }
  if (!not_run.empty()) GTEST_SKIP() << disk.refusal() << " : cas entre volumes non vérifiés (" << not_run << ")";
}
