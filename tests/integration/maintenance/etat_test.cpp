// The status task against the local status service, over loopback.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "commun/signal_repeindre.hpp"
#include "maintenance/maintenance.hpp"
#include "net/net.hpp"
#include "services_locaux.hpp"

using namespace maintenance;
using namespace std::chrono_literals;
using vmr_tests::TempFolder;

namespace {

// Each test gets its own folder and a local server that serves etat.json from it.
class StatusService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port; server->base() then gives its address.
    auto started = services_locaux::Server::start({folder.path(), 0, std::nullopt});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  void write_status(const std::string& text) { vmr_tests::write_file(folder / "etat.json", text); }

  TempFolder folder;
  std::unique_ptr<services_locaux::Server> server;
};

// The announced case: a message in two languages whose French text holds an address, not yet in
// progress, 600 s before start, an end time with a UTC offset, and community counts.
const char* const announced = R"({
  "maintenance": {"message": {"fr": "Mise à jour 1.3 sur 10.1.2.3", "en": "Update 1.3"},
                  "enCours": false, "secondesAvantDebut": 600, "fin": "2030-06-01T20:00:00+02:00"},
  "communaute": {"lien": "https://discord.gg/velmora", "membres": 12345, "enLigne": 678}
})";

}  // namespace

TEST_F(StatusService, TaskReportsAnnouncedMaintenance) {
  write_status(announced);
  auto [sender, receiver] = commun::make_channel<StatusEvent>();
  vmr_tests::RepaintSignal repaints;
  std::stop_source stop;
  const auto before = std::chrono::steady_clock::now();
  // A one-hour interval means only one pass runs before the stop request.
  std::thread task(run_status_task, server->base(), sender, repaints.handle(),
                   StatusTaskOptions{std::chrono::hours(1), stop.get_token()});

  // The task asks for one repaint per event, so one repaint means one event.
  ASSERT_TRUE(repaints.wait_for_count(1, 20s));
  auto events = receiver.take_all();
  ASSERT_EQ(events.size(), 1u);
  auto* status = std::get_if<ServerStatus>(&events[0]);
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->maintenance);
  EXPECT_FALSE(status->maintenance->in_progress);
  EXPECT_EQ(status->maintenance->seconds_before_start, 600);
  // The address inside the message comes out as [adresse].
  EXPECT_EQ(status->maintenance->message, "Mise à jour 1.3 sur [adresse]");
  // The end time given with an offset compares equal to the same instant written in UTC.
  EXPECT_EQ(status->maintenance->end, parse_status_time("2030-06-01T18:00:00Z"));
  EXPECT_GE(status->maintenance->received_at, before);
  ASSERT_TRUE(status->community);
  EXPECT_EQ(status->community->members, 12345u);
  EXPECT_EQ(maintenance_kind(*status), MaintenanceKind::announced);

  // The wait before the next pass ends as soon as it is asked to.
  stop.request_stop();
  task.join();
  EXPECT_EQ(server->request_count("/api/etat"), 1u);
}

TEST_F(StatusService, MessageInTheInterfaceLanguage) {
  write_status(announced);
  net::HttpClient client = net::make_service_client();
  // The message language follows the interface language at check time; French is set back at once
  // for the other tests.
  commun::set_language(commun::Langue::en);
  auto event = check_status_once(client, server->base());
  commun::set_language(commun::Langue::fr);
  auto* status = std::get_if<ServerStatus>(&event);
  ASSERT_TRUE(status && status->maintenance);
  EXPECT_EQ(status->maintenance->message, "Update 1.3");
}

TEST_F(StatusService, Failures) {
  net::HttpClient client = net::make_service_client();
  // An empty base means the local server; prefix is the start expected in the failure text.
  struct Case {
    const char* name;
    std::string document;
    const char* scenario;
    std::string base;
    std::string prefix;
  } cases[] = {
      {"status 503", announced, R"({"regles":[{"chemin":"/api/etat","statut":503,"corps":"{}"}]})", "", "requête : "},
      {"body over 16 KiB", R"({"x":")" + std::string(17000, 'a') + R"("})", R"({"regles":[]})", "", "lecture : "},
      {"unreadable", R"({"maintenance":{"secondesAvantDebut":1.5}})", R"({"regles":[]})", "",
       "état illisible : "},
      {"repeated key", R"({"maintenance":null,"maintenance":null})", R"({"regles":[]})", "", "état illisible : "},
      {"refused address", announced, R"({"regles":[]})", "http://exemple.com", "Adresse refusée : "},
      {"no server", announced, R"({"regles":[]})", "http://127.0.0.1:1", "requête : "},
  };
  // The same client and server serve every case; each case rewrites the document and replaces the
  // scenario.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_status(c.document);
    server->set_scenario(nlohmann::ordered_json::parse(c.scenario));
    auto event = check_status_once(client, c.base.empty() ? server->base() : c.base);
    auto* failure = std::get_if<StatusFailure>(&event);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->text.starts_with(c.prefix)) << failure->text;
  }
  // The refused address and the no-server case both skip this server, so only the first four cases
  // count.
  EXPECT_EQ(server->request_count("/api/etat"), 4u);  // none for the refused address
}

