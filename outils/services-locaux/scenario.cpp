/*
 * Turns a scenario JSON document into Rule values and picks the rule for each request.
 * parse_scenario accepts only an object whose single key is "regles", holding an array. parse_rule
 * checks each rule key by key and stops at the first error; that error is prefixed with the rule's
 * 1-based position. Scenario keeps the rules under a mutex: replace swaps the whole list, and take
 * returns a copy of the first matching rule after spending one of its uses.
 */
#include <algorithm>
#include <cctype>

#include "interne.hpp"

namespace services_locaux::detail {

namespace {

std::expected<std::uint64_t, std::string> integer(const Json& value, std::string_view key) {
  // is_number_unsigned rejects negatives and fractions, so -1 and 1.5 both give this message
  // naming `key`.
  if (!value.is_number_unsigned()) return std::unexpected("« " + std::string(key) + " » doit être un entier positif ou nul");
  return value.get<std::uint64_t>();
}

std::expected<Rule, std::string> parse_rule(const Json& obj) {
  if (!obj.is_object()) return std::unexpected(std::string("une règle doit être un objet"));
  Rule rule;
  bool has_path = false;
  for (const auto& [key, value] : obj.items()) {
    // Writes `target` only for a JSON boolean. Its error travels through `parsed`, which is
    // checked once after the branches.
    auto boolean = [&](bool& target) -> std::expected<void, std::string> {
      if (!value.is_boolean()) return std::unexpected("« " + key + " » doit être un booléen");
      target = value.get<bool>();
      return {};
    };
    std::expected<void, std::string> parsed;
    if (key == "chemin") {
      if (!value.is_string()) return std::unexpected(std::string("« chemin » doit être un texte"));
      rule.path = value.get<std::string>();
      has_path = true;
    } else if (key == "methode") {
      if (!value.is_string()) return std::unexpected(std::string("« methode » doit être un texte"));
      std::string method = value.get<std::string>();
      // Upper-cased so that a rule written "get" compares equal to the request method "GET" in
      // take.
      std::ranges::transform(method, method.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      rule.method = method;
    } else if (key == "corps") {
      if (!value.is_string()) return std::unexpected(std::string("« corps » doit être un texte"));
      rule.body = value.get<std::string>();
    } else if (key == "entetes") {
      if (!value.is_object()) return std::unexpected(std::string("« entetes » doit être un objet"));
      for (const auto& [name, header] : value.items()) {
        if (!header.is_string()) return std::unexpected("« entetes » : « " + name + " » doit être un texte");
        const std::string text = header.get<std::string>();
        auto breaks = [](const std::string& t) { return t.find_first_of("\r\n") != std::string::npos; };
        // Names and values may hold no CR or LF, and names no ':' and no empty text, so that each
        // entry stays a single header line when written.
        if (name.empty() || breaks(name) || breaks(text) || name.find(':') != std::string::npos) {
          return std::unexpected("« entetes » : en-tête « " + name + " » invalide");
        }
        rule.headers.emplace_back(name, text);
      }
    } else if (key == "ignorerRange") {
      parsed = boolean(rule.ignore_range);
    } else if (key == "contentRangeFaux") {
      parsed = boolean(rule.wrong_content_range);
    } else if (key == "forcer416") {
      parsed = boolean(rule.force_416);
    } else if (key == "sansLongueur") {
      parsed = boolean(rule.no_length);
    } else if (key == "retenirApresOctets") {
      auto number = integer(value, key);
      if (!number) return std::unexpected(number.error());
      rule.hold_at = *number;
    } else {
      auto number = integer(value, key);
      if (!number) return std::unexpected(number.error());
      if (key == "fois") {
        rule.times = *number;
      } else if (key == "statut") {
        if (*number < 100 || *number > 599) return std::unexpected(std::string("« statut » doit être entre 100 et 599"));
        rule.status = static_cast<int>(*number);
      } else if (key == "delaiMs") {
        rule.delay = std::chrono::milliseconds(*number);
      } else if (key == "bloquerApresOctets") {
        rule.block_after = *number;
      } else if (key == "bloquerMs") {
        rule.block_for = std::chrono::milliseconds(*number);
      } else if (key == "corpsGenere") {
        rule.generated_body = *number;
      } else if (key == "couperApresOctets") {
        rule.cut_after = *number;
      } else if (key == "octetsParSeconde") {
        // Zero is refused because write_reply divides by this rate when it computes its pauses.
        if (*number == 0) return std::unexpected(std::string("« octetsParSeconde » doit être positif"));
        rule.bytes_per_second = *number;
      } else {
        return std::unexpected("clé inconnue « " + key + " »");
      }
    }
    if (!parsed) return std::unexpected(parsed.error());
  }
  // Checked after the loop because keys can come in any order.
  if (!has_path) return std::unexpected(std::string("« chemin » manque"));
  return rule;
}

}  // namespace

std::expected<std::vector<Rule>, std::string> parse_scenario(const Json& scenario) {
  if (!scenario.is_object()) return std::unexpected(std::string("le scénario doit être un objet"));
  std::vector<Rule> rules;
  for (const auto& [key, value] : scenario.items()) {
    // Any key other than "regles" fails. An empty object gives an empty rule list.
    if (key != "regles") return std::unexpected("clé inconnue « " + key + " »");
    if (!value.is_array()) return std::unexpected(std::string("« regles » doit être une liste"));
    for (const auto& obj : value) {
      auto rule = parse_rule(obj);
      // rules.size() counts the rules already accepted, so a failure in the third rule reads
      // "règle 3 : …".
      if (!rule) return std::unexpected("règle " + std::to_string(rules.size() + 1) + " : " + rule.error());
      rules.push_back(std::move(*rule));
    }
  }
  return rules;
}

void Scenario::replace(std::vector<Rule> rules) {
  std::lock_guard lock(mutex_);
  rules_ = std::move(rules);
}

std::optional<Rule> Scenario::take(std::string_view method, std::string_view target) {
  std::lock_guard lock(mutex_);
  // Rules are tried in list order against the raw target (path plus query), and the first match
  // wins.
  for (Rule& rule : rules_) {
    if (!target.starts_with(rule.path)) continue;
    if (rule.method && *rule.method != method) continue;
    // Without `fois` a rule applies without limit. With it, each take spends one use: with fois 1,
    // the first request takes the rule and leaves 0, and later requests skip it and may match a
    // later rule.
    if (rule.times) {
      if (*rule.times == 0) continue;
      --*rule.times;
    }
    // A copy is returned, so the caller's later use is unaffected by replace() or by other
    // requests.
    return rule;
  }
  return std::nullopt;
}

}  // namespace services_locaux::detail
