#pragma once
#include <optional>
#include <string>

#include "commun/langue.hpp"

namespace interface {

// The configured code when it names French or English ("fr", "FR", "fr-CA",
// "en_GB", "EN.utf8"), otherwise the user's display language.
commun::Langue decide_language(const std::optional<std::string>& configured, bool display_language_is_french);

// Decides, stores the setting and logs it.
commun::Langue decide_language_at_start(const std::optional<std::string>& configured);

}  // namespace interface
