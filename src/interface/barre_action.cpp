// The action bar: Play, the update engine's button and the status block, in
// a right-to-left row across the footer.
#include <chrono>

#include "interface/barre_action_regles.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "maintenance/maintenance.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace text_landmarks {
void note(std::string_view container, std::string_view part, ImVec2 min, ImVec2 max) {
  if (!landmarks::enabled()) return;
  landmarks::note(commun::fill("texte:{}:{}", container, part), min, max);
}
}  // namespace text_landmarks

namespace {

using namespace action_bar;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string landmark_state(bool enabled, std::string_view label, std::string_view reason = {}) {
  std::string state = commun::fill("{} {}", enabled ? "actif" : "inactif", label);
  if (!reason.empty()) state += commun::fill(" | {}", reason);
  return state;
}

// Where the themed button puts its label and reason, for the landmarks.
void note_button_texts(std::string_view name, const theme::ButtonParams& params, const ImRect& rect) {
  if (!landmarks::enabled()) return;
  const theme::TextStyle label_style{theme::Family::bebas, params.font_size,
                                     theme::button_letter_spacing(params.font_size), 0};
  const theme::TextStyle reason_style{theme::Family::proportional, theme::reason_size, 0, 0};
  const ImVec2 label = theme::measure_text(params.label.substr(0, params.label.find("##")), label_style);
  const bool inside = theme::reason_inside(params);
  const ImVec2 reason = inside ? theme::measure_text(params.reason, reason_style) : ImVec2(0, 0);
  const theme::ButtonContent at = theme::place_button_content(rect, label, reason, params.font_size, false);
  // With a reason under it, the label keeps the upper 0.82 of its line: the
  // reason starts there (capitals leave the rest of the line empty).
  const float label_height = inside ? 0.82f * label.y : label.y;
  text_landmarks::note(name, "libelle", at.label_min,
                      ImVec2(at.label_min.x + label.x, at.label_min.y + label_height));
  if (inside) {
    text_landmarks::note(name, "raison", at.reason_min, ImVec2(at.reason_min.x + reason.x, at.reason_min.y + reason.y));
  }
}

}  // namespace

std::optional<Intent> draw_action_bar(AppState& state, const ImRect& area) {
  std::optional<Intent> raised;
  const float middle = area.GetCenter().y;

  // Play, always at the right end.
  const PlayFace face = play_face(state, maintenance::MonotonicTime::clock::now(), unix_now(),
                                  maintenance::local_offset_seconds());
  const std::string play_label = face.label + "##jouer";
  theme::ButtonParams play;
  play.label = play_label;
  play.width = play_width;
  play.font_size = face.font_size;
  play.height = play_height;
  play.enabled = face.enabled;
  play.style = theme::ButtonStyle::primary;
  play.reason = face.reason;
  ImGui::SetCursorScreenPos(ImVec2(area.Max.x - play_width, middle - play_height / 2));
  const theme::ButtonResponse played = theme::themed_button(play);
  landmarks::note("bouton-jouer", played.rect.Min, played.rect.Max, landmark_state(face.enabled, face.label, face.reason));
  theme::a11y::name_last("bouton-jouer");
  note_button_texts("bouton-jouer", play, played.rect);
  float right = played.rect.Min.x - item_gap;

  // The update engine's button, left of Play.
  if (auto button = secondary_button(state)) {
    const std::string label = button->label + "##secondaire";
    theme::ButtonParams params;
    params.label = label;
    params.font_size = button->font_size;
    params.height = button->height;
    params.enabled = button->enabled;
    params.style = button->style;
    params.reason = button->hover_when_disabled;
    const float width = theme::button_width(
        params, theme::measure_text(button->label, {theme::Family::bebas, params.font_size,
                                                    theme::button_letter_spacing(params.font_size), 0})
                    .x);
    ImGui::SetCursorScreenPos(ImVec2(right - width, middle - params.height / 2));
    const theme::ButtonResponse response = theme::themed_button(params);
    landmarks::note("bouton-secondaire", response.rect.Min, response.rect.Max,
                  landmark_state(button->enabled, button->label, button->hover_when_disabled));
    theme::a11y::name_last("bouton-secondaire");
    if (response.clicked && button->enabled) raised = button->action;
    right = response.rect.Min.x - item_gap;
  }

  // The status block takes what is left.
  const ImRect block(area.Min, ImVec2(std::max(area.Min.x + 1, right), area.Max.y));
  draw_status_block(state, block);
  draw_failure_details(state, area.Min.y);

  // The launch repeats its own checks (installed, signed in, maintenance).
  if (played.clicked && face.enabled) raised = intent::Play{};
  return raised;
}

}  // namespace interface
