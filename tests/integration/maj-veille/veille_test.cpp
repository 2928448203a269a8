// After a sleep, the server's connection is silent: the transfer must be
// found stalled by the read limit and resumed from the partial file, as any
// cut is. The limit is 20 s in the launcher and 1 s here; the server stops
// sending for far longer than that, then would send again on the same
// connection.
#include <gtest/gtest.h>

#include <atomic>

#include "commun/journal_capture.hpp"
#include "commun/langue.hpp"
#include "integration/maj-installation/banc.hpp"
#include "maj/installation.hpp"
#include "net/limite_lecture.hpp"

using namespace std::chrono_literals;
using vmr_tests::log_text;

TEST(StallAfterSleep, SilentConnectionIsGivenUpAndTheDownloadResumesFromThePartialFile) {
  vmr_tests::Bench bench;
  VMR_REQUIRE_BENCH(bench);
  commun::set_language(commun::Langue::fr);
  vmr_tests::clear_log();
  net::set_service_read_limit(1s);
  ASSERT_TRUE(bench.publish("1.0.0", 300000, 7));
  auto plan = bench.check();
  ASSERT_TRUE(plan);
  // Silent after 100000 bytes for much longer than the read limit (the
  // server's stop ends the wait).
  bench.server().set_scenario({{"regles",
                                {{{"chemin", "/maj/client-1.0.0.zip"},
                                  {"fois", 1u},
                                  {"bloquerApresOctets", 100000u},
                                  {"bloquerMs", 60000u}}}}});

  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  // The task body, as the launcher runs it (it keeps the system awake meanwhile).
  maj::run_installation_task(bench.game_folder(), bench.update_address(), *plan,
                             std::make_shared<std::atomic<bool>>(false), std::move(sender), {},
                             maj::DownloadTiming{{10ms, 20ms, 30ms}, 1ms});
  auto events = receiver.take_all();
  ASSERT_FALSE(events.empty());
  auto* finished = std::get_if<maj::InstallFinished>(&events.back());
  ASSERT_NE(finished, nullptr);
  EXPECT_FALSE(std::holds_alternative<maj::FailureTexts>(finished->outcome)) << log_text();

  const std::string log = log_text();
  EXPECT_NE(log.find("aucune donnée reçue pendant 1 s"), std::string::npos) << log;
  EXPECT_NE(log.find("reprise du téléchargement à 100000 octets"), std::string::npos) << log;
  EXPECT_EQ(bench.server().request_count("/maj/client-1.0.0.zip"), 2u);
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
}
