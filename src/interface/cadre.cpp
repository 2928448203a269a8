/*
 * Draws one frame of the launcher window inside a single borderless host window that covers the
 * viewport's work area. draw_frame paints the header band, then the launcher and maintenance
 * banners when they apply, one below the other, then the footer band, and last the body's news
 * area and right column, whose top is the bottom of the last banner. Each area is a child window
 * placed by begin_area and filled by a hook from FrameHooks. keep holds only the first intent any
 * hook raises, so drawing order decides which one the frame returns. When landmarks are enabled,
 * rectangles and states are recorded for tests.
 */
#include "interface/cadre.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "interface/reperes.hpp"
#include "maintenance/maintenance.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using namespace frame_layout;

// The host never moves, shows decorations, saves settings or comes to the front on focus. Because
// it has no background, the bands and the body paint their own fills into its draw list.
constexpr ImGuiWindowFlags host_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse;
// Bands never scroll; their content is laid out to fit. Bands and columns
// are one space for the keyboard: Tab goes from one to the next.
constexpr ImGuiWindowFlags band_flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NavFlattened;
// Unlike the bands and the right column, the news area keeps its scrollbar and its wheel
// scrolling.
constexpr ImGuiWindowFlags news_flags =
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NavFlattened;
// The right column paints its own indicator; the wheel still scrolls it.
constexpr ImGuiWindowFlags column_flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NavFlattened;

// A 1-pt line as a filled row of pixels: crisper than a stroked line.
void hline(ImDrawList* draw, float left, float right, float top, theme::Colour colour) {
  // The rectangle runs from top to top + 1, so it fills exactly one pixel row when top is a whole
  // number.
  draw->AddRectFilled(ImVec2(left, top), ImVec2(right, top + 1), colour.u32());
}

// A child window exactly over `area` (a zero size would mean "fill the rest").
bool begin_area(const char* id, const ImRect& area, ImGuiWindowFlags flags) {
  // The area is recorded for tests before the child begins, with the full rectangle that was asked
  // for.
  landmarks::note(id, area.Min, area.Max);
  ImGui::SetCursorScreenPos(area.Min);
  // Each side is at least 1 because BeginChild treats a zero extent as the rest of the window. For
  // example, an area squeezed to 0 wide becomes a 1-pt child instead of filling the window.
  const ImVec2 size(std::max(area.GetWidth(), 1.0f), std::max(area.GetHeight(), 1.0f));
  // Every caller calls EndChild whatever this returns, as ImGui requires.
  return ImGui::BeginChild(id, size, false, flags);
}

// The group of the reader's tree that follows a part of the window.
void open_group(const char* id, const commun::BilingualText& name, const ImRect& area) {
  // The group opens only while the reader's tree is being recorded.
  if (theme::a11y::recording()) theme::a11y::begin_group(id, theme::a11y::Role::group, commun::pick(name), area);
}

// A top banner spanning the window from `top`: its content is laid out first,
// between the margins, and the frame is painted behind it once its height is
// known. Returns the banner's height.
template <typename Content>
float draw_banner(const char* id, float top, const BannerLook& look, Content&& content) {
  // The banner is drawn straight into the host window, not into a child, so its height can follow
  // its content.
  ImGuiWindow* host = ImGui::GetCurrentWindow();
  ImDrawList* draw = host->DrawList;
  const float left = host->Pos.x;
  const float right = host->Pos.x + host->Size.x;
  const float content_left = left + banner_margin_x;
  const float content_right = std::max(content_left, right - banner_margin_x);

  // There are two channels: the content goes to channel 1 now, and the fill and border go to
  // channel 0 afterwards. After Merge, the background painted later still sits behind the text.
  ImDrawListSplitter splitter;
  splitter.Split(draw, 2);
  splitter.SetCurrentChannel(draw, 1);

  // Moving the work and content-region right edges in makes widgets that take the available width
  // stop at the right margin. Both edges are put back after the content.
  const float saved_work_max_x = host->WorkRect.Max.x;
  const float saved_content_max_x = host->ContentRegionRect.Max.x;
  host->WorkRect.Max.x = content_right;
  host->ContentRegionRect.Max.x = content_right;
  ImGui::PushClipRect(ImVec2(left, top), ImVec2(right, host->Pos.y + host->Size.y), true);
  // The content starts inside the margins, banner_margin_y below the banner's top.
  ImGui::SetCursorScreenPos(ImVec2(content_left, top + banner_margin_y));
  ImGui::PushID(id);
  ImGui::BeginGroup();
  content();
  ImGui::EndGroup();
  ImGui::PopID();
  // The group just ended is the last item, so its size gives the content's height.
  const float content_height = ImGui::GetItemRectSize().y;
  // This closes the group the caller opened with a zero-height rectangle, now with the banner's
  // real rectangle.
  theme::a11y::end_group(ImRect(ImVec2(left, top), ImVec2(right, top + banner_height(content_height))));
  ImGui::PopClipRect();
  host->WorkRect.Max.x = saved_work_max_x;
  host->ContentRegionRect.Max.x = saved_content_max_x;

  // For example, content 20 high gives 20 + 2 × 8 = 36, and empty content still gives the 20
  // minimum.
  const float height = banner_height(content_height);
  const ImVec2 min(left, top);
  const ImVec2 max(right, top + height);
  splitter.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(min, max, look.fill.u32());
  // The half-pixel inset puts the 1-pt border on the pixel rows and columns just inside the fill.
  draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), look.border.u32(), 0, 0, 1);
  // After the merge, anything added is drawn above both channels, so the separator lies over the
  // fill and the border.
  splitter.Merge(draw);
  // The panel's separator on its inner edge.
  hline(draw, left, right, max.y - 1, c::line);
  return height;
}

