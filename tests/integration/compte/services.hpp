/*
 * Gives each integration test a fresh temporary folder and local services on a free port, plus one
 * log file shared by the whole test program, from which each test reads back only the lines it
 * wrote itself.
 */
#pragma once
// Local services started per test, and the test program's log file.
#include <gtest/gtest.h>

#include <memory>

#include "commun/dossier_temporaire.hpp"
#include "commun/langue.hpp"
#include "commun/signal_repeindre.hpp"
#include "journal/journal.hpp"
#include "services_locaux.hpp"

namespace vmr_tests {

// The log path is set once, on the first call; the folder is a function-local static, so the log
// file outlives every test.
inline const std::filesystem::path& integration_log() {
  static const std::filesystem::path path = [] {
    static TempFolder folder;
    auto p = folder / "compte-integration.log";
    journal::set_log_path(p);
    return p;
  }();
  return path;
}

inline std::string log_text() { return read_file(integration_log()); }

class WithServices : public ::testing::Test {
 protected:
  void SetUp() override {
    integration_log();
    commun::set_language(commun::Langue::fr);
    auto started = services_locaux::Server::start({folder.path(), 0, std::nullopt});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  void TearDown() override { commun::set_language(commun::Langue::fr); }

  void scenario(const char* json) { server->set_scenario(nlohmann::ordered_json::parse(json)); }
  // Lines of the log written since the test started.
  std::string new_log() { return log_text().substr(log_start); }

  TempFolder folder;
  std::unique_ptr<services_locaux::Server> server;
  // Taken when the fixture is constructed, before SetUp runs, so new_log() returns only what this
  // test wrote to the shared log.
  std::size_t log_start = log_text().size();
};

}  // namespace vmr_tests
