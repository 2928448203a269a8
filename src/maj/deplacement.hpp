#pragma once
// Moving an installed game to another folder: the checks the window thread
// runs on the picked folder, and the move task (a rename, or a copy when the
// new folder is on another volume).
#include <cstdint>
#include <expected>
#include <filesystem>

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

// Rename, or copy then delete across volumes; a failed copy removes what it
// made. Logs the way the game was moved. Returns the new folder.
std::expected<fs::path, UpdateError> move_game_folder(const fs::path& old_folder, const fs::path& new_folder);

// The task body: exactly one MoveFinished, then a repaint request.
void move_installation(fs::path old_folder, fs::path new_folder, commun::Sender<UpdateEvent> sender,
                       commun::RepaintHandle repaint);

}  // namespace maj
