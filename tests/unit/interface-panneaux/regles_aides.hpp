#pragma once
// What the rules' tables share: plans, the language of a case, a running task.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commun/langue.hpp"
#include "commun/tache_essai.hpp"
#include "interface/launcher.hpp"

namespace rules_test {

using commun::Langue;
inline constexpr std::uint64_t mib = 1048576;

inline maj::VersionNumber v(std::uint32_t a, std::uint32_t b, std::uint32_t p) { return {a, b, p}; }

inline maj::UpdatePlan plan_of(maj::VersionNumber version, std::optional<std::uint64_t> zip = std::nullopt,
                        std::optional<std::string> minimum = std::nullopt) {
  maj::UpdatePlan plan;
  plan.version = version;
  plan.manifest.version = version.text();
  plan.manifest.versionMinimale = std::move(minimum);
  plan.zip_size_known = zip.has_value();
  plan.zip_size = zip.value_or(0);
  return plan;
}

// Every case runs in the language it names; the language is set back after.
class InLanguage {
 public:
  explicit InLanguage(Langue language) : previous_(commun::current_language()) { commun::set_language(language); }
  ~InLanguage() { commun::set_language(previous_); }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  Langue previous_;
};

inline void run_a_task(interface::AppState& state) { vmr_tests::occupy(state.update_events); }

inline compte::Session session() { return {"Aelis", "jeton", "2099-01-01T00:00:00Z"}; }

}  // namespace rules_test
