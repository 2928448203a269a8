/*
 * Draws the launcher banner row: an icon, the launcher offer line and the notice text stacked, and
 * on the right either the update button or a busy text with a spinner while the self-update runs.
 * The right-hand area is measured first so the texts wrap in the width it leaves. The row's height
 * is the largest of the minimum row height, the icon, the stacked texts and the right item, and
 * each part is centred vertically in it. Each drawn part is noted as a landmark and given to the
 * accessibility tree. The cursor then goes back to the row's start and a dummy reserves the whole
 * row, so the caller's layout continues below it.
 */
#include "interface/bandeau_launcher.hpp"

#include <algorithm>
#include <string>

#include "commun/langue.hpp"
#include "interface/cadre_regles.hpp"
#include "interface/reperes.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using namespace frame_layout;

// Text sizes and heights of the banner's own items; the icon size, item gap and message size come
// from frame_layout.
constexpr float offer_size = 15;
constexpr float button_font = 18;
constexpr float button_height = 34;
constexpr float busy_size = 14;
constexpr float spinner_size = 16;
constexpr float right_gap = 16;  // between the texts and the button area

// A mandatory offer says that updating is needed to play; otherwise it only says a version is
// available.
std::string offer_line(const maj::InfoLauncher& offer, bool mandatory) {
  if (mandatory) {
    return commun::pick(commun::fill_pair("Nouvelle version du launcher ({}) : mise à jour obligatoire pour jouer.",
                                          "New launcher version ({}): update required to play.", offer.version));
  }
  return commun::pick(commun::fill_pair("Nouvelle version du launcher disponible : {}.",
                                        "New launcher version available: {}.", offer.version));
}

}  // namespace

