// What a screen reader hears as the launcher's state changes: once each, in
// the launcher's language, never per frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commun/tache_essai.hpp"
#include "interface/annonces.hpp"

using namespace interface;
using commun::Langue;
using maintenance::MaintenanceKind;

namespace {

using Step = std::function<void(AnnouncedFacts&)>;

// A case sets the language, gives the facts that the first follow reads silently, and then lists
// the frames. Each frame is a step that changes the facts, paired with the announcements expected
// for that frame.
struct Case {
  const char* what;
  Langue language;
  AnnouncedFacts start;
  // Each step changes the facts of the frame before; the frame's announcements follow.
  std::vector<std::pair<Step, std::vector<std::string>>> frames;
};

// Facts with only the installed version set; everything else keeps its default.
AnnouncedFacts installed(std::string version) {
  AnnouncedFacts facts;
  facts.installed = std::move(version);
  return facts;
}

// A step that changes nothing, used to check that a fact already said is not repeated on later
// frames.
Step same() {
  return [](AnnouncedFacts&) {};
}

}  // namespace

// Download progress is said once per new tenth. Starting a download with no percent says only
// "Installation commencée". After that, 4 stays silent and 12 is said because it enters the first
// tenth. Then 19 is silent (same tenth), 47 is said (fourth tenth) and 49 is silent.
TEST(Announcer, SaysEachChangeOnceInTheLaunchersLanguage) {
  const std::vector<Case> cases = {
      {"première installation", Langue::fr, {},
       {{[](auto& f) { f.installing = true; }, {"Installation commencée"}},
        {[](auto& f) { f.percent = 4; }, {}},
        {[](auto& f) { f.percent = 12; }, {"Téléchargement : 12 %"}},
        {[](auto& f) { f.percent = 19; }, {}},
        {same(), {}},
        {[](auto& f) { f.percent = 47; }, {"Téléchargement : 47 %"}},
        {[](auto& f) { f.percent = 49; }, {}},
        {[](auto& f) {
           // The installation stopping and the pause starting in the same frame give only the
           // pause line, with no progress or completion line.
           f.installing = false;
           f.percent.reset();
           f.paused = true;
         },
         {"Téléchargement en pause"}},
        {same(), {}},
        {[](auto& f) {
           // Resuming says "repris" and then the current percent. This happens even though 49 lies
           // in the tenth already said before the pause.
           f.paused = false;
           f.installing = true;
           f.percent = 49;
         },
         {"Téléchargement repris", "Téléchargement : 49 %"}},
        {[](auto& f) { f.percent = 100; }, {"Téléchargement : 100 %"}},
        {[](auto& f) {
           // Setting the installed version while the percent is cleared says only the installation
           // line; 100 % was already said on the frame before.
           f.installing = false;
           f.percent.reset();
           f.installed = "1.0.0";
         },
         {"Installé : version 1.0.0"}},
        {same(), {}}}},
      {"update and failure", Langue::en, installed("1.0.0"),
       {{same(), {}},
        {[](auto& f) { f.update = "1.1.0"; }, {"Update available: version 1.1.0"}},
        {same(), {}},
        {[](auto& f) {
           // Clearing the offered update is silent, and the failure gets the "Failed: " prefix. If
           // the same failure is cleared and then set again, it is said again; it is not
           // remembered as already said.
           f.update.reset();
           f.failure = "Server unreachable. Check your connection.";
         },
         {"Failed: Server unreachable. Check your connection."}},
        {same(), {}},
        {[](auto& f) { f.failure.reset(); }, {}},
        {[](auto& f) { f.failure = "Server unreachable. Check your connection."; },
         {"Failed: Server unreachable. Check your connection."}}}},
      {"connexion", Langue::fr, {},
       {{[](auto& f) { f.sign_in_refused = "Mot de passe incorrect"; }, {"Connexion refusée : Mot de passe incorrect"}},
        {same(), {}},
        {[](auto& f) {
           // The refusal going away is silent; only the sign-in is said.
           f.sign_in_refused.reset();
           f.signed_in = "Aelis";
         },
         {"Connecté : Aelis"}},
        {same(), {}}}},
      {"maintenance and launcher", Langue::en, {},
       {{[](auto& f) { f.maintenance = MaintenanceKind::announced; }, {"Maintenance announced"}},
        {same(), {}},
        {[](auto& f) { f.maintenance = MaintenanceKind::in_progress; }, {"Maintenance in progress"}},
        {[](auto& f) { f.maintenance = MaintenanceKind::none; }, {"Maintenance over"}},
        {[](auto& f) { f.launcher_offer = "2.0.0"; }, {"New launcher version available: 2.0.0"}},
        {same(), {}}}},
      // Asked for, the progress is said each time, and the tenths go on as before.
      {"progression demandée", Langue::fr, {},
       {{[](auto& f) {
           // A download that starts with a percent already known says both lines in one frame, the
           // start first.
           f.installing = true;
           f.percent = 12;
           f.progress = "Téléchargement de la 1.0.0 : 12 %";
         },
         {"Installation commencée", "Téléchargement : 12 %"}},
        {[](auto& f) {
           // Raising progress_requests says the progress text word for word. The percent of 15
           // adds no tenth line, because 15 is in the same tenth as 12.
           f.percent = 15;
           f.progress = "Téléchargement de la 1.0.0 : 15 %";
           ++f.progress_requests;
         },
         {"Téléchargement de la 1.0.0 : 15 %"}},
        {same(), {}},
        {[](auto& f) { ++f.progress_requests; }, {"Téléchargement de la 1.0.0 : 15 %"}},
        {[](auto& f) { f.percent = 19; }, {}},
        {[](auto& f) { f.percent = 20; }, {"Téléchargement : 20 %"}},
        {[](auto& f) {
           // A request made on the frame the download ends still says the progress text. The end
           // itself says nothing here, since no installed version appears.
           f.installing = false;
           f.percent.reset();
           f.progress = "Le jeu est à jour";
           ++f.progress_requests;
         },
         {"Le jeu est à jour"}}}},
      {"maintenance annulée", Langue::fr, {},
       {{[](auto& f) { f.maintenance = MaintenanceKind::announced; }, {"Maintenance annoncée"}},
        {[](auto& f) { f.maintenance = MaintenanceKind::none; }, {}}}},
  };
  // Each case gets a fresh Announcer. Its first follow only records the start facts, so later
  // frames are compared with them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commun::set_language(c.language);
    Announcer announcer;
    AnnouncedFacts facts = c.start;
    EXPECT_TRUE(announcer.follow(facts).empty()) << "the start is read, not announced";
    int n = 0;
    for (const auto& [step, heard] : c.frames) {
      SCOPED_TRACE(++n);
      // Steps change the same facts object, so changes build up from frame to frame.
      step(facts);
      EXPECT_EQ(announcer.follow(facts), heard);
    }
  }
  // Puts back French, the language the other tests expect.
  commun::set_language(Langue::fr);
}

