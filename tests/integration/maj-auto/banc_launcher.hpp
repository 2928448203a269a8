#pragma once
// A launcher release served by the local services: the running launcher's
// stand-in executable in a folder of its own, and the launcher entry of the
// published version.json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commun/canal.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "commun/langue.hpp"
#include "integration/maj-installation/banc.hpp"
#include "maj/auto_maj.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"

namespace vmr_tests {

// What the player reads when a failed swap leaves neither launcher at the
// executable's path, both kept beside it.
inline constexpr const char* neither_launcher_text =
    "Le launcher n'a pas pu se mettre à jour ni remettre l'ancienne version à sa place : « velmora-launcher » "
    "manque dans son dossier. L'ancienne version y est sous le nom « velmora-launcher.old.exe », la "
    "nouvelle sous « velmora-launcher.nouveau.exe » : renommez l'une des deux en « velmora-launcher » pour "
    "relancer le launcher.";

// A stand-in launcher: a shell program that writes its arguments, one a line,
// to `<name>` in its working folder.
inline std::string recording_program(const std::string& name, const std::string& tag) {
  return "#!/bin/sh\n# " + tag + "\nprintf '%s\\n' \"$@\" > " + name + "\n";
}

inline void make_executable(const fs::path& path, const std::string& bytes) {
  write_file(path, bytes);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

// Runs the self-update's task body as the window would; its one message.
inline std::expected<void, std::string> run_self_update(const maj::SelfUpdateInputs& inputs,
                                                        const maj::SwapHook& hook = {}) {
  auto [sender, receiver] = commun::make_channel<maj::SelfUpdateResult>();
  maj::self_update(inputs, std::move(sender), {}, hook);
  auto messages = receiver.take_all();
  EXPECT_EQ(messages.size(), 1u);
  if (messages.empty()) return std::unexpected(std::string("aucun message"));
  return messages.front().result;
}

class LauncherBench {
 public:
  LauncherBench() {
    fs::create_directories(temp_.path() / "srv" / "maj");
    auto started = services_locaux::Server::start({temp_.path() / "srv", 0});
    if (started) {
      server_ = std::move(*started);
    } else {
      start_error_ = started.error();
    }
    make_executable(executable(), old_bytes());
  }

  // Why the bench cannot serve a release, empty when it can.
  std::string unusable() const {
    if (!server_) return "les services locaux n'ont pas démarré : " + start_error_;
    if (!fs::exists(dev_private_key())) return std::string("clé de développement absente : ") + dev_private_key();
    return {};
  }
  services_locaux::Server& server() { return *server_; }
  std::string update_address() const { return server_->base() + "/maj"; }
  fs::path folder() const { return temp_.path() / "launcher"; }
  fs::path executable() const { return folder() / "velmora-launcher"; }
  fs::path fresh() const { return folder() / "velmora-launcher.nouveau.exe"; }
  fs::path old() const { return folder() / "velmora-launcher.old.exe"; }
  static std::string old_bytes() { return recording_program("ancien.txt", "ancien launcher"); }

  // Publishes `bytes` as launcher `version` with a small game; returns the
  // entry of the published version.json.
  std::optional<maj::InfoLauncher> publish(const std::string& bytes, const std::string& version = "0.8.0") {
    const fs::path game = temp_.path() / "jeu-source";
    if (!fs::exists(game)) make_game(game, 1000, 1);
    const fs::path file = temp_.path() / "publie" / "velmora-launcher.exe";
    write_file(file, bytes);
    publier::PublishOptions options;
    options.key = dev_private_key();
    options.game = game;
    options.version = "1.0.0";
    options.output = temp_.path() / "srv" / "maj";
    options.launcher = file;
    options.launcher_version = version;
    auto report = publier::publish(options);
    if (!report) return std::nullopt;
    return report->manifest.launcher;
  }

  maj::SelfUpdateInputs inputs(const maj::InfoLauncher& entry, std::vector<std::string> arguments = {}) const {
    if (arguments.empty()) arguments = {plateforme::path_to_utf8(executable())};
    return {entry, update_address(), executable(), std::move(arguments)};
  }

  // The side files and the executable as they stand.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  TempFolder temp_;
  std::unique_ptr<services_locaux::Server> server_;
  std::string start_error_;
};

// The self-update tests' set-up: failed without the local services or the
// development key (skipped only in a build made with the release key),
// French texts, an empty log; the file retry wait given back after each test.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VMR_REQUIRE_BENCH(bench);
    commun::set_language(commun::Langue::fr);
    clear_log();
  }
  void TearDown() override { maj::set_file_retry_wait({}); }
  LauncherBench bench;
};

}  // namespace vmr_tests
