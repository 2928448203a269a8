// The reducer fed messages directly: no thread, no window, no network.
#include <gtest/gtest.h>

#include <string>

#include "commun/contexte_taches.hpp"
#include "commun/journal_capture.hpp"
#include "commun/tache_essai.hpp"
#include "interface/reducteur.hpp"
#include "interface/textes_exterieurs.hpp"

using namespace interface;

namespace {

// Builds a plan from a version text; the parsed version is dereferenced, so callers pass only
// texts that parse, such as 1.2.0.
maj::UpdatePlan plan_of(std::string version) {
  maj::UpdatePlan plan;
  plan.version = *maj::parse_version(version);
  plan.manifest.version = version;
  return plan;
}

// Failure texts whose title is title_length 'T's, so a case can check that an overlong title is
// bounded when shown.
maj::FailureTexts failure(std::size_t title_length = 20) {
  return {std::string(title_length, 'T'), "Cliquez sur Réessayer.", "détail"};
}

// A state whose update task runs, in a folder that holds no installation.
AppState running_update() {
  AppState state;
  state.game_folder = "/nulle/part/velmora";
  // Marks the update slot as running, so each case can check whether its message ended the task.
  vmr_tests::occupy(state.update_events);
  return state;
}

}  // namespace

TEST(Reducer, UpdateEvents) {
  commun::set_language(commun::Langue::fr);
  struct Case {
    const char* name;
    maj::UpdateEvent event;
    bool with_plan;
    UpdateStatus status;
    bool task_running;
    bool paused;
    std::optional<std::string> information;  // was "avant"
    bool check_failed;
  };
  const std::string before = "avant";
  // The expected title comes from the same bounding helper the panel uses, and the assertion
  // proves that 500 characters really are cut.
  const std::string long_title = panels::bounded_text(std::string(500, 'T'), panels::failure_title_limit);
  ASSERT_LT(long_title.size(), 500u);
  // Phases and progress leave the task running and every finished message ends it; only a failed
  // check sets last_check_failed, only a pause records a paused download, a successful install
  // clears the information notice, a pause replaces it with the pause notice, and a refused move
  // shows Failed only when no plan is held.
  const Case cases[] = {
      {"phase", maj::Phase{"Vérification"}, true, status::Phase{"Vérification"}, true, false, before, false},
      {"progress", maj::Progress{true, 10, 4}, true, maj::Progress{true, 10, 4}, true, false, before, false},
      {"progress of unknown size", maj::Progress{false, 0, 4}, true, maj::Progress{false, 0, 4}, true, false, before,
       false},
      {"check done", maj::CheckFinished{plan_of("1.2.0")}, false, status::Idle{}, false, false, before, false},
      {"check failed", maj::CheckFinished{std::unexpected(failure())}, true,
       status::Failed{std::string(20, 'T'), "Cliquez sur Réessayer.", "détail"}, false, false, before, true},
      {"check failed, long title kept bounded", maj::CheckFinished{std::unexpected(failure(500))}, true,
       status::Failed{long_title, "Cliquez sur Réessayer.", "détail"}, false, false, before, true},
      {"installed", maj::InstallFinished{*maj::parse_version("1.2.0")}, true, status::Idle{}, false, false, {},
       false},
      {"paused", maj::InstallFinished{maj::InstallPaused{}}, true, status::Idle{}, false, true, pause_notice(), false},
      {"install failed", maj::InstallFinished{failure()}, true,
       status::Failed{std::string(20, 'T'), "Cliquez sur Réessayer.", "détail"}, false, false, before, false},
      {"move refused with a plan", maj::MoveFinished{std::unexpected("Place insuffisante")}, true, status::Idle{},
       false, false, before, false},
      {"move refused without a plan", maj::MoveFinished{std::unexpected("Place insuffisante")}, false,
       status::Failed{"Recherche de mises à jour impossible", "Cliquez sur Réessayer.", ""}, false, false, before,
       false},
  };
  for (const Case& k : cases) {
    AppState state = running_update();
    // The 1.0.0 plan stands for one kept from an earlier check, which decides how a refused move
    // is shown.
    if (k.with_plan) state.update_plan = plan_of("1.0.0");
    state.notices.information = before;
    apply_message(state, k.event);
    EXPECT_EQ(state.update_status, k.status) << k.name;
    EXPECT_EQ(state.update_events.running(), k.task_running) << k.name;
    EXPECT_EQ(state.paused_download.has_value(), k.paused) << k.name;
    if (k.paused) {
      // The paused download is tied to the game folder the state held when the pause arrived.
      EXPECT_EQ(*state.paused_download, state.game_folder) << k.name;
    }
    EXPECT_EQ(state.last_check_failed, k.check_failed) << k.name;
    EXPECT_EQ(state.notices.information, k.information) << k.name;
  }
}

