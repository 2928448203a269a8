/*
 * Shared helpers for the local services: JSON replies with a status, bilingual error bodies under
 * the "erreur" key with the language picked from Accept-Language, and UTC timestamps counted in
 * whole seconds.
 */
#include <chrono>

#include "interne.hpp"
#include "journal/journal.hpp"

namespace services_locaux::detail {

Reply json_reply(int status, const Json& body) {
  Reply response;
  response.status = status;
  response.body = body.dump();
  return response;
}

// Only the first two letters of the first tag count, in any case: "en-US,fr" gives English, while
// "fr,en" or an empty header gives French.
Language requested_language(std::string_view accept_language) {
  std::size_t first = accept_language.find_first_not_of(" \t");
  if (first == std::string_view::npos) return Language::fr;
  std::string_view first_two = accept_language.substr(first, 2);
  bool english = first_two.size() == 2 && (first_two[0] == 'e' || first_two[0] == 'E') &&
                 (first_two[1] == 'n' || first_two[1] == 'N');
  return english ? Language::en : Language::fr;
}

Reply error(int status, Language language, std::string_view fr, std::string_view en) {
  return json_reply(status, Json{{"erreur", language == Language::en ? en : fr}});
}

std::string utc_timestamp(std::int64_t seconds_since_epoch) {
  std::string text = journal::format_timestamp(seconds_since_epoch);
  text[10] = 'T';
  return text + 'Z';
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace services_locaux::detail
