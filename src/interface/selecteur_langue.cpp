/*
 * Draws the two-language switcher as one group: the current language as plain text with an
 * accessible description, a dot, and the other language as a hand-cursor link. A click on the link
 * returns a SetLanguage intent for the caller to apply, since the switcher changes no state
 * itself.
 */
#include "interface/selecteur_langue.hpp"

#include <imgui.h>

#include "commun/langue.hpp"
#include "theme/accessibilite.hpp"
#include "theme/clavier.hpp"
#include "theme/palette.hpp"
#include "theme/texte.hpp"

namespace interface {

namespace {

constexpr theme::TextStyle switcher_style{theme::Family::proportional, 15};

// Returns true when the entry was clicked (only the other language can be).
bool entry(const char* id, const char* name, bool current) {
  // The current language is drawn as text only, so it never raises an intent.
  if (current) {
    const ImRect shown = theme::text_line(name, switcher_style, theme::colours::text);
    if (theme::a11y::recording()) {
      // `id + 2` skips the leading "##" of the toolkit id, so "##langue-en" gives the accessible
      // name "langue-en".
      theme::a11y::text(id + 2, name, shown);
      theme::a11y::set_last_description(commun::pick("Langue choisie", "Current language"));
    }
    return false;
  }
  ImVec2 size = theme::measure_text(name, switcher_style);
  ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserving the measured area moves the layout cursor, so the following SameLine puts the dot
  // after the link and not on top of it.
  ImGui::ItemSize(size);
  const theme::HandButton button =
      theme::hand_button(ImGui::GetID(id), ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), 3);
  const bool clicked = button.clicked;
  // The language's own name, whatever the current one.
  theme::a11y::name_last(id + 2, name);
  if (button.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  theme::draw_text(ImGui::GetWindowDrawList(), at, name, switcher_style, theme::colours::gold_light);
  return clicked;
}

}  // namespace

std::optional<Intent> language_switcher() {
  const bool french = commun::current_language() == commun::Langue::fr;
  std::optional<Intent> raised;
  ImGui::BeginGroup();
  if (entry("##langue-en", "English", !french)) raised = intent::SetLanguage{commun::Langue::en};
  ImGui::SameLine();
  theme::text_line("\u00B7", switcher_style, theme::colours::note);
  ImGui::SameLine();
  if (entry("##langue-fr", "Français", french)) raised = intent::SetLanguage{commun::Langue::fr};
  ImGui::EndGroup();
  return raised;
}

}  // namespace interface
