/*
 * FakeCredentialStore keeps records in a map keyed by target and counts reads and removals, so
 * tests can check how often the store was touched. Writes can be made to fail. put_text and
 * stored_text keep the session as text under compte::session_target.
 */
#pragma once
// Shared pieces of the account tests: an in-memory credential store and the
// test program's log file.
#include <filesystem>
#include <map>
#include <string>

#include "commun/journal_capture.hpp"
#include "compte/etat_connexion.hpp"

namespace vmr_tests {

class FakeCredentialStore final : public compte::CredentialStore {
 public:
  std::expected<std::optional<plateforme::Credential>, std::string> read(const std::string& target) override {
    ++reads;
    auto it = records.find(target);
    // An absent target is a successful read of nothing, not an error.
    if (it == records.end()) return std::optional<plateforme::Credential>{};
    return std::optional<plateforme::Credential>{it->second};
  }
  std::expected<void, std::string> write(const std::string& target, const plateforme::Credential& credential) override {
    if (refuse_writes) return std::unexpected(std::string("trousseau verrouillé"));
    records[target] = credential;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& target) override {
    ++removals;
    // Removing a target that was never stored is reported as a failure, which the data-removal
    // tests rely on.
    if (records.erase(target) == 0) return std::unexpected(std::string("introuvable"));
    return {};
  }

  void put_text(const std::string& text, const std::string& user = "demo") {
    records[std::string(compte::session_target)] = {user, plateforme::Bytes(text.begin(), text.end())};
  }
  std::optional<std::string> stored_text() const {
    auto it = records.find(std::string(compte::session_target));
    if (it == records.end()) return std::nullopt;
    return std::string(it->second.secret.begin(), it->second.secret.end());
  }

  std::map<std::string, plateforme::Credential> records;
  bool refuse_writes = false;
  int reads = 0;
  int removals = 0;
};


}  // namespace vmr_tests
