// The sign-in card of the right column, shown while nobody is signed in.
#include <algorithm>

#include "actus/nettoyage.hpp"
#include "interface/barre_action_regles.hpp"
#include "interface/pages_site.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "interface/textes_exterieurs.hpp"
#include "theme/accessibilite.hpp"
#include "theme/champ_texte.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using commun::pick;

// These are the length limits handed to the pseudo and password fields.
constexpr std::size_t pseudo_limit = 40;
constexpr std::size_t password_limit = 200;
// This is the vertical item spacing inside the fields block.
constexpr float block_spacing = 4;

// A gap of `height` between two items, the item spacing included.
void gap(float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The item spacing the next item adds anyway is subtracted first. For example, gap(6) with the
  // block's spacing of 4 moves the cursor down 2 more.
  window->DC.CursorPos.y += height - ImGui::GetStyle().ItemSpacing.y;
}

void field_error(const compte::AccountFields& account, compte::FormField field, const char* landmark) {
  // Only the error tied to this field is shown here; form-wide errors are drawn under the button.
  if (!account.error || account.error->field != field) return;
  theme::text_paragraph(account.error->text, {theme::Family::proportional, 13, 0, 0}, c::error_text);
  landmarks::note_last_item(landmark, account.error->text);
  theme::a11y::text(landmark, account.error->text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void stay_signed_in_box(compte::AccountFields& account, float label_size) {
  ImGui::PushFont(theme::font(theme::Family::proportional, label_size));
  ImGui::PushStyleColor(ImGuiCol_Text, c::text.vec4());
  // A Tab stop like the other widgets; Space or Enter ticks it.
  ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
  const std::string label = pick("Rester connecté", "Stay signed in");
  // The ##rester suffix keeps the same widget id in both languages.
  ImGui::Checkbox((label + "##rester").c_str(), &account.stay_signed_in);
  ImGui::PopItemFlag();
  const ImGuiID id = ImGui::GetItemID();
  // A keyboard entry on the focused box also flips the value.
  if (theme::keyboard_focus(id).entered) account.stay_signed_in = !account.stay_signed_in;
  if (theme::a11y::recording()) {
    namespace st = accessibilite;
    // An invoke from the accessibility reader flips the box like a click, and a focus request
    // moves the focus to it.
    if (theme::a11y::take_invoke(id)) account.stay_signed_in = !account.stay_signed_in;
    if (theme::a11y::take_focus(id)) theme::a11y::focus_item(id);
    // The box is disabled while a sign-in runs, through the BeginDisabled around the form, and the
    // reader is then offered no actions.
    const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    theme::a11y::Item item;
    item.role = theme::a11y::Role::check_box;
    item.name = label;
    item.states = static_cast<std::uint16_t>((enabled ? st::enabled : 0) | st::checkable | (account.stay_signed_in ? st::checked : 0));
    item.actions = static_cast<std::uint8_t>(enabled ? st::invoke | st::take_focus : 0);
    item.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    item.toolkit_id = id;
    item.id = "case-rester-connecte";
    theme::a11y::add(item);
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
  landmarks::note_last_item("case-rester-connecte", account.stay_signed_in ? "coche" : "decoche");
}

// The gold- or blue-bordered box that says why the account cannot sign in.
bool account_state_box(net::AccountState account_state) {
  // A waiting-list account gets the gold border and a My account link; any other state gets the
  // plain frame border and no link.
  const bool waiting = account_state == net::AccountState::waiting_list;
  const theme::TextStyle style{theme::Family::proportional, 14, 0, 0};
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const theme::TextBlock block =
      theme::layout_text(pick(net::account_state_text(account_state)), style, std::max(width - 20, 1.0f));
  const float link_height = waiting ? 4 + 14 : 0;
  // The height is 8 of padding, the text, 4 + 14 for the link row when waiting, and 8 more of
  // padding.
  const ImVec2 max(pos.x + width, pos.y + 8 + block.height + link_height + 8);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(pos, max, c::raised.u32(), 6);
  draw->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                (waiting ? c::gold_dark : c::frame_border).u32(), 6, 0, 1);
  theme::draw_text(draw, ImVec2(pos.x + 10, pos.y + 8), block, style, c::text);
  landmarks::note("boite-etat-compte", pos, max, waiting ? "attente" : "refuse");
  if (theme::a11y::recording()) theme::a11y::text("boite-etat-compte", pick(net::account_state_text(account_state)), ImRect(pos, max));

  bool open_account = false;
  if (waiting) {
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 10, pos.y + 8 + block.height + 4));
    open_account = theme::external_link(pick("Mon compte##etat", "My account##etat"), 14);
    landmarks::note_last_item("lien-mon-compte-etat");
    theme::a11y::name_last("lien-mon-compte-etat");
  }
  // The box was painted directly, so the cursor goes back to its top and a dummy of the box's size
  // reserves its space in the layout, over the link too.
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(ImVec2(width, max.y - pos.y));
  return open_account;
}

}  // namespace

