/*
 * Keeps one ThemeState per ImGui context in the UserData of a shutdown hook tagged with
 * hook_owner. current_state finds it by scanning the context's hooks, attach_state creates and
 * registers it once, and the hook's callback deletes it when the context shuts down.
 */
#include "theme/etat.hpp"

#include <imgui_internal.h>

namespace theme::detail {

namespace {

constexpr ImGuiID hook_owner = 0x564D5254;  // "VMRT"

void free_state(ImGuiContext* /*context*/, ImGuiContextHook* hook) {
  // Clearing UserData leaves no dangling pointer behind in the hook.
  delete static_cast<ThemeState*>(hook->UserData);
  hook->UserData = nullptr;
}

}  // namespace

ThemeState* current_state() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return nullptr;
  for (const ImGuiContextHook& hook : context->Hooks) {
    if (hook.Owner == hook_owner && hook.Type == ImGuiContextHookType_Shutdown)
      return static_cast<ThemeState*>(hook.UserData);
  }
  return nullptr;
}

ThemeState& attach_state() {
  if (ThemeState* state = current_state()) return *state;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = hook_owner;
  hook.Callback = free_state;
  auto* state = new ThemeState();
  hook.UserData = state;
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
  return *state;
}

}  // namespace theme::detail