// Even an active download at 55 % is taken in silently at the start. Then 58 stays in the fifth
// tenth and is silent, while 61 enters the sixth tenth and is said. The expected text is French,
// which relies on the language being French at this point.
TEST(Announcer, TheStartStateIsNotAnnounced) {
  AnnouncedFacts facts = installed("1.0.0");
  facts.signed_in = "Aelis";
  facts.maintenance = MaintenanceKind::in_progress;
  facts.installing = true;
  facts.percent = 55;
  Announcer announcer;
  EXPECT_TRUE(announcer.follow(facts).empty());
  facts.percent = 58;
  EXPECT_TRUE(announcer.follow(facts).empty());
  facts.percent = 61;
  EXPECT_EQ(announcer.follow(facts), std::vector<std::string>{"Téléchargement : 61 %"});
}

// Progress{true, 200, 50} gives 25 % (50 of 200), and the same text serves as the progress fact.
TEST(Announcer, FactsReadFromTheState) {
  AppState state;
  state.installed_version = maj::VersionNumber{1, 0, 0};
  state.update_status = status::Progress{true, 200, 50};
  vmr_tests::occupy(state.update_events);
  state.account.password_field = "secret";
  const auto now = maintenance::MonotonicTime::clock::now();
  AnnouncedFacts facts = announced_facts(state, now);
  EXPECT_TRUE(facts.installing);
  EXPECT_EQ(facts.percent, 25);
  EXPECT_EQ(facts.installed, "1.0.0");
  EXPECT_FALSE(facts.paused);
  EXPECT_EQ(facts.progress, "Téléchargement : 25 %");

  // Checking the files is no installation.
  state.verifying_files = true;
  facts = announced_facts(state, now);
  EXPECT_FALSE(facts.installing);
  EXPECT_FALSE(facts.percent.has_value());

  // The title and the explanation are joined with ". "; the technical detail is left out of the
  // spoken failure.
  state.update_status = status::Failed{"Titre", "Explication", "détail technique"};
  facts = announced_facts(state, now);
  EXPECT_EQ(facts.failure, "Titre. Explication");

  maintenance::ServerStatus status;
  maintenance::Maintenance m;
  // A maintenance due 600 s after it was received reads as announced at that moment and as in
  // progress 601 s later. The time is passed in as an argument, so nothing has to sleep.
  m.seconds_before_start = 600;
  m.received_at = now;
  status.maintenance = m;
  state.status.apply(status);
  EXPECT_EQ(announced_facts(state, now).maintenance, MaintenanceKind::announced);
  EXPECT_EQ(announced_facts(state, now + std::chrono::seconds(601)).maintenance, MaintenanceKind::in_progress);
}