std::optional<Intent> sign_in_card(AppState& state, bool compact) {
  compte::AccountFields& account = state.account;
  // While a sign-in runs, the fields are disabled and veiled, and presses do not request a new
  // one.
  const bool running = state.sign_in.running();
  bool requested = false;
  bool open_account = false;

  theme::text_line(pick("Connexion", "Sign in"), {theme::Family::bebas, 22, 1.76f, 0}, c::secondary);

  // The fields block, faded and inert while a sign-in runs.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, block_spacing));
  ImGui::BeginGroup();
  ImGui::BeginDisabled(running);
  const theme::TextStyle label{theme::Family::proportional, 14, 0, 0};
  const ImVec2 padding(10, compact ? 5 : 7);

  theme::text_line(pick("Pseudo", "Username"), label, c::secondary);
  theme::TextFieldResponse player_name =
      theme::text_field({"##pseudo", pseudo_limit, false, 16, padding}, account.pseudo_field);
  landmarks::note("champ-pseudo", player_name.rect.Min, player_name.rect.Max,
                std::string(running ? "inactif " : "actif ") + account.pseudo_field);
  if (theme::a11y::recording()) theme::a11y::name_last("champ-pseudo", pick("Pseudo", "Username"));
  field_error(account, compte::FormField::player_name, "erreur-pseudo");
  gap(compact ? 2 : 6);

  theme::text_line(pick("Mot de passe", "Password"), label, c::secondary);
  theme::TextFieldResponse password =
      theme::text_field({"##mot-de-passe", password_limit, true, 16, padding}, account.password_field);
  // Never the password itself: only whether the field holds one.
  landmarks::note("champ-mot-de-passe", password.rect.Min, password.rect.Max,
                std::string(running ? "inactif" : "actif") + (account.password_field.empty() ? " vide" : " rempli"));
  if (theme::a11y::recording()) theme::a11y::name_last("champ-mot-de-passe", pick("Mot de passe", "Password"));
  // Enter in the password field asks for a sign-in, just like the button.
  if (password.submitted) requested = true;
  field_error(account, compte::FormField::password, "erreur-mot-de-passe");
  gap(compact ? 2 : 6);

  // In compact mode the checkbox sits beside the button instead of here.
  if (!compact) {
    stay_signed_in_box(account, 15);
    gap(6);
  }

  const std::string button_label = pick("Se connecter##connexion", "Sign in##connexion");
  const theme::ButtonParams button{
      .label = button_label,
      .width = std::nullopt,
      .font_size = compact ? 20.0f : 22.0f,
      .height = compact ? 38.0f : 44.0f,
      .enabled = true,
      .link_icon = false,
      .style = action_bar::install_button_primary(state) ? theme::ButtonStyle::secondary : theme::ButtonStyle::primary,
  };
  const theme::ButtonResponse pressed = theme::themed_button(button);
  landmarks::note("bouton-connexion", pressed.rect.Min, pressed.rect.Max, running ? "inactif" : "actif");
  theme::a11y::name_last("bouton-connexion");
  if (running && theme::a11y::recording()) {
    theme::a11y::set_last_description(pick("Connexion en cours", "Signing in"));
  }
  if (pressed.clicked) requested = true;
  // Room for the spinner, drawn once the block is faded.
  const float spinner_size = 22;
  ImVec2 spinner_at;
  // The spinner's place is reserved beside the button now, while the group is open; the spinner
  // itself is drawn after the veil.
  if (running) {
    ImGui::SameLine();
    spinner_at = ImVec2(ImGui::GetCursorScreenPos().x, pressed.rect.Min.y + (button.height - spinner_size) / 2);
    ImGui::Dummy(ImVec2(spinner_size, button.height));
  }
  if (compact) {
    ImGui::SameLine(0, 6);
    // The checkbox is centred vertically on the button using the frame height.
    const float box_height = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, pressed.rect.Min.y + (button.height - box_height) / 2));
    stay_signed_in_box(account, 14);
  }
  ImGui::EndDisabled();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  if (running) {
    // The themed widgets paint their own colours: the block is faded by a
    // veil of the card's colour, the spinner stays bright over it.
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              c::card.with_alpha(150).u32());
    const ImVec2 after_block = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(spinner_at);
    theme::spinner(spinner_size, c::gold);
    landmarks::note_last_item("connexion-en-cours");
    // The cursor is restored after the spinner so that later items follow the group.
    ImGui::SetCursorScreenPos(after_block);
  }

  if (account.error && account.error->field == compte::FormField::form) {
    // The server's own text may be of any length: bounded before it is laid out.
    const std::string error = panels::bounded_text(account.error->text, panels::server_text_limit);
    theme::text_paragraph(error, {theme::Family::proportional, 14, 0, 0}, c::error_text);
    landmarks::note_last_item("erreur-formulaire", error);
    theme::a11y::text("erreur-formulaire", error, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  // Either the state box's link or the create-account link can ask to open the account page.
  if (account.account_state) open_account = account_state_box(*account.account_state) || open_account;
  if (account.notice) {
    theme::text_paragraph(*account.notice, {theme::Family::proportional, 13, 0, 0}, c::note);
    landmarks::note_last_item("avis-connexion", *account.notice);
    theme::a11y::text("avis-connexion", *account.notice, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  // Outside compact mode, the create-account line gets extra space above it.
  if (!compact) gap(ImGui::GetStyle().ItemSpacing.y + 4);

  theme::text_line(pick("Pas encore de compte ?", "No account yet?"), label, c::secondary);
  ImGui::SameLine();
  if (theme::external_link(pick("Créer un compte##creer", "Create an account##creer"), 14)) open_account = true;
  landmarks::note_last_item("lien-creer-compte");
  theme::a11y::name_last("lien-creer-compte");

  // Opening the account page wins over a sign-in request raised in the same frame.
  if (open_account) return intent::OpenSitePage{panels::site_page(site_root(state), panels::SitePage::account)};
  // A press while a sign-in runs does nothing (the form is inert then anyway).
  if (requested && !running) return intent::SignIn{};
  return std::nullopt;
}

// This is the base address of the news site, used as the root for site pages.
std::string site_root(const AppState& state) { return actus::news_site(state.addresses).base; }

}  // namespace interface