// Returns true only when an offer shows, no self-update runs and the button reports a click this
// frame.
bool draw_launcher_banner(const AppState& state) {
  const bool mandatory = launcher_banner_mandatory(state);
  const theme::Colour colour = launcher_banner_text_colour(mandatory);
  const bool offered = state.launcher_update.has_value();
  const bool updating = state.self_update.running();

  // At least 1 wide, so the text widths derived from it stay positive in a very narrow window.
  const float row_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();

  // The right-hand area first: the texts wrap in what it leaves.
  const std::string label = commun::pick("Mettre à jour le launcher", "Update the launcher");
  const std::string busy = commun::pick("Mise à jour du launcher…", "Updating the launcher…");
  const theme::TextStyle busy_style{theme::Family::proportional, busy_size, 0, 0};
  theme::ButtonParams button;
  button.label = label;
  button.font_size = button_font;
  button.height = button_height;
  button.style = theme::ButtonStyle::secondary;
  // While update_events runs the button is disabled and carries the wait text as its reason.
  button.enabled = !state.update_events.running();
  const std::string wait = commun::pick("Patientez : opération en cours", "Please wait: operation in progress");
  if (!button.enabled) button.reason = wait;
  // Stays 0 without an offer, so the texts then take the whole row.
  float right_width = 0;
  if (offered) {
    if (updating) {
      // The busy area holds the text, a gap and the spinner side by side.
      right_width = theme::measure_text(busy, busy_style).x + banner_item_gap + spinner_size;
    } else {
      const theme::TextStyle label_style{theme::Family::bebas, button_font, theme::button_letter_spacing(button_font), 0};
      // The label is measured in the button's own font and letter spacing before the button width
      // is derived from it.
      right_width = theme::button_width(button, theme::measure_text(label, label_style).x);
    }
  }

  const float text_x = banner_icon_size + banner_item_gap;
  // With, for example, 30 for icon and gap, 180 for the right area and 16 for right_gap, a
  // 600-wide row leaves 374 for the texts.
  const float text_width = std::max(row_width - text_x - (offered ? right_width + right_gap : 0), 1.0f);
  const theme::TextStyle offer_style{theme::Family::proportional, offer_size, 0, 0};
  const theme::TextStyle text_style{theme::Family::proportional, banner_message_size, 0, 0};
  std::optional<theme::TextBlock> offer_block;
  std::optional<theme::TextBlock> text_block;
  if (offered) offer_block = theme::layout_text(offer_line(*state.launcher_update, mandatory), offer_style, text_width);
  if (state.notices.launcher_banner) {
    text_block = theme::layout_text(*state.notices.launcher_banner, text_style, text_width);
  }
  // The 2 between the blocks counts only when both show, matching the step taken after the offer
  // block.
  const float texts_height = (offer_block ? offer_block->height : 0) + (text_block ? text_block->height : 0) +
                             (offer_block && text_block ? 2 : 0);
  float height = std::max({banner_row_min_height, banner_icon_size, texts_height});
  // The right item can set the height: the spinner while updating, the button otherwise.
  if (offered) height = std::max(height, updating ? spinner_size : button_height);

  const float icon_y = pos.y + (height - banner_icon_size) / 2;
  // A mandatory offer shows a warning icon in the text colour; otherwise a download icon in gold.
  if (mandatory) {
    theme::draw_icon(draw, theme::Icon::warning, ImVec2(pos.x, icon_y), banner_icon_size, colour);
  } else {
    theme::draw_icon(draw, theme::Icon::download, ImVec2(pos.x, icon_y), banner_icon_size, c::gold_light);
  }
  // Both blocks are centred together as one stack.
  float y = pos.y + (height - texts_height) / 2;
  if (offer_block) {
    theme::draw_text(draw, ImVec2(pos.x + text_x, y), *offer_block, offer_style, colour);
    landmarks::note("offre-launcher", ImVec2(pos.x + text_x, y),
                  ImVec2(pos.x + text_x + offer_block->width, y + offer_block->height), state.launcher_update->version);
    // The offer line is rebuilt for the reader only while the tree is being recorded.
    if (theme::a11y::recording())
      theme::a11y::text("offre-launcher", offer_line(*state.launcher_update, mandatory),
                      ImRect(ImVec2(pos.x + text_x, y), ImVec2(pos.x + text_x + offer_block->width, y + offer_block->height)));
    y += offer_block->height + 2;
  }
  if (text_block) {
    theme::draw_text(draw, ImVec2(pos.x + text_x, y), *text_block, text_style, colour);
    landmarks::note("texte-bandeau-launcher", ImVec2(pos.x + text_x, y),
                  ImVec2(pos.x + text_x + text_block->width, y + text_block->height), *state.notices.launcher_banner);
    theme::a11y::text("texte-bandeau-launcher", *state.notices.launcher_banner,
                      ImRect(ImVec2(pos.x + text_x, y), ImVec2(pos.x + text_x + text_block->width, y + text_block->height)));
  }

  bool clicked = false;
  if (offered) {
    // The right item sits flush with the row's right edge, right_width wide.
    const float right_x = pos.x + row_width - right_width;
    if (updating) {
      const ImVec2 busy_size_px = theme::measure_text(busy, busy_style);
      const theme::TextBlock busy_block = theme::layout_text(busy, busy_style);
      // The busy text is centred by its measured height, and the spinner follows it after the item
      // gap.
      theme::draw_text(draw, ImVec2(right_x, pos.y + (height - busy_size_px.y) / 2), busy_block, busy_style, colour);
      landmarks::note("maj-launcher-en-cours", ImVec2(right_x, pos.y), ImVec2(right_x + right_width, pos.y + height));
      theme::a11y::text("maj-launcher-en-cours", busy, ImRect(ImVec2(right_x, pos.y), ImVec2(right_x + right_width, pos.y + height)));
      ImGui::SetCursorScreenPos(
          ImVec2(right_x + busy_size_px.x + banner_item_gap, pos.y + (height - spinner_size) / 2));
      theme::spinner(spinner_size, colour);
    } else {
      ImGui::SetCursorScreenPos(ImVec2(right_x, pos.y + (height - button_height) / 2));
      const theme::ButtonResponse response = theme::themed_button(button);
      clicked = response.clicked;
      // The landmark records whether the button was enabled.
      landmarks::note("bouton-maj-launcher", response.rect.Min, response.rect.Max, button.enabled ? "actif" : "inactif");
      theme::a11y::name_last("bouton-maj-launcher");
    }
  }
  // Back to the row's start so the dummy covers exactly the row just drawn by hand.
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(ImVec2(row_width, height));
  return clicked;
}

}  // namespace interface