TEST_F(StatusService, FailureThenRecoveryThroughTheTask) {
  write_status(R"({"maintenance":{"enCours":true}})");
  // The first two requests get a 500, then the real document is served.
  server->set_scenario(nlohmann::ordered_json::parse(R"({"regles":[{"chemin":"/api/etat","fois":2,"statut":500}]})"));
  auto [sender, receiver] = commun::make_channel<StatusEvent>();
  vmr_tests::RepaintSignal repaints;
  std::stop_source stop;
  std::thread task(run_status_task, server->base(), sender, repaints.handle(),
                   StatusTaskOptions{std::chrono::milliseconds(10), stop.get_token()});
  // Three repaints: two failures and then the recovered status.
  ASSERT_TRUE(repaints.wait_for_count(3, 20s));
  stop.request_stop();
  task.join();

  // The follower turns each event into an optional log line and tracks whether the server can be
  // reached.
  StatusFollower follower;
  std::vector<std::optional<std::string>> lines;
  for (auto& event : receiver.take_all()) lines.push_back(follower.apply(std::move(event)));
  ASSERT_GE(lines.size(), 3u);
  ASSERT_TRUE(lines[0]);
  EXPECT_TRUE(lines[0]->starts_with("état du serveur illisible : requête : ")) << *lines[0];
  EXPECT_EQ(lines[1], std::nullopt);  // the second failure in a row is not logged
  EXPECT_EQ(lines[2], "maintenance : en cours");
  EXPECT_TRUE(follower.reachable());
}

// Polls 10 ms apart, and a 503 asking for 2 s of quiet: the next poll waits
// the 2 s. Only a lower bound is read, which a loaded machine cannot break.
TEST_F(StatusService, RetryAfterHoldsTheNextPollOfTheTask) {
  write_status(R"({"maintenance":null})");
  server->set_scenario(nlohmann::ordered_json::parse(
      R"({"regles":[{"chemin":"/api/etat","fois":1,"statut":503,"entetes":{"Retry-After":"2"}}]})"));
  auto [sender, receiver] = commun::make_channel<StatusEvent>();
  vmr_tests::RepaintSignal repaints;
  std::stop_source stop;
  const auto start = std::chrono::steady_clock::now();
  std::thread task(run_status_task, server->base(), sender, repaints.handle(),
                   StatusTaskOptions{std::chrono::milliseconds(10), stop.get_token()});
  ASSERT_TRUE(repaints.wait_for_count(2, 20s));
  const auto second = std::chrono::steady_clock::now();
  stop.request_stop();
  task.join();

  auto events = receiver.take_all();
  ASSERT_GE(events.size(), 2u);
  auto* failure = std::get_if<StatusFailure>(&events[0]);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->text.ends_with("(le service demande d'attendre 2 s)")) << failure->text;
  EXPECT_TRUE(std::holds_alternative<ServerStatus>(events[1]));
  // The second event arrives at least 2 s after the task started.
  EXPECT_GE(second - start, 2s);
}

TEST_F(StatusService, DroppedReceiverEndsTheTask) {
  write_status("{}");
  auto channel = commun::make_channel<StatusEvent>();
  auto receiver = std::make_unique<commun::Receiver<StatusEvent>>(std::move(channel.second));
  vmr_tests::RepaintSignal repaints;
  std::promise<void> ended;
  auto finished = ended.get_future();
  // The thread owns a copy of the sender and of the repaint handle; only the receiver stays with
  // the test.
  std::thread task([&, sender = channel.first, repaint = repaints.handle()] {
    run_status_task(server->base(), sender, repaint, StatusTaskOptions{std::chrono::milliseconds(10), {}});
    ended.set_value();
  });
  ASSERT_TRUE(repaints.wait_for_count(2, 20s));
  // After two passes the task is still running.
  EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
  // Dropping the last receiver has to end the task within 20 s, even with no stop token.
  receiver.reset();
  EXPECT_EQ(finished.wait_for(20s), std::future_status::ready);
  task.join();
}
