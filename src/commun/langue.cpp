/*
 * Keeps the interface language in one atomic byte and resolves French/English pairs against it;
 * relaxed ordering suffices because no other data is published with the value.
 */
#include "commun/langue.hpp"

#include <atomic>

namespace commun {

namespace {
// French until the start-up decision.
std::atomic<unsigned char> language{static_cast<unsigned char>(Langue::fr)};
}  // namespace

Langue current_language() { return static_cast<Langue>(language.load(std::memory_order_relaxed)); }

void set_language(Langue value) { language.store(static_cast<unsigned char>(value), std::memory_order_relaxed); }

// Any value other than fr gives en.
std::string_view language_code(Langue value) { return value == Langue::fr ? "fr" : "en"; }

std::string pick(const BilingualText& text) { return current_language() == Langue::fr ? text.fr : text.en; }

std::string pick(std::string_view fr, std::string_view en) {
  return std::string(current_language() == Langue::fr ? fr : en);
}

}  // namespace commun
