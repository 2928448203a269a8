#pragma once
// What the player asked for on a frame. The panels raise intents while they
// draw and start nothing; once the frame is drawn they are carried out in one
// place, interface::carry_out (actions.cpp), which Launcher::carry_out calls
// with the platform's edges.
#include <string>
#include <variant>

#include "commun/langue.hpp"

namespace interface::intent {

struct SetLanguage {
  commun::Langue language;
  bool operator==(const SetLanguage&) const = default;
};
// "Parcourir…": the folder picker for the folder text.
struct ChooseFolder {
  bool operator==(const ChooseFolder&) const = default;
};
struct InstallOrUpdate {
  bool operator==(const InstallOrUpdate&) const = default;
};
struct Pause {
  bool operator==(const Pause&) const = default;
};
// "Changer de dossier": moves the installed game.
struct MoveInstallation {
  bool operator==(const MoveInstallation&) const = default;
};
// Also Retry after a failure.
struct CheckForUpdates {
  bool operator==(const CheckForUpdates&) const = default;
};
// "Vérifier les fichiers": the current version checked against its list, and repaired.
struct VerifyFiles {
  bool operator==(const VerifyFiles&) const = default;
};
struct Play {
  bool operator==(const Play&) const = default;
};
// The banner's "Mettre à jour le launcher".
struct UpdateLauncher {
  bool operator==(const UpdateLauncher&) const = default;
};
// A page of the game's website, the language still to be added.
struct OpenSitePage {
  std::string address;
  bool operator==(const OpenSitePage&) const = default;
};
// The status's community link, opened unchanged once checked.
struct OpenCommunity {
  std::string link;
  bool operator==(const OpenCommunity&) const = default;
};
struct SignIn {
  bool operator==(const SignIn&) const = default;
};
struct SignOut {
  bool operator==(const SignOut&) const = default;
};
// The reader asked where the installation is (Ctrl+Shift+P): said once.
struct AnnounceProgress {
  bool operator==(const AnnounceProgress&) const = default;
};

}  // namespace interface::intent

namespace interface {

using Intent = std::variant<intent::SetLanguage, intent::ChooseFolder, intent::InstallOrUpdate, intent::Pause,
                            intent::MoveInstallation, intent::CheckForUpdates, intent::VerifyFiles, intent::Play, intent::UpdateLauncher,
                            intent::OpenSitePage, intent::OpenCommunity, intent::SignIn, intent::SignOut,
                            intent::AnnounceProgress>;

}  // namespace interface
