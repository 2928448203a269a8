// The game card: the installation's rows, the installation folder before the
// first installation, the error notice, and the two maintenance buttons.
#include "commun/utf8.hpp"
#include "interface/barre_action_regles.hpp"
#include "interface/carte_jeu_regles.hpp"
#include "interface/formats.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "interface/selecteur_langue.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

using namespace game_card;
namespace c = theme::colours;

// The status dot is centred dot_radius in from the right edge, and a value with a dot keeps
// dot_gap plus the dot's diameter to its right: 6 + 2 × 4 = 14.
constexpr float dot_radius = 4;
constexpr float dot_gap = 6;
// The least space between a row's label and its value, taken off the room that the folder value
// may be shortened into.
constexpr float label_value_gap = 12;

// Labels and values are drawn in this style, and the switcher is measured in it, so the measured
// widths match the drawn ones.
const theme::TextStyle row_style{theme::Family::proportional, row_label_size, 0, 0};

// The next item `gap` below the last one instead of the item spacing.
void gap_after_last_item(float gap) {
  // ImGui has already added ItemSpacing.y below the last item, so that amount is taken back before
  // gap is added. With a spacing of 8 and a gap of 12, the cursor ends 12 below the item instead
  // of 8.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap);
}

// This is the InputText resize callback. UserData is the std::string being edited: it is resized
// to the length ImGui reports and Buf is pointed at its storage again, so the field has no fixed
// length limit. It always returns 0.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// The language switcher's width, to put it at the right end of its row.
float switcher_width() {
  // The width is the two language names and a middle dot with one item spacing between each, all
  // measured in row_style. It only matches the switcher while the switcher lays out those three
  // pieces that way.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  return theme::measure_text("English", row_style).x + spacing + theme::measure_text("\u00B7", row_style).x + spacing +
         theme::measure_text("Français", row_style).x;
}

// The label is drawn at left and the value at right, both centred in row_height. The language row
// puts the switcher at the right end instead, and it is the only row that returns an intent.
// Drawing goes straight to the draw list; the final Dummy reserves the whole row.
std::optional<Intent> draw_row(const CardRow& row, bool compact, float left, float right) {
  std::optional<Intent> raised;
  const float height = row_height(compact);
  const float top = ImGui::GetCursorScreenPos().y;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // This table is indexed by RowKind, so it must keep the enum's order. Its names build every
  // landmark and accessibility id for the row.
  const char* names[] = {"version", "dossier", "mises-a-jour", "launcher", "langue"};
  const char* name = names[static_cast<int>(row.kind)];

  const theme::TextBlock label = theme::layout_text(row.label, row_style);
  // The label is centred vertically: in a 28-high row, a label 18 high starts at top + 5.
  const ImVec2 label_at(left, top + (height - label.height) / 2);
  theme::draw_text(draw, label_at, label, row_style, c::secondary);
  text_landmarks::note("carte-jeu", commun::fill("{}-libelle", name), label_at,
                      ImVec2(label_at.x + label.width, label_at.y + label.height));

  if (row.kind == RowKind::language) {
    const float width = switcher_width();
    // The switcher is centred on row_label_size instead of a measured height, and right-aligned by
    // the width measured above.
    ImGui::SetCursorScreenPos(ImVec2(right - width, top + (height - row_label_size) / 2));
    // The switcher records its own items, so the label is recorded on its own here.
    if (theme::a11y::recording()) {
      theme::a11y::text(commun::fill("{}-libelle", name), row.label,
                        ImRect(label_at, ImVec2(label_at.x + label.width, label_at.y + label.height)));
    }
    raised = language_switcher();
    landmarks::note_last_item("selecteur-langue", commun::language_code(commun::current_language()));
    text_landmarks::note("carte-jeu", "langue-valeur", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  } else {
    // Room left for the value: in a 400-wide card with a 60-wide label and no dot, this is 400 −
    // 60 − 12 − 0 = 328.
    const float dot_space = row.dot ? dot_gap + 2 * dot_radius : 0;
    const float room = right - left - label.width - label_value_gap - dot_space;
    // Only the folder is shortened, from its start. Other values are drawn whole, even when longer
    // than room.
    const std::string value =
        row.kind == RowKind::folder ? shorten_start(row.value, theme::advance_for(row_style), room) : row.value;
    const theme::TextBlock block = theme::layout_text(value, row_style);
    // The value is right-aligned, with the dot space kept to its right.
    const ImVec2 at(right - dot_space - block.width, top + (height - block.height) / 2);
    theme::draw_text(draw, at, block, row_style, row.colour);
    const ImVec2 end(at.x + block.width, at.y + block.height);
    text_landmarks::note("carte-jeu", commun::fill("{}-valeur", name), at, end);
    if (theme::a11y::recording()) {
      // One line as the eye reads it: the label, then the whole value (the folder shortened on screen).
      theme::a11y::text(name, commun::fill("{} : {}", row.label, row.value), ImRect(label_at, end));
      // For the folder row, hover holds the whole path, so assistive tools get it as the
      // description.
      if (!row.hover.empty()) theme::a11y::set_last_description(row.hover);
    }
    if (row.dot) draw->AddCircleFilled(ImVec2(right - dot_radius, top + height / 2), dot_radius, c::online.u32(), 16);
    // The tooltip shows only while the mouse is over the value itself, not the label.
    // IsWindowHovered keeps a window lying on top of the card from triggering it.
    if (!row.hover.empty() && ImGui::IsMouseHoveringRect(at, end) && ImGui::IsWindowHovered()) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(row.hover.c_str());
      ImGui::EndTooltip();
    }
  }
  // The label and value were drawn without ImGui items, so the cursor goes back to the row's top.
  // The Dummy then advances the layout by exactly one row of full width.
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ImGui::Dummy(ImVec2(right - left, height));
  return raised;
}

