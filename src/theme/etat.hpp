#pragma once
// What the theme keeps per GUI context (internal to the module): the baked
// fonts, the caller's data store and repaint handle. It hangs off the ImGui
// context itself, through a context hook that also frees it when the context
// is destroyed, so drawing code finds it from the current context alone.
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "commun/repeindre.hpp"
#include "theme/polices.hpp"
#include "theme/textures.hpp"
#include "theme/widgets.hpp"

namespace theme::detail {

using theme::BakedFont;

// A card being drawn: its frame is painted behind the content at its end.
struct CardFrame {
  ImDrawListSplitter splitter;
  ImDrawList* draw_list = nullptr;
  ImVec2 start;
  float width = 0;
  ImVec2 margins;
  CardLook look;
  float saved_work_max_x = 0;
  float saved_content_max_x = 0;
};

struct ThemeState {
  DataStore* store = nullptr;
  commun::RepaintHandle repaint;
  std::vector<std::string> registered;
  std::list<std::vector<unsigned char>> font_data;  // system fonts the atlas reads
  std::vector<BakedFont> fonts[6];  // by Family, ascending sizes
  float scale = 1;                  // pixels per point the fonts were baked for
  std::vector<std::unique_ptr<CardFrame>> cards;  // open cards, innermost last
};

// The state of the current context, or null.
ThemeState* current_state();
// The state of the current context, created on first use.
ThemeState& attach_state();

}  // namespace theme::detail
