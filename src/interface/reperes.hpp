#pragma once
// Test-only landmarks: when the environment variable VMR_REPERES names a file
// at start, the launcher writes there, once each frame is on the screen, the rectangles of its
// named widgets (window coordinates) with a short state word, so that a test
// driving the real window can point at a widget without guessing its place.
// Without the variable every call here costs one test of a flag.
//
// One line per widget: "<name> <x0> <y0> <x1> <y1> <state>", where the state
// is free text up to the end of the line (for instance "actif", "inactif",
// or the drawn label). The file is replaced whole, never seen half-written.
#include <string_view>

#include <imgui.h>

namespace interface::landmarks {

bool enabled();

// Records `name` at `min`..`max` for the frame being drawn.
void note(std::string_view name, ImVec2 min, ImVec2 max, std::string_view state = {});
// Records the last item submitted to the toolkit.
void note_last_item(std::string_view name, std::string_view state = {});

// Writes the frame's landmarks if they changed since the last write, then
// starts a new frame's list.
void end_frame();

}  // namespace interface::landmarks