// The rows under the heading, a separator between two.
std::optional<Intent> draw_rows(const AppState& state, bool compact, float left, float right) {
  std::optional<Intent> raised;
  // The rows are rebuilt from the state on each frame.
  const std::vector<CardRow> rows = game_card_rows(state, compact);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      // The separator runs 4 above the next row.
      const float y = ImGui::GetCursorScreenPos().y - 4;
      // The separator is a 1-pixel line in the line colour at alpha 153.
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left, y), ImVec2(right, y + 1), c::line.with_alpha(153).u32());
    }
    // A per-row ID scope keeps the widget ids inside each row apart.
    ImGui::PushID(static_cast<int>(i));
    if (auto action = draw_row(rows[i], compact, left, right)) raised = std::move(action);
    ImGui::PopID();
  }
  return raised;
}

// The folder field and "Browse…" at the end of its line; whether "Browse…"
// was clicked.
bool draw_folder_field(AppState& state, float left, float right) {
  // The visible label follows the language, while the "##parcourir" suffix keeps the widget id the
  // same in both languages.
  const std::string browse_label = commun::pick("Parcourir…", "Browse…");
  theme::ButtonParams browse;
  const std::string browse_id = browse_label + "##parcourir";
  browse.label = browse_id;
  browse.font_size = browse_font;
  browse.height = button_height;
  browse.style = theme::ButtonStyle::secondary;
  // The button's width comes from its text measured in the button's own font: Bebas at browse_font
  // with its letter spacing.
  const float browse_width = theme::button_width(
      browse,
      theme::measure_text(browse_label, {theme::Family::bebas, browse_font, theme::button_letter_spacing(browse_font), 0})
          .x);
  // The field leaves 112 for the button, or more when the button needs it.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The field width is the smaller of two limits. In a 400-wide card with an 8 spacing, a 90-wide
  // button gives min(288, 302) = 288. A 120-wide button gives min(288, 272) = 272.
  const float field_width = std::min(right - left - field_reserve, right - left - browse_width - spacing);

  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 7));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, c::field.vec4());
  // The field is never narrower than 40, even in a very narrow card.
  ImGui::SetNextItemWidth(std::max(field_width, 40.0f));
  const float row_top = ImGui::GetCursorScreenPos().y;
  const ImGuiID folder_id = ImGui::GetID("##champ-dossier");
  if (theme::a11y::recording()) {
    // A value set through accessibility goes into the string before InputText, so this frame
    // already shows it. The focus request also comes first, because SetKeyboardFocusHere targets
    // the next item.
    if (auto typed = theme::a11y::take_value(folder_id)) state.folder_display_text = *typed;
    if (theme::a11y::take_focus(folder_id)) ImGui::SetKeyboardFocusHere();
  }
  // ImGui edits the string's own storage in place. grow_string resizes the string whenever ImGui
  // reports a resize, so folder_display_text stays in step with what is typed.
  ImGui::InputText("##champ-dossier", state.folder_display_text.data(), state.folder_display_text.capacity() + 1,
                   ImGuiInputTextFlags_CallbackResize, grow_string, &state.folder_display_text);
  // The field's rectangle is read right after InputText, while it is still the last item.
  const ImRect field(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  landmarks::note("champ-dossier", field.Min, field.Max, state.folder_display_text);
  if (theme::a11y::recording()) {
    namespace st = accessibilite;
    const std::string name = commun::pick("Dossier d'installation", "Installation folder");
    theme::a11y::Item item;
    item.role = theme::a11y::Role::text_field;
    item.name = name;
    item.states = st::enabled;
    item.value = state.folder_display_text;
    item.actions = st::set_value | st::take_focus;
    item.rect = field;
    item.toolkit_id = folder_id;
    item.id = "champ-dossier";
    theme::a11y::add(item);
  }
  ImGui::SameLine();
  // The button is right-aligned and centred on the field's height. For a field 31 high, (31 − 34)
  // / 2 = −1.5, so the button starts 1.5 above the field.
  ImGui::SetCursorScreenPos(ImVec2(right - browse_width, row_top + (field.GetHeight() - button_height) / 2));
  const theme::ButtonResponse picked = theme::themed_button(browse);
  landmarks::note("bouton-parcourir", picked.rect.Min, picked.rect.Max, commun::fill("actif {}", browse_label));
  theme::a11y::name_last("bouton-parcourir");
  text_landmarks::note("carte-jeu", "bouton-parcourir", picked.rect.Min, picked.rect.Max);
  text_landmarks::note("carte-jeu", "champ-dossier", field.Min, field.Max);
  // The cursor moves below whichever is taller, the field or the button. The empty Dummy commits
  // that position, so the next item starts there.
  ImGui::SetCursorScreenPos(ImVec2(left, std::max(field.Max.y, picked.rect.Max.y)));
  ImGui::Dummy(ImVec2(0, 0));
  // Only the click is reported; draw_folder_section turns it into ChooseFolder.
  return picked.clicked;
}

