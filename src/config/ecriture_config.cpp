/*
 * Coalesces launcher.json saves onto one lazily started thread. Each submission merges a field
 * into the pending record and raises asked_. The thread saves the latest record and sets written_
 * to the count it covered.
 */
#include "config/ecriture_config.hpp"

#include "commun/langue.hpp"
#include "journal/journal.hpp"

namespace config {

ConfigWriter::~ConfigWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::uint64_t ConfigWriter::take(const fs::path& data_folder, const LauncherConfig& record, ConfigField field) {
  std::lock_guard lock(mutex_);
  // A different data folder replaces the whole pending record. The same folder takes only the
  // named field, so a pending folder change survives a later language change.
  if (!data_folder_ || *data_folder_ != data_folder) {
    data_folder_ = data_folder;
    record_ = record;
  } else if (field == ConfigField::game_folder) {
    record_.dossierJeu = record.dossierJeu;
  } else {
    record_.langue = record.langue;
  }
  ++asked_;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
  return asked_;
}

void ConfigWriter::submit(const fs::path& data_folder, const LauncherConfig& record, ConfigField field) {
  (void)take(data_folder, record, field);
}

std::expected<void, std::string> ConfigWriter::submit_and_wait(const fs::path& data_folder,
                                                               const LauncherConfig& record, ConfigField field) {
  const std::uint64_t mine = take(data_folder, record, field);
  std::unique_lock lock(mutex_);
  // Returns once a save covering this request has finished, and reports the failure text of the
  // latest save.
  changed_.wait(lock, [&] { return written_ >= mine; });
  if (last_failure_) return std::unexpected(*last_failure_);
  return {};
}

void ConfigWriter::wait_until_written() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return written_ >= asked_; });
}

void ConfigWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || written_ < asked_; });
    // Pending requests are saved even when stopping, so the destructor's join returns only after
    // the last one is written.
    if (written_ >= asked_) return;  // stopping, nothing left
    // The latest record covers every change handed over before it.
    const std::uint64_t covered = asked_;
    const LauncherConfig record = record_;
    const fs::path folder = *data_folder_;
    // The save runs unlocked, so submissions made meanwhile raise asked_ past covered and trigger
    // another round.
    lock.unlock();
    auto saved = save_launcher_config(record, folder);
    if (!saved) journal::log_line(commun::fill("launcher.json non enregistré : {}", saved.error()));
    lock.lock();
    written_ = covered;
    last_failure_ = saved ? std::nullopt : std::optional<std::string>(saved.error());
    changed_.notify_all();
  }
}

}  // namespace config