// A verification ends through the installation's messages, but it installed
// nothing and its pause leaves no download to resume.
TEST(Reducer, AVerificationsEndIsNotAnInstallation) {
  const maj::InstallFinished ends[] = {{maj::InstallPaused{}}, {*maj::parse_version("1.0.0")}};
  for (const auto& end : ends) {
    AppState state = running_update();
    // While a verification runs, both a pause and a completed install end it without a download to
    // resume, keep the notice, log no installation line and clear the flag.
    state.verifying_files = true;
    state.notices.information = "avant";
    // The log is emptied so the search below sees only this message's lines.
    vmr_tests::clear_log();
    apply_message(state, maj::UpdateEvent{end});
    EXPECT_EQ(state.update_status, UpdateStatus{status::Idle{}});
    EXPECT_FALSE(state.update_events.running());
    EXPECT_FALSE(state.paused_download);
    EXPECT_FALSE(state.verifying_files);
    EXPECT_EQ(state.notices.information, "avant");
    EXPECT_EQ(vmr_tests::log_text().find("installée"), std::string::npos) << vmr_tests::log_text();
  }
  // The next installation's end is an installation again.
  AppState state = running_update();
  // A fresh state is not verifying, so the same pause message now records a download to resume.
  apply_message(state, maj::UpdateEvent{maj::InstallFinished{maj::InstallPaused{}}});
  EXPECT_TRUE(state.paused_download);
}

TEST(Reducer, CheckKeepsThePlanAndTheLauncherOffer) {
  AppState state = running_update();
  maj::InfoLauncher offer;
  offer.version = "0.8.0";
  // A launcher offer arriving mid-check does not end the task; the later CheckFinished stores the
  // plan and last_check and keeps the offer.
  apply_message(state, maj::LauncherUpdateAvailable{offer});
  EXPECT_EQ(state.launcher_update, offer);
  EXPECT_TRUE(state.update_events.running()) << "the check's last message is still to come";
  apply_message(state, maj::CheckFinished{plan_of("1.2.0")});
  ASSERT_TRUE(state.update_plan);
  EXPECT_EQ(state.update_plan->version.text(), "1.2.0");
  EXPECT_TRUE(state.last_check);
  EXPECT_EQ(state.launcher_update, offer);
}

TEST(Reducer, MoveRefusedShowsItsText) {
  AppState state = running_update();
  // The refusal text becomes the error notice word for word.
  apply_message(state, maj::MoveFinished{std::unexpected("Place insuffisante")});
  EXPECT_EQ(state.notices.error, "Place insuffisante");
}

TEST(Reducer, SelfUpdateEndsTheProcessOnlyWhenItWorked) {
  AppState state;
  vmr_tests::occupy(state.self_update);
  // A failed self-update returns false, so the process keeps running, and puts its text in the
  // launcher banner; either result ends the task.
  EXPECT_FALSE(apply_message(state, maj::SelfUpdateResult{std::unexpected("Le launcher n'a pas pu se mettre à jour.")}));
  EXPECT_EQ(state.notices.launcher_banner, "Le launcher n'a pas pu se mettre à jour.");
  EXPECT_FALSE(state.self_update.running());

  vmr_tests::occupy(state.self_update);
  // An empty result is success, and apply_message returns true only here.
  EXPECT_TRUE(apply_message(state, maj::SelfUpdateResult{}));
  EXPECT_FALSE(state.self_update.running());
}

TEST(Reducer, FreeSpaceAnswerEndsTheMeasure) {
  AppState state;
  vmr_tests::occupy(state.free_space.task);
  // 5 << 30 is 5 GiB; the answer is stored with its folder text and ends the measuring task.
  apply_message(state, FreeSpaceAnswer{"/jeux", 5ull << 30});
  EXPECT_FALSE(state.free_space.task.running());
  ASSERT_TRUE(state.free_space.last);
  EXPECT_EQ(state.free_space.last->text, "/jeux");
  EXPECT_EQ(state.free_space.last->bytes, 5ull << 30);
}

// What an old task sends after its last message is not applied: the check
// that finished stopped its slot, and a newer task's messages come from
// another channel.
TEST(Reducer, DrainStopsAtTheTaskLastMessage) {
  commun::set_language(commun::Langue::fr);
  AppState state;
  // The test task is bound to the state's update slot, so its sends reach the channel that
  // drain_tasks reads.
  vmr_tests::TestTask<maj::UpdateEvent> task(state.update_events);
  task.send(maj::Phase{"Vérification"});
  task.send(maj::CheckFinished{plan_of("1.0.0")});
  // Queued after CheckFinished, this phase must be dropped rather than shown over the Idle status.
  task.send(maj::Phase{"trop tard"});
  vmr_tests::TestContext context;
  EXPECT_FALSE(drain_tasks(state, context));
  EXPECT_EQ(state.update_status, UpdateStatus{status::Idle{}});
  EXPECT_FALSE(state.update_events.running());
  EXPECT_FALSE(task.send(maj::Phase{"après"})) << "nobody listens to the old task any more";
}
