#pragma once
// A published release served over loopback by the local services, and the
// launcher's own check to read it back as a plan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commun/canal.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/empreinte.hpp"
#include "commun/signal_repeindre.hpp"
#include "commun/repeindre.hpp"
#include "commun/signature_dev.hpp"
#include "maj/evenements.hpp"
#include "maj/manifeste.hpp"
#include "maj/recherche_maj.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"

namespace vmr_tests {

namespace fs = std::filesystem;

// Content that deflate cannot shrink much, the same at every run.
inline std::string noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

inline void make_game(const fs::path& folder, std::size_t data_size, std::uint32_t seed) {
  write_file(folder / "Velmora.exe", "#!/bin/sh\necho jeu\n");
  fs::permissions(folder / "Velmora.exe", fs::perms::owner_exec, fs::perm_options::add);
  write_file(folder / "data" / "monde.bin", noise(data_size, seed));
  write_file(folder / "data" / "lisezmoi.txt", "version " + std::to_string(seed));
}

class Bench {
 public:
  Bench() {
    fs::create_directories(updates());
    auto started = services_locaux::Server::start({temp_.path() / "srv", 0});
    if (started) {
      server_ = std::move(*started);
    } else {
      start_error_ = started.error();
    }
  }

  bool ready() const { return unusable().empty(); }
  // Why the bench cannot serve a release, empty when it can.
  std::string unusable() const {
    if (!server_) return "les services locaux n'ont pas démarré : " + start_error_;
    if (!fs::exists(dev_private_key())) return std::string("clé de développement absente : ") + dev_private_key();
    return {};
  }
  services_locaux::Server& server() { return *server_; }
  std::string update_address() const { return server_->base() + "/maj"; }
  const fs::path& root() const { return temp_.path(); }
  fs::path updates() const { return temp_.path() / "srv" / "maj"; }
  fs::path game_folder() const { return temp_.path() / "jeu"; }
  fs::path source(const std::string& version) const { return temp_.path() / "sources" / version; }
  fs::path archive(const std::string& version) const { return updates() / ("client-" + version + ".zip"); }
  fs::path partial(const std::string& version) const {
    return game_folder() / "tmp" / ("client-" + version + ".zip.partiel");
  }
  fs::path sidecar(const std::string& version) const {
    return game_folder() / "tmp" / ("client-" + version + ".zip.partiel.json");
  }

  // Publishes a game of `data_size` bytes of data as `version`; without its
  // file list unless asked, so that the archive road is the one tested.
  bool publish(const std::string& version, std::size_t data_size, std::uint32_t seed, bool with_list = false) {
    make_game(source(version), data_size, seed);
    publier::PublishOptions options;
    options.key = dev_private_key();
    options.game = source(version);
    options.version = version;
    options.output = updates();
    options.without_list = !with_list;
    return publier::publish(options).has_value();
  }

  // Publishes a hand-made archive, signed, as the current version.
  bool publish_archive(const std::string& version, const std::string& archive_bytes) {
    write_file(archive(version), archive_bytes);
    maj::Manifeste manifest;
    manifest.version = version;
    manifest.url = "client-" + version + ".zip";
    manifest.sha256 = sha256_hex(archive_bytes);
    manifest.signature = sign_with_dev_key(maj::client_signed_text(version, manifest.sha256));
    manifest.tailleZip = archive_bytes.size();
    write_file(updates() / "version.json", maj::manifest_text(manifest));
    return !manifest.signature->empty();
  }

  // The launcher's own update check.
  std::optional<maj::UpdatePlan> check() {
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    maj::check_for_updates(update_address(), std::move(sender), {});
    for (auto& event : receiver.take_all()) {
      if (auto* finished = std::get_if<maj::CheckFinished>(&event); finished && finished->result) {
        return finished->result.value();
      }
    }
    return std::nullopt;
  }

  bool same_as_source(const std::string& version) const {
    const fs::path installed = game_folder() / "versions" / version;
    for (const char* file : {"Velmora.exe", "data/monde.bin", "data/lisezmoi.txt"}) {
      if (!fs::exists(installed / file) || read_file(installed / file) != read_file(source(version) / file)) {
        return false;
      }
    }
    return true;
  }

 private:
  TempFolder temp_;
  std::unique_ptr<services_locaux::Server> server_;
  std::string start_error_;
};

}  // namespace vmr_tests

// Called first by a test that publishes: a build made with the release key
// skips it, saying so; a bench of ours that does not start fails it.
#define VMR_REQUIRE_BENCH(bench)                                                           \
  do {                                                                                     \
    if (vmr_tests::release_key_build()) GTEST_SKIP() << vmr_tests::release_key_build_text; \
    const std::string unusable_bench = (bench).unusable();                                 \
    ASSERT_TRUE(unusable_bench.empty()) << unusable_bench;                                 \
  } while (false)