// Measured off the window thread when the text changes (follow_frame,
// actions.hpp); the last answer shows.
void draw_free_space(const AppState& state, float left, float right) {
  // Nothing is drawn, and no space is taken, until an answer holds a byte count.
  if (const auto& answer = state.free_space.last; answer && answer->bytes) {
    const theme::TextStyle free_style{theme::Family::proportional, free_space_size, 0, 0};
    // fill_pair fills the size into both languages, and pick keeps the current one.
    const std::string free_text =
        commun::pick(commun::fill_pair("Place libre sur ce disque : {}", "Free space on this disk: {}",
                                       byte_size(*answer->bytes, commun::current_language())));
    const ImRect line = theme::text_paragraph(free_text, free_style, c::note, std::nullopt, right - left);
    landmarks::note("place-libre", line.Min, line.Max, free_text);
    theme::a11y::text("place-libre", free_text, line);
    text_landmarks::note("carte-jeu", "place-libre", line.Min, line.Max);
  }
}

// Before the first installation: where the game goes, and the space there.
std::optional<Intent> draw_folder_section(AppState& state, bool compact, float left, float right) {
  std::optional<Intent> raised;
  // The gap above the folder heading is 4 when compact and 8 + 4 = 12 otherwise.
  gap_after_last_item(compact ? row_gap(compact) : row_gap(compact) + 4);
  const theme::TextStyle folder_label{theme::Family::proportional, folder_label_size, 0, 0};
  const ImRect heading =
      theme::text_line(commun::pick("Dossier d'installation", "Installation folder"), folder_label, c::secondary);
  text_landmarks::note("carte-jeu", "dossier-installation", heading.Min, heading.Max);
  // A click on Browse becomes the section's only intent.
  if (draw_folder_field(state, left, right)) raised = intent::ChooseFolder{};
  draw_free_space(state, left, right);
  return raised;
}

void draw_error_notice(const std::string& error, float left, float right) {
  const theme::TextStyle error_style{theme::Family::proportional, error_size, 0, 0};
  // The error is wrapped to the card's full width.
  const ImRect notice = theme::text_paragraph(error, error_style, c::error_text, std::nullopt, right - left);
  landmarks::note("erreur-carte", notice.Min, notice.Max, error);
  theme::a11y::text("erreur-carte", error, notice);
  text_landmarks::note("carte-jeu", "erreur", notice.Min, notice.Max);
}

