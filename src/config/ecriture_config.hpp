#pragma once
// The one writer of launcher.json. The window thread hands it a change and
// never waits (a file held by another program is retried for up to ten
// seconds); a task that must know its change is on the disk waits for it.
// Each change carries the whole record but only its own field is taken into
// the record kept here, so that a change of one field never writes back an
// older value of the other (a language chosen during a move keeps the move's
// folder).
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/config.hpp"

namespace config {

enum class ConfigField { game_folder, language };

class ConfigWriter {
 public:
  ConfigWriter() = default;
  ConfigWriter(const ConfigWriter&) = delete;
  ConfigWriter& operator=(const ConfigWriter&) = delete;
  // Writes what is still pending, then stops.
  ~ConfigWriter();

  // The first change in a data folder takes the whole record as it is.
  void submit(const fs::path& data_folder, const LauncherConfig& record, ConfigField field);
  // The same, then waits until this change is on the disk (or failed).
  std::expected<void, std::string> submit_and_wait(const fs::path& data_folder, const LauncherConfig& record,
                                                   ConfigField field);
  // Waits until every change handed over so far was written (tests).
  void wait_until_written();

 private:
  std::uint64_t take(const fs::path& data_folder, const LauncherConfig& record, ConfigField field);
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<fs::path> data_folder_;
  LauncherConfig record_;
  std::uint64_t asked_ = 0;    // changes handed over
  std::uint64_t written_ = 0;  // changes the last write covered
  std::optional<std::string> last_failure_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace config
