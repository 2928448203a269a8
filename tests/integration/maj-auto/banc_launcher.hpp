#pragma once
// A launcher release served by the local services: the running launcher's
// stand-in executable in a folder of its own, and the launcher entry of the
// published version.json.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "integration/maj-installation/banc.hpp"
#include "maj/auto_maj.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"

namespace vmr_tests {

// Signs bytes with the development key, as the publishing tool does.
inline std::string sign_bytes(const std::vector<unsigned char>& bytes) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(dev_private_key(), "rb"), &std::fclose);
  if (!file) return {};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                           &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length, bytes.data(), bytes.size()) != 1) {
    return {};
  }
  std::string out(89, '\0');
  out.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), signature, static_cast<int>(length))));
  return out;
}

// A stand-in launcher: a shell program that writes its arguments, one a line,
// to `<name>` in its working folder.
inline std::string recording_program(const std::string& name, const std::string& tag) {
  return "#!/bin/sh\n# " + tag + "\nprintf '%s\\n' \"$@\" > " + name + "\n";
}

inline void make_executable(const fs::path& path, const std::string& bytes) {
  write_file(path, bytes);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

class LauncherBench {
 public:
  LauncherBench() {
    fs::create_directories(temp_.path() / "srv" / "maj");
    auto started = services_locaux::Server::start({temp_.path() / "srv", 0});
    if (started) server_ = std::move(*started);
    make_executable(executable(), old_bytes());
  }

  bool ready() const { return server_ != nullptr && fs::exists(dev_private_key()); }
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
    return report->manifeste.launcher;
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
};

}  // namespace vmr_tests