// These are wall-clock seconds since the Unix epoch, used for the end-time text; the title uses
// the monotonic clock instead.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Lays out the icon, title, message and end text on one row of the banner, each centred vertically
// in the row's height.
void maintenance_row(const maintenance::Maintenance& maintenance) {
  const theme::TextStyle title_style{theme::Family::proportional, banner_title_size, 0, 0};
  const theme::TextStyle message_style{theme::Family::proportional, banner_message_size, 0, 0};
  const theme::TextStyle end_style{theme::Family::proportional, banner_end_size, 0, 0};

  const MaintenanceTexts texts = maintenance_texts(maintenance, maintenance::MonotonicTime::clock::now(), unix_now(),
                                                   maintenance::local_offset_seconds());
  const theme::TextBlock title_block = theme::layout_text(texts.title, title_style);
  std::optional<theme::TextBlock> end_block;
  if (texts.end) end_block = theme::layout_text(*texts.end, end_style);

  // The width is clamped so that a window narrower than its margins gives a zero-width row rather
  // than a negative one.
  const float row_width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  // The end text's width is known before the message is laid out, so the message wraps in the
  // space between the title and the end text.
  const MaintenanceRowLayout row =
      layout_maintenance_row(row_width, title_block.width, end_block ? end_block->width : 0, end_block.has_value());
  std::optional<theme::TextBlock> message_block;
  // The message is laid out with a wrap width, so it may span several lines and set the row's
  // height.
  if (texts.message) message_block = theme::layout_text(*texts.message, message_style, row.message_width);

  // The row's height comes from the tallest of the icon and the texts, and is at least 36
  // (maintenance_row_height).
  float tallest = std::max(banner_icon_size, title_block.height);
  if (message_block) tallest = std::max(tallest, message_block->height);
  if (end_block) tallest = std::max(tallest, end_block->height);
  const float height = maintenance_row_height(tallest);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Positions are offsets from the row's left edge. Each item is lowered by half the difference
  // between the row's height and its own, so a 20-pt icon in a 36-pt row sits 8 below the top.
  auto centred = [&](float x, float item_height) { return ImVec2(pos.x + x, pos.y + (height - item_height) / 2); };
  theme::draw_icon(draw, theme::Icon::warning, centred(0, banner_icon_size), banner_icon_size, c::error_text);
  theme::draw_text(draw, centred(row.title_x, title_block.height), title_block, title_style, c::error_text);
  if (message_block)
    theme::draw_text(draw, centred(row.message_x, message_block->height), *message_block, message_style, c::text);
  if (end_block) theme::draw_text(draw, centred(row.end_x, end_block->height), *end_block, end_style, c::text);
  if (theme::a11y::recording()) {
    auto rect_of = [&](float x, const theme::TextBlock& block) {
      const ImVec2 at = centred(x, block.height);
      return ImRect(at, ImVec2(at.x + block.width, at.y + block.height));
    };
    theme::a11y::text("maintenance-titre", texts.title, rect_of(row.title_x, title_block));
    if (message_block) theme::a11y::text("maintenance-message", *texts.message, rect_of(row.message_x, *message_block));
    if (end_block) theme::a11y::text("maintenance-fin", *texts.end, rect_of(row.end_x, *end_block));
  }
  // The painted items are not widgets, so this dummy reserves the row's space and lets the
  // banner's group measure its height.
  ImGui::Dummy(ImVec2(row_width, height));
}