// The buttons: left to right, the second on the next line when the card is
// too narrow for both.
std::optional<Intent> draw_buttons(const AppState& state, bool compact, float right) {
  std::optional<Intent> raised;
  // The buttons sit 12 below the last item, or 8 when compact.
  gap_after_last_item(row_gap(compact) + 4);
  // While an update task runs, every button is drawn disabled and carries busy_text as its reason.
  const bool busy = update_task_running(state);
  const std::string busy_text = busy ? action_bar::busy_text() : std::string();
  // The "##" id is appended to the translated text, so the button's id does not change with the
  // language.
  auto button = [&](const std::string& text, const char* id, theme::ButtonStyle style) {
    const std::string label = text + id;
    theme::ButtonParams params;
    params.label = label;
    params.font_size = button_font;
    params.height = button_height;
    params.enabled = !busy;
    params.style = style;
    params.reason = busy_text;
    return theme::themed_button(params);
  };
  // This measures a button's width without drawing it, to decide whether the next button fits on
  // the same line.
  auto width_of = [](const std::string& text, theme::ButtonStyle style) {
    theme::ButtonParams params;
    params.style = style;
    params.font_size = button_font;
    return theme::button_width(
        params, theme::measure_text(text, {theme::Family::bebas, button_font, theme::button_letter_spacing(button_font), 0})
                    .x);
  };
  // A card button with its landmark (state and label) and its text's landmark.
  auto noted_button = [&](const std::string& text, const char* id, const char* landmark, theme::ButtonStyle style) {
    const theme::ButtonResponse response = button(text, id, style);
    landmarks::note(landmark, response.rect.Min, response.rect.Max,
                    commun::fill("{} {}", busy ? "inactif" : "actif", text));
    theme::a11y::name_last(landmark);
    text_landmarks::note("carte-jeu", landmark, response.rect.Min, response.rect.Max);
    return response;
  };
  const std::string check_text = commun::pick("Rechercher les mises à jour", "Check for updates");
  const theme::ButtonResponse check =
      noted_button(check_text, "##rechercher", "bouton-rechercher", theme::ButtonStyle::secondary);
  // A click counts only when no task is running, in addition to the button being disabled.
  if (check.clicked && !busy) raised = intent::CheckForUpdates{};
  // The move and verify buttons exist only once a version is installed.
  if (state.installed_version) {
    const std::string move_text = commun::pick("Changer de dossier", "Change folder");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The next button joins the check button's line only if its right end stays within right, with
    // 0.5 of slack for rounding. Otherwise it starts on the next line.
    if (check.rect.Max.x + spacing + width_of(move_text, theme::ButtonStyle::link) <= right + 0.5f) {
      ImGui::SameLine(0, spacing);
    }
    if (noted_button(move_text, "##changer-dossier", "bouton-changer-dossier", theme::ButtonStyle::link).clicked && !busy) {
      raised = intent::MoveInstallation{};
    }
    // Verify files has no SameLine, so it always starts its own line. If several buttons report a
    // click in the same frame, the last one assigned wins.
    if (noted_button(commun::pick("Vérifier les fichiers", "Verify files"), "##verifier-fichiers",
                     "bouton-verifier-fichiers", theme::ButtonStyle::link)
            .clicked &&
        !busy) {
      raised = intent::VerifyFiles{};
    }
  }
  return raised;
}

}  // namespace

// The card is drawn top to bottom: heading, rows, the folder section, the error, then the buttons.
// The vertical item spacing is row_gap throughout. Each part may raise an intent, and a later one
// replaces an earlier one, so at most one intent is returned per frame.
std::optional<Intent> draw_game_card(AppState& state, bool compact) {
  std::optional<Intent> raised;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, row_gap(compact)));
  const float left = ImGui::GetCursorScreenPos().x;
  // The card is at least 1 wide, even when no width is available.
  const float right = left + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 card_top = ImGui::GetCursorScreenPos();

  theme::section_heading(commun::pick("Jeu", "Game"));
  if (auto action = draw_rows(state, compact, left, right)) raised = std::move(action);
  if (folder_section_shown(state)) {
    if (auto action = draw_folder_section(state, compact, left, right)) raised = std::move(action);
  }
  if (state.notices.error) draw_error_notice(*state.notices.error, left, right);
  if (auto action = draw_buttons(state, compact, right)) raised = std::move(action);
  ImGui::PopStyleVar();

  const ImVec2 card_end(right, ImGui::GetCursorScreenPos().y);
  // The card's landmark covers everything drawn and is at least 1 high.
  landmarks::note("carte-jeu", card_top, ImVec2(right, std::max(card_end.y, card_top.y + 1)));
  return raised;
}

}  // namespace interface
