#pragma once
// Moving an installed game to another folder: the checks the window thread
// runs on the picked folder, and the move task (a rename, or a copy when the
// new folder is on another volume).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "maj/dossier_cible.hpp"
#include "maj/erreurs.hpp"
#include "maj/evenements.hpp"

namespace maj {

namespace fs = std::filesystem;

// Total length of the files below the folder; links count by their own
// length; a folder that cannot be listed counts 0.
std::uint64_t folder_size(const fs::path& folder);
// folder_size + 100 MiB, saturating.
std::uint64_t space_needed_for_move(const fs::path& game_folder);

// One folder lies in the other (or both are the same), compared component
// by component after Unicode lower-casing.
bool folders_overlap(const fs::path& a, const fs::path& b);

struct MoveCheck {
  enum class Outcome {
    same_folder,  // nothing to do
    adopt,        // the picked folder holds an installation: use it as it is
    refused,      // `refusal` says why
    accepted,
  };
  Outcome outcome = Outcome::accepted;
  FolderCheck refusal;
};

// The checks of a move, in order, on `target` (the picked folder already
// passed through adjust_picked_folder). May create `target` (write test).
MoveCheck check_move(const fs::path& game_folder, const fs::path& target);

// Copies the tree file by file, stopping at the first failure.
std::expected<void, UpdateError> copy_tree(const fs::path& from, const fs::path& to);

// Records the new game folder where the next start reads it (launcher.json),
// durably; the error is a text for the log. Given to a move, it runs before
// anything of the old folder is deleted: whatever moment the launcher stops
// at, the record names a whole game.
using RecordGameFolder = std::function<std::expected<void, std::string>(const fs::path&)>;

// The steps of a move, in order, for the test hook below.
enum class MoveStep {
  copying,   // one more file copied (once per file)
  copied,    // every file but the version record copied, not yet on the disk
  flushed,   // the copy and then its record on the disk, not yet in place
  renamed,   // the game is whole at the new folder, and that is on the disk
  recorded,  // launcher.json names the new folder
  deleting,  // the old folder's record and markers are gone, the rest not yet
};
// Tests only: called after each step (a test may stop the process there).
using MoveHook = std::function<void(MoveStep)>;

// Rename, or copy then delete across volumes. The copy goes to a hidden
// folder beside the new one, reaches the disk, gets the version record last,
// and is renamed into place: an interrupted copy is never an installation.
// A failed copy removes what it made. Logs the way the game was moved.
// Returns the new folder.
std::expected<fs::path, UpdateError> move_game_folder(const fs::path& old_folder, const fs::path& new_folder,
                                                      const RecordGameFolder& record = {},
                                                      const MoveHook& hook = {});

// The copy of a move to `new_folder` is made there first.
fs::path move_staging_folder(const fs::path& new_folder);

// The task body: exactly one MoveFinished, then a repaint request.
void move_installation(fs::path old_folder, fs::path new_folder, commun::Sender<UpdateEvent> sender,
                       commun::RepaintHandle repaint, RecordGameFolder record = {});

}  // namespace maj
