#pragma once
// A one-line text field that holds at most a number of characters (not
// bytes), whatever reaches it: typing, pasting, or a text set beforehand.
#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace theme {

struct TextFieldParams {
  std::string_view id{};        // the toolkit's identifier ("##pseudo")
  std::size_t max_characters = 0;
  bool masked = false;          // a password: drawn as dots, no copy
  float font_size = 16;
  ImVec2 padding{10, 7};
};

struct TextFieldResponse {
  bool changed = false;
  bool submitted = false;  // the field lost the keyboard focus in a frame where Enter was pressed
  ImRect rect;
};

// As wide as the available width.
TextFieldResponse text_field(const TextFieldParams& params, std::string& text);

// The text cut to its first `max_characters` characters (invalid UTF-8 bytes
// count as one character each and are kept).
std::string limit_characters(std::string_view text, std::size_t max_characters);

}  // namespace theme
