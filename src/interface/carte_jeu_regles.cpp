/*
 * Builds the game card's rows from the application state without drawing anything, and decides
 * when the installation folder field is offered; carte_jeu.cpp draws what these return on each
 * frame. shorten_start trims a long path at its start using a per-character advance, so the end of
 * the path stays visible.
 */
#include "interface/carte_jeu_regles.hpp"

#include "config/config.hpp"
#include "plateforme/plateforme.hpp"

namespace interface::game_card {

using commun::pick;
namespace c = theme::colours;

std::vector<CardRow> game_card_rows(const AppState& state, bool compact) {
  std::vector<CardRow> rows;
  // The initialiser order is kind, label, value, colour, dot, hover. The version row is always
  // first.
  CardRow version{RowKind::installed_version, pick("Version installée", "Installed version"), "", c::text, false, ""};
  if (state.installed_version) {
    version.value = state.installed_version->text();
  } else {
    version.value = pick("Aucune", "None");
    version.colour = c::note;
  }
  rows.push_back(std::move(version));

  if (state.installed_version) {
    const std::string folder = plateforme::path_to_utf8(state.game_folder);
    // The folder row exists only once a version is installed. Its hover keeps the full path for
    // when the value is shortened.
    rows.push_back({RowKind::folder, pick("Dossier", "Folder"), folder, c::text, false, folder});
  }

  CardRow updates{RowKind::updates, pick("Mises à jour", "Updates"), "", c::text, false, ""};
  // The update row's cases are checked in order: checking, then a failure (the last check failed,
  // or a Failed status with no plan), then no plan (a dash), then online with the dot.
  const bool failed = std::holds_alternative<status::Failed>(state.update_status);
  if (std::holds_alternative<status::Checking>(state.update_status)) {
    updates.value = pick("Vérification…", "Checking…");
    updates.colour = c::secondary;
  } else if (state.last_check_failed || (!state.update_plan && failed)) {
    // The last check's outcome, not the state of an earlier plan.
    updates.value = pick("Injoignables", "Unreachable");
    updates.colour = c::error_text;
  } else if (!state.update_plan) {
    updates.value = "\u2014";
    updates.colour = c::note;
  } else {
    updates.value = pick("En ligne", "Online");
    updates.colour = c::online;
    updates.dot = true;
  }
  rows.push_back(std::move(updates));

  // The launcher row is left out only when the card is compact and there is no session.
  if (!(compact && !state.account.session)) {
    rows.push_back({RowKind::launcher, "Launcher", std::string(config::launcher_version), c::text, false, ""});
  }
  rows.push_back({RowKind::language, pick("Langue", "Language"), "", c::text, false, ""});
  return rows;
}

bool folder_section_shown(const AppState& state) {
  // All three conditions must hold for the folder field to be offered.
  return std::holds_alternative<status::Idle>(state.update_status) && !state.installed_version &&
         state.update_plan.has_value();
}

float row_height(bool compact) { return compact ? 24 : 28; }
float row_gap(bool compact) { return compact ? 4 : 8; }

std::string shorten_start(std::string_view text, const theme::Advance& advance, float width) {
  const std::u32string points = theme::decode_lenient(text);
  float total = 0;
  for (char32_t ch : points) total += advance(ch);
  // The 1e-3 tolerance keeps float rounding from shortening text that fits exactly.
  if (total <= width + 1e-3f) return std::string(text);
  // Code points are taken from the end while they still fit next to the ellipsis. At 8 per
  // character and a width of 40, "abcdefghij" keeps j, i, h and g (8 + 32 = 40) and gives "…ghij".
  float kept = advance(U'\u2026');
  std::size_t start = points.size();
  while (start > 0 && kept + advance(points[start - 1]) <= width + 1e-3f) kept += advance(points[--start]);
  // Back to UTF-8: the kept code points are the text's last ones.
  std::size_t byte = text.size();
  // Walking back from the end, each byte that is not of the form 10xxxxxx starts a code point. The
  // walk stops once the kept count is reached, so the cut never splits a character.
  for (std::size_t n = points.size() - start; n > 0 && byte > 0;) {
    --byte;
    if ((static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80) --n;
  }
  return "\u2026" + std::string(text.substr(byte));
}

}  // namespace interface::game_card