// Keeps the first intent raised in the frame.
void keep(std::optional<Intent>& kept, std::optional<Intent> raised) {
  // A later intent is dropped, and an empty one never replaces anything.
  if (!kept && raised) kept = std::move(raised);
}

std::optional<Intent> right_column(fenetre::Context& context, AppState& state, const FrameHooks& hooks,
                                   const BodyLayout& body) {
  std::optional<Intent> intent;
  if (begin_area("colonne", body.right, column_flags)) {
    ImGuiWindow* column = ImGui::GetCurrentWindow();
    // This is the column's left edge: each card restarts at this x below the previous one.
    const float left = column->DC.CursorPos.x;
    std::optional<float> previous_bottom;
    for (Card card : right_column_cards(state.account.session.has_value(), body.compact)) {
      // From the second card on, the cursor is set below the previous card's frame by the card
      // spacing (10 when compact, 16 otherwise).
      if (previous_bottom) ImGui::SetCursorScreenPos(ImVec2(left, *previous_bottom + card_spacing(body.compact)));
      // Each card's widget ids are scoped by its kind, so the same label in two cards does not
      // clash.
      ImGui::PushID(static_cast<int>(card));
      switch (card) {
        case Card::sign_in: open_group("carte-connexion", {"Connexion", "Sign in"}, body.right); break;
        case Card::game: open_group("carte-jeu", {"Jeu", "Game"}, body.right); break;
        case Card::shortcuts: open_group("carte-raccourcis", {"Raccourcis", "Shortcuts"}, body.right); break;
      }
      theme::begin_card(body.compact);
      switch (card) {
        case Card::sign_in:
          if (hooks.sign_in_card) keep(intent, hooks.sign_in_card(context, state, body.compact));
          break;
        case Card::game:
          if (hooks.game_card) keep(intent, hooks.game_card(context, state, body.compact));
          break;
        case Card::shortcuts:
          if (hooks.shortcuts_card) keep(intent, hooks.shortcuts_card(context, state, body.compact));
          break;
      }
      // The drawn rectangle returned by end_card closes the card's group and places the next card.
      const ImRect drawn = theme::end_card();
      theme::a11y::end_group(drawn);
      previous_bottom = drawn.Max.y;
      ImGui::PopID();
    }
    // Painted over the cards, in the column's own draw list, and allowed
    // past the column's right edge by its clip rectangle.
    const float content_height = column->DC.CursorMaxPos.y - column->DC.CursorStartPos.y;
    if (auto indicator = scroll_indicator(body.right, content_height, column->Scroll.y)) {
      ImDrawList* draw = column->DrawList;
      // With intersection off, the track's own rectangle replaces the column's clip, so the track
      // can reach 1 pt past the right edge.
      draw->PushClipRect(indicator->track.Min, indicator->track.Max, false);
      draw->AddRectFilled(indicator->track.Min, indicator->track.Max, c::line.u32(), scroll_rounding);
      draw->AddRectFilled(indicator->handle.Min, indicator->handle.Max, c::handle.u32(), scroll_rounding);
      draw->PopClipRect();
    }
  }
  // EndChild runs even when BeginChild returned false, as ImGui requires.
  ImGui::EndChild();
  return intent;
}

}  // namespace

// This form draws the launcher's own panels; the three-argument form takes any hooks.
std::optional<Intent> draw_frame(fenetre::Context& context, AppState& state) {
  return draw_frame(context, state, launcher_panels());
}

