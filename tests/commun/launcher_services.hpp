#pragma once
// The launcher's surroundings in the integration tests of its window logic:
// a private home and runtime folder, no session bus (no keyring is reached),
// the French locale, a game published with the development key into the
// local services' folder, the local services serving it over loopback, and
// the launcher's command line pointed at them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"

namespace vmr_tests {

class LauncherWithServices {
 public:
  LauncherWithServices() {
    std::filesystem::create_directories(root / "run");
    std::filesystem::create_directories(services_folder() / "maj");
  }

  std::filesystem::path services_folder() const { return root / "services"; }

  // Publishes root/jeu, the program and the data given, as game 1.0.0, with a
  // launcher release of `launcher_bytes` (0.8.0) when given.
  void publish_game(const std::string& program, const std::string& data,
                    const std::optional<std::string>& launcher_bytes = std::nullopt) {
    write_file(root / "jeu/Velmora.exe", program);
    std::filesystem::permissions(root / "jeu/Velmora.exe", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    write_file(root / "jeu/donnees.pak", data);
    publier::PublishOptions options;
    options.key = VMR_CLE_PRIVEE_DEV;
    options.game = root / "jeu";
    options.version = "1.0.0";
    options.output = services_folder() / "maj";
    if (launcher_bytes) {
      write_file(root / "publie/velmora-launcher", *launcher_bytes);
      options.launcher = root / "publie/velmora-launcher";
      options.launcher_version = "0.8.0";
    }
    auto published = publier::publish(options);
    EXPECT_TRUE(published) << (published ? "" : published.error());
  }

  void start_services() {
    auto started = services_locaux::Server::start({services_folder(), 0});
    EXPECT_TRUE(started);
    if (started) services = std::move(*started);
  }

  std::vector<std::string> arguments() const {
    const auto base = services->base();
    return {"velmora-launcher", "--dossier-donnees", (root / "donnees").string(), "--serveur-maj", base + "/maj",
            "--serveur-jeu", "ws://127.0.0.1:" + std::to_string(services->port()) + "/ws", "--site", base};
  }
  std::string log() const { return read_file(root / "donnees/launcher.log"); }
  bool logged(std::string_view text) const { return log().find(text) != std::string::npos; }

  TempFolder root;
  ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  ScopedEnv lang{"LC_ALL", "fr_FR.UTF-8"};
  ScopedEnv home{"HOME", (root.path() / "home").c_str()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", (root.path() / "run").c_str()};
  std::unique_ptr<services_locaux::Server> services;
};

}  // namespace vmr_tests
