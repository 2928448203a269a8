#include "theme/champ_texte.hpp"

#include <algorithm>
#include <vector>

#include "theme/accessibilite.hpp"
#include "theme/polices.hpp"

namespace theme {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continuation(c); }));
}

// After each edit: the characters over the limit are the ones just put in,
// before the cursor, so those go (a paste keeps its beginning).
int keep_within_limit(ImGuiInputTextCallbackData* data) {
  const auto limit = *static_cast<const std::size_t*>(data->UserData);
  std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  std::size_t excess = count(text);
  if (excess <= limit) return 0;
  excess -= limit;
  auto end = static_cast<std::size_t>(std::clamp(data->CursorPos, 0, data->BufTextLen));
  std::size_t start = end;
  while (excess > 0 && start > 0) {
    --start;
    while (start > 0 && continuation(text[start])) --start;
    --excess;
  }
  data->DeleteChars(static_cast<int>(start), static_cast<int>(end - start));
  if (excess > 0) {  // the cursor was too near the start: cut the end instead
    std::string_view rest(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    std::string kept = limit_characters(rest, limit);
    data->DeleteChars(static_cast<int>(kept.size()), data->BufTextLen - static_cast<int>(kept.size()));
  }
  return 0;
}

}  // namespace

std::string limit_characters(std::string_view text, std::size_t max_characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    if (seen == max_characters) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

TextFieldResponse text_field(const TextFieldParams& params, std::string& text) {
  TextFieldResponse response;
  // Room for the limit in the longest UTF-8 form, and the terminator.
  std::vector<char> buffer(params.max_characters * 4 + 1, '\0');
  const std::string shown = limit_characters(text, params.max_characters);
  std::copy(shown.begin(), shown.end(), buffer.begin());
  if (shown.size() != text.size()) {
    text = shown;
    response.changed = true;
  }

  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
  if (params.masked) flags |= ImGuiInputTextFlags_Password;
  ImGui::PushFont(font(Family::proportional, params.font_size));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, params.padding);
  ImGui::SetNextItemWidth(-FLT_MIN);
  std::size_t limit = params.max_characters;
  const std::string id(params.id);
  const ImGuiID toolkit_id = ImGui::GetID(id.c_str());
  const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  if (a11y::recording() && enabled) {
    // A reader's text comes in as typing would: within the limit.
    if (auto typed = a11y::take_value(toolkit_id)) {
      text = limit_characters(*typed, params.max_characters);
      std::fill(buffer.begin(), buffer.end(), '\0');
      std::copy(text.begin(), text.end(), buffer.begin());
      response.changed = true;
    }
    if (a11y::take_focus(toolkit_id)) ImGui::SetKeyboardFocusHere();
  }
  if (ImGui::InputText(id.c_str(), buffer.data(), buffer.size(), flags, keep_within_limit, &limit)) {
    text.assign(buffer.data());
    response.changed = true;
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  response.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (a11y::recording()) {
    namespace st = accessibilite;
    // The panel names it after its label; a password never leaves as a value.
    a11y::Item item;
    item.role = params.masked ? a11y::Role::password_field : a11y::Role::text_field;
    item.states = static_cast<std::uint16_t>((enabled ? st::enabled : 0) | (params.masked ? st::password : 0));
    item.value = params.masked ? std::nullopt : std::optional<std::string>(text);
    item.actions = static_cast<std::uint8_t>(enabled ? st::set_value | st::take_focus : 0);
    item.rect = response.rect;
    item.toolkit_id = toolkit_id;
    a11y::add(item);
  }
  response.submitted = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  // A password leaves no copy behind in this frame's buffer.
  volatile char* bytes = buffer.data();
  for (std::size_t i = 0; i < buffer.size(); ++i) bytes[i] = '\0';
  return response;
}

}  // namespace theme
