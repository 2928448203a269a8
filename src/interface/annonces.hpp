#pragma once
// What a screen reader hears without moving the focus: each change of the
// launcher's state worth saying, said once, in the launcher's language, and
// nothing secret. The facts are read from the state once a frame; the
// announcer compares them with the frame before.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interface/etat.hpp"
#include "maintenance/maintenance.hpp"

namespace interface {

struct AnnouncedFacts {
  bool installing = false;  // a download or its phases run (not a check, not a files check)
  std::optional<int> percent;  // the download's, once its size is known
  bool paused = false;
  std::optional<std::string> failure;  // the status's title and explanation, as shown
  std::optional<std::string> installed;  // the installed version
  std::optional<std::string> update;     // the version an update of the installed game brings
  std::optional<std::string> sign_in_refused;  // the form's error or the account's state
  std::optional<std::string> signed_in;        // the player's name
  maintenance::MaintenanceKind maintenance = maintenance::MaintenanceKind::none;
  std::optional<std::string> launcher_offer;  // the newer launcher's version
  // What the status block's progress says ("Téléchargement de la 1.2.0 : 47 %"),
  // or its title when no bar shows; said each time the reader asks.
  std::string progress;
  std::uint32_t progress_requests = 0;
  bool operator==(const AnnouncedFacts&) const = default;
};

AnnouncedFacts announced_facts(const AppState& state, maintenance::MonotonicTime now);

class Announcer {
 public:
  // The announcements for a frame's facts. The first facts seen are the
  // start: what the window shows then is read, not announced.
  std::vector<std::string> follow(const AnnouncedFacts& facts);

 private:
  std::optional<AnnouncedFacts> last_;
  int tenths_ = 0;  // the last tenth of the download announced
};

}  // namespace interface
