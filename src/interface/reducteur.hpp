#pragma once
// The reducer: what each task's message does to the application state. It
// starts nothing and waits on nothing (no thread, no network): tests feed it
// messages directly. The news pictures become textures of the context.
#include "compte/session.hpp"
#include "fenetre/fenetre.hpp"
#include "interface/etat.hpp"

namespace interface {

void apply_message(AppState& state, maj::UpdateEvent event);
void apply_message(AppState& state, const compte::TokenCheckResult& result);
void apply_message(AppState& state, compte::SignInResult&& result);
// True when the new launcher is running: this process must end.
[[nodiscard]] bool apply_message(AppState& state, maj::SelfUpdateResult result);
void apply_message(AppState& state, maintenance::StatusEvent event);
void apply_message(AppState& state, FreeSpaceAnswer answer);
void apply_message(AppState& state, actus::NewsEvent event, fenetre::Context& context);

// Hands every task's waiting messages to `apply_message`, one task after the other
// in a fixed order. True when the self-update asks this process to end.
[[nodiscard]] bool drain_tasks(AppState& state, fenetre::Context& context);

// The free-space measure's answer, if it came.
void take_free_space(AppState& state);

}  // namespace interface
