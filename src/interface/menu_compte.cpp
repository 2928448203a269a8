// The account area at the right end of the header: "Not signed in", or the
// player's avatar and name opening the account menu.
#include <algorithm>

#include "interface/menu_compte_regles.hpp"
#include "interface/pages_site.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "interface/textes_exterieurs.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using commun::pick;

// The avatar's square side. The circle is drawn with a radius of half of it, 20.
constexpr float avatar_side = 40;
constexpr float face_min_height = 48;
// The same popup id opens, tests and begins the menu. All three uses must match.
constexpr const char* menu_id = "##menu-compte";
// The menu took the focus when it opened: the face gets it back on closing.
bool focus_moved_in = false;
// The menu's open state on the previous frame, used to notice the frame it closes. Like
// focus_moved_in, it is shared by every call, since it sits at file level.
bool was_open = false;

std::optional<Intent> account_menu(const AppState& state, const ImRect& face) {
  std::optional<Intent> request;
  // The pivot (1, 0) puts the popup's top-right corner at the face's bottom-right corner, so the
  // menu hangs below the face, right-aligned.
  ImGui::SetNextWindowPos(ImVec2(face.Max.x, face.Max.y), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowSizeConstraints(ImVec2(210, 0), ImVec2(FLT_MAX, FLT_MAX));
  // Nothing is returned while the menu is closed. Calling every frame is needed for the menu to
  // appear once opened.
  if (!ImGui::BeginPopup(menu_id)) return request;
  // Its first frame only measures the menu: it is not shown, nor placed yet.
  const bool shown = !ImGui::IsWindowAppearing();
  if (theme::a11y::recording()) {
    theme::a11y::begin_group("menu-compte-ouvert", theme::a11y::Role::menu, pick("Menu du compte", "Account menu"),
                             ImRect(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                                  ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
  }
  const std::string account_label = pick("Mon compte##menu", "My account##menu");
  // One set of button parameters serves both entries: the second one changes only the label and
  // the icon.
  theme::ButtonParams entry{.label = account_label,
                            .width = 200.0f,
                            .font_size = 20,
                            .height = 40,
                            .enabled = true,
                            .link_icon = true,
                            .style = theme::ButtonStyle::link};
  const theme::ButtonResponse account = theme::themed_button(entry);
  // Opened from the keyboard or by a reader, the menu takes the focus.
  if (ImGui::IsWindowAppearing() && (!GImGui->NavDisableHighlight || theme::a11y::recording())) {
    theme::a11y::focus_item(ImGui::GetItemID());
    focus_moved_in = true;
  }
  // Landmarks are skipped on the measuring frame, where the buttons are not yet in their final
  // place.
  if (shown) landmarks::note("bouton-mon-compte", account.rect.Min, account.rect.Max);
  theme::a11y::name_last("bouton-mon-compte");
  theme::a11y::set_last_role(theme::a11y::Role::menu_item);
  if (account.clicked) {
    // The request is kept and the popup closed. The intent is carried out after the frame, not
    // here.
    request = intent::OpenSitePage{panels::site_page(site_root(state), panels::SitePage::account)};
    ImGui::CloseCurrentPopup();
  }
  const std::string sign_out_label = pick("Se déconnecter##menu", "Sign out##menu");
  entry.label = sign_out_label;
  entry.link_icon = false;
  const theme::ButtonResponse sign_out = theme::themed_button(entry);
  if (shown) landmarks::note("bouton-deconnexion", sign_out.rect.Min, sign_out.rect.Max);
  theme::a11y::name_last("bouton-deconnexion");
  theme::a11y::set_last_role(theme::a11y::Role::menu_item);
  theme::a11y::end_group();
  // Sign-out is checked last, so it would replace an account request raised on the same frame.
  if (sign_out.clicked) {
    request = intent::SignOut{};
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return request;
}

}  // namespace

// Draws the area against the header's right end and writes its left edge to `left`, when `left` is
// given, so the caller knows where the area begins. Any intent comes from the menu.
std::optional<Intent> account_area(const AppState& state, const ImRect& header, float* left) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* draw = window->DrawList;
  const float centre_y = header.GetCenter().y;
  const float right = header.Max.x;

  if (!state.account.session) {
    const theme::TextStyle style{theme::Family::proportional, 14, 0, 0};
    const std::string text = pick("Non connecté", "Not signed in");
    const ImVec2 size = theme::measure_text(text, style);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The text sits against the right end, and the 40-wide circle sits one item spacing to its
    // left.
    const float start = right - size.x - spacing - avatar_side;
    const ImVec2 square(start, centre_y - avatar_side / 2);
    // Radius 19 with a stroke of 2 keeps the ring within the 40 square centred at +20.
    draw->AddCircle(ImVec2(square.x + 20, square.y + 20), 19, c::frame_border.u32(), 0, 2);
    theme::draw_text(draw, ImVec2(right - size.x, centre_y - size.y / 2), text, style, c::note);
    landmarks::note("compte-hors-ligne", square, ImVec2(right, square.y + avatar_side), text);
    theme::a11y::text("compte-hors-ligne", text, ImRect(square, ImVec2(right, square.y + avatar_side)));
    // When signed out there is no menu, so no intent.
    if (left != nullptr) *left = start;
    return std::nullopt;
  }

  const std::string player_name = panels::bounded_text(state.account.session->pseudo, panels::player_name_limit);
  const theme::TextStyle name_style{theme::Family::bebas, 22, 0.88f, 0};
  const theme::TextStyle subtitle_style{theme::Family::proportional, 13, 0, 0};
  const std::string subtitle = pick("Connecté · menu du compte", "Signed in · account menu");
  const ImVec2 name_size = theme::measure_text(player_name, name_style);
  const ImVec2 subtitle_size = theme::measure_text(subtitle, subtitle_style);
  // Triangle 8, gap 6, subtitle, gap 6, dot 10.
  const float row_width = 8 + 6 + subtitle_size.x + 6 + 10;
  const float column_width = std::max(name_size.x, row_width) + 40 + 4;
  // Never lower than 48. A name 22 high over a row 16 high gives 6 + 22 + 16 = 44, so the face is
  // 48.
  const float face_height = std::max(face_min_height, 6 + name_size.y + std::max(subtitle_size.y, 10.0f));
  const ImRect face(ImVec2(right - avatar_side - 4 - column_width, centre_y - face_height / 2),
                    ImVec2(right, centre_y + face_height / 2));
  if (left != nullptr) *left = face.Min.x;

  const ImGuiID id = window->GetID("##face-compte");
  ImGui::SetCursorScreenPos(face.Min);
  // Reserves the face's size in the window layout before the button is placed over it.
  ImGui::ItemSize(face.GetSize());
  const theme::HandButton button = theme::hand_button(id, face, 8);
  const bool hovered = button.hovered, clicked = button.clicked;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (hovered) draw->AddRectFilled(face.Min, face.Max, c::raised.with_alpha(120).u32(), 8);

  // The avatar at the right end.
  const ImVec2 centre(right - avatar_side / 2, centre_y);
  draw->AddCircleFilled(centre, 20, c::raised.u32());
  draw->AddCircle(centre, 19, c::gold.u32(), 0, 2);
  const std::string initial = panels::avatar_initial(player_name);
  const theme::TextStyle initial_style{theme::Family::lato_black, 18, 0, 0};
  const ImVec2 initial_size = theme::measure_text(initial, initial_style);
  // The initial is centred in the circle and lowered by 1.
  theme::draw_text(draw, ImVec2(centre.x - initial_size.x / 2, centre.y - initial_size.y / 2 + 1), initial,
                   initial_style, c::gold_light);

  // The name and the subtitle row, right-aligned next to it; clipped so that
  // a long name cannot spill over the face.
  const float column_right = right - avatar_side - 4;
  draw->PushClipRect(face.Min, face.Max, true);
  const float name_top = face.Min.y + 6;
  theme::draw_text(draw, ImVec2(column_right - name_size.x, name_top), player_name, name_style, c::text);
  const float row_top = name_top + name_size.y;
  const float row_height = std::max(subtitle_size.y, 10.0f);
  float x = column_right - row_width;
  // The 10-high triangle is centred vertically in the row. Its points at −2 and the tip at +3 make
  // it point down.
  const float triangle_top = row_top + (row_height - 10) / 2;
  const ImVec2 tc(x + 4, triangle_top + 5);
  draw->AddTriangleFilled(ImVec2(tc.x - 4, tc.y - 2), ImVec2(tc.x + 4, tc.y - 2), ImVec2(tc.x, tc.y + 3),
                          c::online.u32());
  x += 8 + 6;
  theme::draw_text(draw, ImVec2(x, row_top + (row_height - subtitle_size.y) / 2), subtitle, subtitle_style, c::online);
  x += subtitle_size.x + 6;
  const ImVec2 dot(x + 5, row_top + row_height / 2);
  // A faint halo of radius 7 is drawn under the 4.5 dot.
  draw->AddCircleFilled(dot, 7, c::online.with_alpha(46).u32());
  draw->AddCircleFilled(dot, 4.5f, c::online.u32());
  draw->PopClipRect();

  landmarks::note("menu-compte", face.Min, face.Max, player_name);
  if (theme::a11y::recording()) {
    theme::a11y::name_last("menu-compte", commun::fill("{} · {}", player_name, pick("menu du compte", "account menu")));
    const bool open = ImGui::IsPopupOpen(menu_id);
    // Marked expandable, and expanded as well while the menu is open.
    theme::a11y::add_last_states(accessibilite::expandable | (open ? accessibilite::expanded : 0));
  }
  landmarks::note("avatar", ImVec2(right - avatar_side, centre_y - 20), ImVec2(right, centre_y + 20), initial);

  const bool open_now = ImGui::IsPopupOpen(menu_id);
  // Focus goes back to the face only on the frame the menu closes, and only if the menu had taken
  // it.
  if (was_open && !open_now && focus_moved_in) theme::a11y::focus_item(id);
  if (!open_now) focus_moved_in = false;
  was_open = open_now;
  // The popup is opened after the closing check, so this frame's click is not read as a close. The
  // menu draws from the same frame.
  if (clicked) ImGui::OpenPopup(menu_id);
  return account_menu(state, face);
}

}  // namespace interface
