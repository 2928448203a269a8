/*
 * Integration tests of the `Launcher` against the demo services: start-up check and its log, an
 * unreachable server, install with pause and resume, and folder refusal, choice and adoption. They
 * also cover news fetches and their textures, sign-in and play, retry after a failure, and repaint
 * requests. The `Fixture` copies the demo services' data and, unless told not to, publishes a 256
 * KiB game archive of pseudo-random bytes. Each test sends intents through `carry_out` and waits
 * with `TestContext::run_until`. It then checks `AppState`, `TestContext`'s counters and the log,
 * and uses `set_scenario` rules to slow or break given request paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "commun/contexte_taches.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/launcher_services.hpp"
#include "interface/actions.hpp"
#include "interface/launcher.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"

using namespace std::chrono_literals;
using interface::Launcher;
using vmr_tests::ScopedEnv;
using vmr_tests::TestContext;
using vmr_tests::TempFolder;

namespace {

// The demo services, with a release of the game unless told otherwise.
struct Fixture : vmr_tests::LauncherWithServices {
  // Passing false publishes no game; the news, language and sign-in tests need none.
  explicit Fixture(bool with_release = true) {
    // The demo data has to be in place before start_services launches the server on that folder.
    std::filesystem::copy(VMR_DEMO_SERVICES, services_folder(), std::filesystem::copy_options::recursive);
    if (with_release) {
      // Incompressible data, so that a slowed download lasts long enough to pause.
      std::string data(256 * 1024, '\0');
      // Nonzero starting state for a 32-bit xorshift generator; a zero state would stay zero and
      // give an all-zero archive.
      std::uint32_t x = 2463534242u;
      for (char& c : data) {
        // The three shift-and-xor steps advance the state, and each byte keeps its low 8 bits; the
        // same bytes come out on every run.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
      }
      publish_game("#!/bin/sh\nexit 0\n", data);
    }
    start_services();
  }
};

bool idle(const interface::AppState& state) { return std::holds_alternative<interface::status::Idle>(state.update_status); }

}  // namespace

TEST(Launcher, StartsInOrderAndReadsThePublishedVersion) {
  Fixture f;
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  // The check starts in the constructor: status is Checking before any run_until.
  EXPECT_TRUE(std::holds_alternative<interface::status::Checking>(state.update_status));
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));
  ASSERT_TRUE(state.update_plan);
  EXPECT_EQ(state.update_plan->version.text(), "1.0.0");
  EXPECT_TRUE(state.last_check.has_value());
  EXPECT_FALSE(state.update_events.running()) << "the check's receiver is dropped with its last message";

  auto log = f.log();
  auto first_line = log.substr(0, log.find('\n'));
  // The first log line, after its time prefix, names the running launcher version.
  EXPECT_TRUE(first_line.ends_with(" démarrage du launcher 0.7.0")) << first_line;
  for (const char* line : {"développement : adresse des mises à jour surchargée",
                           "développement : adresse du jeu surchargée", "langue : fr", "version publiée : 1.0.0"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // Language is logged before the check reports the published version.
  EXPECT_LT(log.find("langue : fr"), log.find("version publiée"));
  // This build trusts the key made on the build machine, and says so once.
  const std::string dev_key_line =
      "clé de développement : les mises à jour sont vérifiées avec une clé de la machine de construction, pas celle "
      "de publication";
  ASSERT_NE(log.find(dev_key_line), std::string::npos) << log;
  // find and rfind agree only when the line occurs exactly once.
  EXPECT_EQ(log.find(dev_key_line), log.rfind(dev_key_line));
  // The first '\n' ends line one, and the next '\n' ends line two; matching it with the newline
  // that follows the dev-key line puts that line second.
  EXPECT_EQ(log.find('\n', log.find('\n') + 1), log.find('\n', log.find(dev_key_line)));  // the second line
  EXPECT_EQ(log.find("127.0.0.1"), std::string::npos) << "no address reaches the log";
}

TEST(Launcher, UnreachableUpdateServerFailsInTheLanguageOfTheMoment) {
  Fixture f(false);
  TestContext context;
  auto args = f.arguments();
  // Argument 4 becomes an update server URL that nothing answers, so the check fails.
  args[4] = "http://127.0.0.1:1/maj";
  Launcher launcher(context, args);
  auto& state = launcher.state();
  auto failed = [&] { return std::holds_alternative<interface::status::Failed>(state.update_status); };
  ASSERT_TRUE(context.run_until(launcher, failed));
  EXPECT_EQ(std::get<interface::status::Failed>(state.update_status).title, "Serveur injoignable");
  auto log = f.log();
  auto at = log.find("recherche de mises à jour : ");
  ASSERT_NE(at, std::string::npos) << log;
  // The address in the error is logged as the [adresse] placeholder.
  EXPECT_NE(log.find("[adresse]", at), std::string::npos);

  // A language switch after a failure checks again, so the failure reads in English.
  launcher.carry_out(interface::intent::SetLanguage{commun::Langue::en}, context);
  // The language switch restarts the check at once, before any run_until.
  EXPECT_TRUE(std::holds_alternative<interface::status::Checking>(state.update_status));
  ASSERT_TRUE(context.run_until(launcher, failed));
  EXPECT_EQ(std::get<interface::status::Failed>(state.update_status).title, "Server unreachable");
  state.config_writer->wait_until_written();
  // The whole config file holds just the language key.
  EXPECT_EQ(vmr_tests::read_file(f.root / "donnees/launcher.json"), "{\n  \"langue\": \"en\"\n}");
  // Switches back to French, which the French strings in the other tests expect.
  launcher.carry_out(interface::intent::SetLanguage{commun::Langue::fr}, context);
}

TEST(Launcher, InstallPauseAndResumeThroughTheActions) {
  Fixture f;
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));
  EXPECT_FALSE(state.installed_version);

  // Slow enough to pause in the middle.
  f.services->set_scenario(
      nlohmann::ordered_json::parse(R"({"regles":[{"chemin":"/maj/client-","octetsParSeconde":16384}]})"));
  // At the 16384 B/s set just above, the 256 KiB archive takes about 16 s, which leaves room to
  // pause.
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  ASSERT_TRUE(std::holds_alternative<interface::status::Phase>(state.update_status));
  // Preparation comes first; the wait below then reaches the Progress status.
  EXPECT_EQ(std::get<interface::status::Phase>(state.update_status).text, "Préparation");
  // The game folder is fixed as soon as the installation starts.
  EXPECT_EQ(state.game_folder, f.root / "donnees/client");
  ASSERT_TRUE(context.run_until(
      launcher, [&] { return std::holds_alternative<interface::status::Progress>(state.update_status); }));
  launcher.carry_out(interface::intent::Pause{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  EXPECT_TRUE(idle(state));
  EXPECT_EQ(state.notices.information,
            "Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.");
  EXPECT_NE(f.log().find("téléchargement mis en pause par le joueur"), std::string::npos);

  // An empty rule list lifts the throttle for the resume.
  f.services->set_scenario(nlohmann::ordered_json::parse(R"({"regles":[]})"));
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  ASSERT_TRUE(state.installed_version) << f.log();
  EXPECT_EQ(state.installed_version->text(), "1.0.0");
  // The pause notice is cleared once the resumed download finishes.
  EXPECT_FALSE(state.notices.information);
  EXPECT_NE(f.log().find("version 1.0.0 installée"), std::string::npos);
  state.config_writer->wait_until_written();
  // The finished install records the game folder under "dossierJeu" in the config.
  EXPECT_NE(vmr_tests::read_file(f.root / "donnees/launcher.json").find("\"dossierJeu\""), std::string::npos);
}

TEST(Launcher, RefusedFolderBecomesTheErrorNotice) {
  Fixture f;
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));
  // A relative path is refused synchronously: there is an error notice and no task.
  state.folder_display_text = "dossier/relatif";
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  EXPECT_TRUE(state.notices.error.has_value());
  EXPECT_TRUE(idle(state));
  EXPECT_FALSE(state.update_events.running());
}

TEST(Launcher, OnlyTheLatestNewsFetchIsHeard) {
  Fixture f(false);
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  // Two quick switches start two news fetches; only the French one, the latest, may fill the list.
  launcher.carry_out(interface::intent::SetLanguage{commun::Langue::en}, context);
  launcher.carry_out(interface::intent::SetLanguage{commun::Langue::fr}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.news_state == interface::NewsState::done; }));
  ASSERT_FALSE(state.news.empty());
  auto fr = f.log();
  EXPECT_NE(fr.find("langue choisie : en"), std::string::npos);
  EXPECT_NE(fr.find("langue choisie : fr"), std::string::npos);
  // Pictures arrive as textures named after their post.
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.news_textures.empty(); }, 10s));
  for (const auto& [id, texture] : state.news_textures) {
    // Every texture has a data-store entry named "actu-" followed by its post id.
    EXPECT_TRUE(context.data_store().contains("actu-" + std::to_string(id)));
  }
}

TEST(Launcher, NewsTexturesNeverOutliveTheirPictureOrTheirPost) {
  Fixture f(false);
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.news_textures.empty(); }, 10s));
  const auto before = state.news_textures;
  // True only when every texture of the given map appears in context.released.
  auto released = [&](const std::map<std::uint64_t, fenetre::TextureId>& textures) {
    for (const auto& [id, texture] : textures) {
      if (std::find(context.released.begin(), context.released.end(), texture) == context.released.end()) {
        return false;
      }
    }
    return true;
  };

  // The same posts fetched again, as the next start fetches them, and every
  // upload of their pictures fails: the released textures must not stay named.
  context.fail_uploads = true;
  // Runs the start-up tasks again without waiting for anything, which refetches the same posts.
  interface::start_up_tasks(state, std::nullopt);
  ASSERT_TRUE(context.run_until(launcher, [&] { return released(before); }, 10s));
  for (const auto& [id, texture] : before) {
    EXPECT_FALSE(state.news_textures.contains(id)) << id;
    EXPECT_FALSE(context.data_store().contains("actu-" + std::to_string(id))) << id;
  }

  // Pictures again, then the English list, which drops the French posts:
  // their store entries go with their textures.
  context.fail_uploads = false;
  interface::start_up_tasks(state, std::nullopt);
  // With uploads working again, the wait ends once as many textures exist as before.
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.news_textures.size() == before.size(); }, 10s));
  const auto french = state.news_textures;
  auto listed_ids = [&] {
    std::set<std::uint64_t> ids;
    for (const auto& a : state.news) ids.insert(a.id);
    return ids;
  };
  const auto french_ids = listed_ids();
  launcher.carry_out(interface::intent::SetLanguage{commun::Langue::en}, context);
  // The English list differs from the French one once the new fetch has landed.
  ASSERT_TRUE(context.run_until(launcher, [&] { return listed_ids() != french_ids; }, 10s));
  for (const auto& [id, texture] : french) {
    const bool listed = std::any_of(state.news.begin(), state.news.end(), [&](const auto& a) { return a.id == id; });
    if (!listed) {
      EXPECT_FALSE(context.data_store().contains("actu-" + std::to_string(id))) << id;
    }
  }
  // The reverse check: every "actu-" entry left in the store has a texture.
  for (const auto& [key, value] : context.data_store()) {
    if (!key.starts_with("actu-")) continue;
    // substr(5) skips the 5-character "actu-" prefix, so "actu-42" gives 42.
    const auto id = std::stoull(key.substr(5));
    EXPECT_TRUE(state.news_textures.contains(id)) << key;
  }
  launcher.carry_out(interface::intent::SetLanguage{commun::Langue::fr}, context);
}

TEST(Launcher, SignInThenPlayHandsTheSessionOverAndMinimises) {
  Fixture f;
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));

  // Play before any installation or sign-in starts nothing and says nothing
  // (the button is disabled then).
  launcher.carry_out(interface::intent::Play{}, context);
  EXPECT_FALSE(state.notices.game_launch.has_value());
  EXPECT_EQ(context.minimised, 0);

  state.account.pseudo_field = "demo";
  state.account.password_field = std::string(services_locaux::demo_password);
  state.account.stay_signed_in = false;
  launcher.carry_out(interface::intent::SignIn{}, context);
  // The password is cleared as soon as SignIn hands it to the task.
  EXPECT_TRUE(state.account.password_field.empty()) << "the password leaves its field for the task";
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.account.session.has_value(); }));
  EXPECT_EQ(state.account.session->pseudo, "demo");
  const std::string token = state.account.session->jeton;

  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.installed_version.has_value(); }));
  launcher.carry_out(interface::intent::Play{}, context);
  EXPECT_EQ(context.minimised, 1) << state.notices.game_launch.value_or("");
  std::size_t handoffs = 0;
  // Play writes exactly one handoff file, and the raw token must not appear in it.
  for (const auto& entry : std::filesystem::directory_iterator(f.root / "donnees/remise")) {
    ++handoffs;
    EXPECT_EQ(vmr_tests::read_file(entry.path()).find(token), std::string::npos) << "the handoff is protected";
  }
  EXPECT_EQ(handoffs, 1u);

  launcher.carry_out(interface::intent::SignOut{}, context);
  EXPECT_FALSE(state.account.session.has_value());
  auto log = f.log();
  // Neither the token nor the demo password may reach the log.
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(log.find(services_locaux::demo_password), std::string::npos);
}

TEST(Launcher, ChooseFolderGoesThroughThePickerAndItsAdjustment) {
  Fixture f(false);
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  const std::string before = state.folder_display_text;
  std::optional<std::filesystem::path> answer;
  std::vector<std::filesystem::path> starts;
  launcher.pick_folder = [&](const std::filesystem::path& start) {
    starts.push_back(start);
    return answer;
  };

  // Cancelled (or a picker that failed): nothing changes.
  state.notices.error = "refus précédent";
  // The padding shows that the picker gets the trimmed text while the field itself is left
  // untouched.
  state.folder_display_text = "  " + before + " ";
  launcher.carry_out(interface::intent::ChooseFolder{}, context);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts.back(), before) << "the picker opens at the trimmed display text";
  EXPECT_EQ(state.folder_display_text, "  " + before + " ");
  // A cancelled pick keeps the earlier error notice.
  EXPECT_EQ(state.notices.error, "refus précédent");

  // A folder holding other things gets the `Velmora` subfolder; an empty one
  // is used as it is. The game folder itself waits for the installation.
  const auto game_folder = state.game_folder;
  vmr_tests::write_file(f.root / "jeux/autre/programme.txt", "x");
  std::filesystem::create_directories(f.root / "vide");
  struct Case {
    std::filesystem::path picked;
    std::filesystem::path shown;
  } cases[] = {{f.root / "jeux", f.root / "jeux/Velmora"}, {f.root / "vide", f.root / "vide"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.picked.string());
    answer = k.picked;
    launcher.carry_out(interface::intent::ChooseFolder{}, context);
    EXPECT_EQ(state.folder_display_text, k.shown.string());
    EXPECT_FALSE(state.notices.error);
    // Choosing a folder only changes the displayed text, not state.game_folder.
    EXPECT_EQ(state.game_folder, game_folder);
  }
}

TEST(Launcher, InstallAdoptsAnInstallationFoundInTheTypedFolder) {
  Fixture f;
  std::filesystem::path installed_folder;
  {
    TestContext context;
    Launcher first(context, f.arguments());
    ASSERT_TRUE(context.run_until(first, [&] { return idle(first.state()); }));
    first.carry_out(interface::intent::InstallOrUpdate{}, context);
    ASSERT_TRUE(context.run_until(first, [&] { return !first.state().update_events.running(); }));
    ASSERT_TRUE(first.state().installed_version) << f.log();
    installed_folder = first.state().game_folder;
  }
  // Another data folder, whose default game folder is empty.
  auto args = f.arguments();
  // Argument 2 is the data folder; a new one starts with no game folder recorded.
  args[2] = (f.root / "autres-donnees").string();
  TestContext context;
  Launcher launcher(context, args);
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));
  ASSERT_FALSE(state.installed_version);
  state.folder_display_text = installed_folder.string();
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  // The typed folder already holds 1.0.0, so it is adopted synchronously without a download.
  EXPECT_FALSE(state.update_events.running()) << "nothing to download";
  EXPECT_TRUE(idle(state));
  EXPECT_EQ(state.game_folder, installed_folder);
  ASSERT_TRUE(state.installed_version);
  EXPECT_EQ(state.installed_version->text(), "1.0.0");
  state.config_writer->wait_until_written();
  EXPECT_NE(vmr_tests::read_file(f.root / "autres-donnees/launcher.json").find("\"dossierJeu\""), std::string::npos);
}

TEST(Launcher, FailedInstallationCheckAgainAndSpeedReset) {
  Fixture f;
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));

  // The archive is missing on the server: the installation ends Failed.
  f.services->set_scenario(nlohmann::ordered_json::parse(R"({"regles":[{"chemin":"/maj/client-","statut":404}]})"));
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  ASSERT_TRUE(std::holds_alternative<interface::status::Failed>(state.update_status));
  EXPECT_FALSE(std::get<interface::status::Failed>(state.update_status).title.empty());
  EXPECT_FALSE(state.installed_version);

  // The check action (Retry) clears the details toggle and offers Install again.
  state.details_open = true;
  launcher.carry_out(interface::intent::CheckForUpdates{}, context);
  EXPECT_TRUE(std::holds_alternative<interface::status::Checking>(state.update_status));
  EXPECT_FALSE(state.details_open);
  // The retry opens a fresh update channel at once.
  EXPECT_TRUE(state.update_events.running());
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));

  // A slow download builds a speed estimate; the next installation starts
  // from none.
  f.services->set_scenario(
      nlohmann::ordered_json::parse(R"({"regles":[{"chemin":"/maj/client-","octetsParSeconde":32768}]})"));
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  // At the 32768 B/s set just above, the estimate becomes positive during the download.
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.speed.bytes_per_second() > 0; }));
  launcher.carry_out(interface::intent::Pause{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  // Pausing keeps the estimate.
  EXPECT_GT(state.speed.bytes_per_second(), 0);
  f.services->set_scenario(nlohmann::ordered_json::parse(R"({"regles":[]})"));
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  // A new InstallOrUpdate resets the estimate to 0 before its first byte arrives.
  EXPECT_EQ(state.speed.bytes_per_second(), 0);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  EXPECT_TRUE(state.installed_version) << f.log();
}

// An intent is carried out after the frame that raised it: the window must
// draw again at once, or the header keeps showing the player signed in (or
// out) until the next input or the 30-second timer.
TEST(Launcher, PanelRequestsAskForTheNextFrameAtOnce) {
  Fixture f(false);
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  // The counter is shared and atomic so it stays valid and race-free whichever thread calls the
  // handle and however long the handle is kept.
  auto repaints = std::make_shared<std::atomic<int>>(0);
  state.repaint = commun::RepaintHandle([repaints](std::chrono::milliseconds delay) {
    // Only zero-delay requests are counted, i.e. asks for the very next frame; delayed ones such
    // as the timer are ignored.
    if (delay.count() == 0) ++*repaints;
  });

  state.account.pseudo_field = "demo";
  state.account.password_field = std::string(services_locaux::demo_password);
  state.account.stay_signed_in = false;
  launcher.carry_out(interface::intent::SignIn{}, context);
  // The count is checked right after carry_out, before the sign-in task finishes.
  EXPECT_GE(repaints->load(), 1) << "sign-in from the card";
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.account.session.has_value(); }));

  const int before = repaints->load();
  launcher.carry_out(interface::intent::SignOut{}, context);
  EXPECT_FALSE(state.account.session.has_value());
  EXPECT_GT(repaints->load(), before) << "sign-out from the account menu";
}
