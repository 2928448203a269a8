// The technical details of a failure, in a floating panel above the footer.
#include <cmath>

#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "plateforme/plateforme.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
// The widest the panel's text may grow before it wraps.
constexpr float content_max_width = 560;
constexpr float window_margin_x = 28;
// The gap left between the panel's bottom and the top of the status line.
constexpr float above_status = 12;

// The panel took the focus when it opened: the link gets it back on closing.
bool focus_moved_in = false;
// Whether the panel was open on the last call to follow_details_focus, so closing is seen as an
// open-to-closed change.
bool was_open = false;
int link_frame = -1;  // the last frame that drew the link

// The detail is the panel's one Tab stop, read-only text a reader lands on.
void detail_stop(const ImRect& text, std::string_view detail) {
  // The ID is hashed within the current window's ID stack, so it only needs to be unique inside
  // the panel.
  const ImGuiID id = ImGui::GetID("##detail");
  theme::add_tab_stop(text, id);
  // On the panel's first frame, the detail takes the focus only when keyboard navigation is
  // showing its highlight or accessibility is recording. A mouse-driven open leaves the focus
  // where it was, and the link is then owed nothing.
  if (ImGui::IsWindowAppearing() && (!GImGui->NavDisableHighlight || theme::a11y::recording())) {
    theme::a11y::focus_item(id);
    focus_moved_in = true;
  }
  if (theme::a11y::recording()) {
    // A focus request from assistive technology is honoured here, before the item is registered.
    if (theme::a11y::take_focus(id)) theme::a11y::focus_item(id);
    theme::a11y::Item item;
    item.name = detail;
    item.states = accessibilite::enabled | accessibilite::read_only;
    item.actions = accessibilite::take_focus;
    item.rect = text;
    item.toolkit_id = id;
    item.id = "details-detail";
    theme::a11y::add(item);
  }
  if (theme::keyboard_focus(id).focused) theme::focus_ring(ImGui::GetForegroundDrawList(), text, 3);
}

}  // namespace

void follow_details_focus(ImGuiID link, bool open) {
  // A link gone meanwhile (the failure retried) is not owed the focus.
  if (link_frame < ImGui::GetFrameCount() - 1) focus_moved_in = was_open = false;
  link_frame = ImGui::GetFrameCount();
  // Focus is returned only on the frame where the panel goes from open to closed, and only if the
  // panel had taken it.
  if (was_open && !open && focus_moved_in) theme::a11y::focus_item(link);
  if (!open) focus_moved_in = false;
  was_open = open;
}

void draw_failure_details(AppState& state, float status_top) {
  const auto* failed = std::get_if<status::Failed>(&state.update_status);
  // Nothing is drawn unless the update status holds a failure and the panel was asked open.
  if (failed == nullptr || !state.details_open) return;

  const std::string heading = commun::pick("Détails techniques", "Technical details");
  const std::string detail = failed->detail.empty() ? commun::pick("Aucun détail.", "No details.") : failed->detail;
  const std::string log_path = plateforme::path_to_utf8(state.data_folder / "launcher.log");
  const std::string log_line = commun::pick(commun::fill_pair("Journal complet : {}", "Full log: {}", log_path));
  const theme::TextStyle heading_style{theme::Family::bebas, 22, 1.76f, 0};
  const theme::TextStyle detail_style{theme::Family::monospace, theme::mono_size, 0, 0};
  const theme::TextStyle log_style{theme::Family::proportional, 13, 0, 0};

  // As wide as the widest text, up to 560; longer texts wrap.
  const ImVec2 margins = theme::card_margins(false);
  float width = theme::measure_text(heading, heading_style).x;
  width = std::max(width, theme::layout_text(detail, detail_style).width);
  width = std::max(width, theme::measure_text(log_line, log_style).x);
  // Rounding up before the cap keeps a fractional measure from wrapping its own last word.
  width = std::min(std::ceil(width), content_max_width);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // A pivot of (0, 1) anchors the panel's bottom-left corner 12 above the status top, so a taller
  // text grows the panel upward.
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + window_margin_x, status_top - above_status), ImGuiCond_Always,
                          ImVec2(0, 1));
  // A height of 0 lets ImGui fit the height to the content; only the width is imposed.
  ImGui::SetNextWindowSize(ImVec2(width + 2 * margins.x, 0));
  // Both pushed styles are popped after End, which must run whether or not Begin returned true.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // NoFocusOnAppearing keeps ImGui from grabbing the focus; detail_stop decides that itself.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("details-echec", nullptr, flags)) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The panel is raised every frame so that it stays above the footer and the other windows.
    ImGui::BringWindowToDisplayFront(window);
    theme::a11y::begin_group("details-echec", theme::a11y::Role::dialog, heading,
                             ImRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)));
    theme::begin_card(false, theme::CardLook{c::raised, c::frame_border, 14});
    theme::section_heading(heading);
    const ImRect text = theme::text_paragraph(detail, detail_style, c::secondary, std::nullopt, width);
    text_landmarks::note("details-echec", "detail", text.Min, text.Max);
    detail_stop(text, detail);
    // This takes back the usual item spacing and leaves a 4 gap, so the log line sits close under
    // the detail.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 4);
    const ImRect log = theme::text_paragraph(log_line, log_style, c::note, std::nullopt, width);
    text_landmarks::note("details-echec", "journal", log.Min, log.Max);
    theme::a11y::text("details-journal", log_line, log);
    const ImRect card = theme::end_card();
    landmarks::note("details-echec", card.Min, card.Max, "ouvert");
    theme::a11y::end_group(card);
    // The focus went elsewhere: closing owes it nothing.
    if (!ImGui::IsWindowAppearing() && GImGui->NavWindow != window) focus_moved_in = false;
    // Escape closes the panel only while it has focus, and a held key does not repeat.
    if (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      state.details_open = false;
      state.repaint.request_repaint();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace interface