std::optional<Intent> draw_frame(fenetre::Context& context, AppState& state, const FrameHooks& hooks) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  // Zero padding, border and rounding make the host's content start exactly at the work area's
  // corner. They are popped right after Begin because only the host window needs them.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##cadre", nullptr, host_flags);
  ImGui::PopStyleVar(3);
  // This is called at the start of the frame, before any widget is drawn.
  theme::keyboard_frame_start();

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin = viewport->WorkPos;
  const ImVec2 size = viewport->WorkSize;
  // The frame's number lets a test wait for the frame after its input.
  if (landmarks::enabled()) {
    landmarks::note("cadre", origin, ImVec2(origin.x + size.x, origin.y + size.y), std::to_string(context.frames_drawn()));
    // Where the toolkit sees the pointer: a test clicks once it is there.
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // Nothing is recorded while the toolkit has no valid pointer position.
    if (ImGui::IsMousePosValid(&pointer)) landmarks::note("pointeur", pointer, pointer);
  }
  std::optional<Intent> intent;

  // Header band.
  const ImRect header = header_rect(origin, size);
  theme::gradient_fill(draw, header.Min, header.Max, c::header_top, c::header_bottom);
  hline(draw, header.Min.x, header.Max.x, header.Max.y - 1, c::line);
  const ImRect header_area = inset_x(header, header_inset);
  open_group("entete", {"En-tête", "Header"}, header_area);
  // The header hook runs only when its child is visible and the hook is set. EndChild is still
  // paired in every case.
  if (begin_area("entete", header_area, band_flags) && hooks.header) keep(intent, hooks.header(context, state, header_area));
  ImGui::EndChild();
  theme::a11y::end_group();
  // The banners start below the header, and each one moves top down by its height.
  float top = header.Max.y;

  // Banners, the launcher's always above the maintenance one.
  if (launcher_banner_shown(state)) {
    // The group's rectangle is zero-height here; draw_banner closes it with the banner's real
    // rectangle.
    open_group("bandeau-launcher", {"Launcher", "Launcher"}, ImRect(ImVec2(origin.x, top), ImVec2(origin.x + size.x, top)));
    top += draw_banner("bandeau-launcher", top, launcher_banner_look(launcher_banner_mandatory(state)), [&] {
      if (hooks.launcher_banner) keep(intent, hooks.launcher_banner(context, state));
    });
  }
  // The banner shows when the last status carries a maintenance, the same test as
  // maintenance_banner_shown.
  if (const auto& maintenance = state.status.last().maintenance) {
    open_group("bandeau-maintenance", {"Maintenance", "Maintenance"},
               ImRect(ImVec2(origin.x, top), ImVec2(origin.x + size.x, top)));
    top += draw_banner("bandeau-maintenance", top, maintenance_banner_look(), [&] { maintenance_row(*maintenance); });
  }

  // Footer band: the action bar draws its widgets over it.
  const ImRect footer = footer_rect(origin, size);
  // The footer fades from its own colour into the body's colour, with the separator on its top
  // edge.
  theme::gradient_fill(draw, footer.Min, footer.Max, c::footer_top, c::body);
  hline(draw, footer.Min.x, footer.Max.x, footer.Min.y, c::line);
  const ImRect footer_area = inset_x(footer, footer_inset);
  open_group("pied", {"Barre d'action", "Action bar"}, footer_area);
  if (begin_area("pied", footer_area, band_flags) && hooks.action_bar) {
    keep(intent, hooks.action_bar(context, state, footer_area));
  }
  ImGui::EndChild();
  theme::a11y::end_group();

  // Body and its two columns.
  const BodyLayout body = layout_body(origin, size, std::min(top, footer.Min.y));
  draw->AddRectFilled(body.fill.Min, body.fill.Max, c::body.u32());
  open_group("nouveautes", {"Nouveautés", "News"}, body.left);
  if (begin_area("nouveautes", body.left, news_flags) && hooks.news) keep(intent, hooks.news(context, state, body.left));
  ImGui::EndChild();
  theme::a11y::end_group();

  // The right column comes after the news, so the news hook's intent wins when both raise one.
  keep(intent, right_column(context, state, hooks, body));
  // The progress shortcut is checked last, so a panel's intent in the same frame comes first.
  if (theme::a11y::progress_shortcut_pressed()) keep(intent, intent::AnnounceProgress{});

  // Where the keyboard focus is: a test moves it with Tab until it is there.
  if (landmarks::enabled()) {
    const ImGuiContext& g = *GImGui;
    if (g.NavId != 0 && g.NavWindow != nullptr) {
      // The focused item's rectangle is stored relative to its window and is converted here to
      // screen coordinates.
      const ImRect at = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
      // The state is "saisie" while the focused item is also the active one, "cache" while the
      // navigation highlight is hidden, and "visible" otherwise.
      landmarks::note("focus-clavier", at.Min, at.Max,
                    g.ActiveId == g.NavId ? "saisie" : (g.NavDisableHighlight ? "cache" : "visible"));
    }
  }

  ImGui::End();
  return intent;
}

}  // namespace interface
