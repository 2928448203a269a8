// The news column: the featured post, the "more news" row and up to three
// post cards.
#include <algorithm>

#include "actus/images.hpp"
#include "interface/colonne_actus_regles.hpp"
#include "interface/pages_site.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "interface/textes_exterieurs.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using commun::pick;

// The texture comes with its pixel size. A size of 0 means the size is unknown.
struct PictureRef {
  ImTextureID texture = nullptr;
  float width = 0;
  float height = 0;
};

// The post's own picture, or else the background picture.
PictureRef picture_for(const AppState& state, const actus::Article* post, bool* own) {
  *own = false;
  // The post's own texture is used when its id maps to a non-null one. Its size is read from
  // news_picture_sizes if present and left at 0 otherwise. The background is the fallback, and an
  // empty ref makes cover draw nothing.
  if (post != nullptr) {
    if (auto texture = state.news_textures.find(post->id); texture != state.news_textures.end() && texture->second) {
      PictureRef ref{reinterpret_cast<ImTextureID>(texture->second), 0, 0};
      if (auto size = state.news_picture_sizes.find(post->id); size != state.news_picture_sizes.end()) {
        ref.width = static_cast<float>(size->second.width);
        ref.height = static_cast<float>(size->second.height);
      }
      *own = true;
      return ref;
    }
  }
  if (state.background && state.background->texture) {
    return {state.background->texture, static_cast<float>(state.background->width),
            static_cast<float>(state.background->height)};
  }
  return {};
}

// The picture covering `rect` without distortion, its focus at (fx, fy).
void cover(ImDrawList* draw, const ImRect& rect, const PictureRef& picture, float fx, float fy, float radius,
           ImDrawFlags corners) {
  // With no texture, nothing is drawn and the frame's fill shows.
  if (!picture.texture) return;
  // A size that is not known is taken as the frame's own: no crop.
  const float width = picture.width > 0 ? picture.width : rect.GetWidth();
  const float height = picture.height > 0 ? picture.height : rect.GetHeight();
  // cover_crop chooses the texture coordinates so the picture fills the frame without stretching,
  // placed by the focus (fx, fy).
  const actus::CropRect crop = actus::cover_crop(width, height, rect.GetWidth(), rect.GetHeight(), fx, fy);
  theme::textured_rect(draw, rect.Min, rect.Max, radius, picture.texture, ImVec2(crop.x0, crop.y0),
                       ImVec2(crop.x1, crop.y1), corners);
}

// How far into the text area's bottom margin (44) the button may go when a
// long title pushes it down: it stays 12 inside the featured area.
constexpr float featured_bottom_slack = 44 - 12;

// The chip is Bebas 15 with 1.8 letter spacing.
const theme::TextStyle chip_style{theme::Family::bebas, 15, 1.8f, 0};

// The category chip; returns its size.
ImVec2 category_chip(ImDrawList* draw, ImVec2 pos, const actus::Article* post, const char* landmark) {
  // The site's category name, bounded before it is laid out.
  const std::string text = post != nullptr
                               ? panels::drawn_post_text(panels::bounded_text(post->categorie, panels::category_limit))
                               : std::string("Velmora Online");
  // The chip is patch blue when the post's estNote is set, light gold otherwise, including when
  // there is no post.
  const theme::Colour colour = post != nullptr && post->estNote ? c::patch_blue : c::gold_light;
  const ImVec2 size = theme::draw_text(draw, pos, text, chip_style, colour);
  landmarks::note(landmark, pos, ImVec2(pos.x + size.x, pos.y + size.y), text);
  return size;
}

void corner_marks(ImDrawList* draw, const ImRect& area) {
  const ImRect r(ImVec2(area.Min.x + 1, area.Min.y + 1), ImVec2(area.Max.x - 1, area.Max.y - 1));
  const ImU32 gold = c::gold.u32();
  const float l = 18;
  draw->AddLine(r.Min, ImVec2(r.Min.x + l, r.Min.y), gold, 2);
  draw->AddLine(r.Min, ImVec2(r.Min.x, r.Min.y + l), gold, 2);
  draw->AddLine(ImVec2(r.Max.x, r.Min.y), ImVec2(r.Max.x - l, r.Min.y), gold, 2);
  draw->AddLine(ImVec2(r.Max.x, r.Min.y), ImVec2(r.Max.x, r.Min.y + l), gold, 2);
  draw->AddLine(ImVec2(r.Min.x, r.Max.y), ImVec2(r.Min.x + l, r.Max.y), gold, 2);
  draw->AddLine(ImVec2(r.Min.x, r.Max.y), ImVec2(r.Min.x, r.Max.y - l), gold, 2);
  draw->AddLine(r.Max, ImVec2(r.Max.x - l, r.Max.y), gold, 2);
  draw->AddLine(r.Max, ImVec2(r.Max.x, r.Max.y - l), gold, 2);
}

// The layers are drawn in order: card fill, cropped picture, headline veil, border, corner marks.
// The text follows: chip and date, title, excerpt, then the button. Without a post, a welcome
// title, the welcome text and an "open the website" button take their place.
std::optional<Intent> featured(const AppState& state, const actus::Article* post, const ImRect& area) {
  std::optional<Intent> request;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const theme::GradientTextures gradients = theme::current_gradient_textures();
  draw->AddRectFilled(area.Min, area.Max, c::card.u32(), 12);
  bool own = false;
  // The picture's focus is 60% across and 35% down.
  cover(draw, area, picture_for(state, post, &own), 0.6f, 0.35f, 12, ImDrawFlags_RoundCornersAll);
  if (gradients.headline_veil) theme::textured_rect(draw, area.Min, area.Max, 12, gradients.headline_veil);
  draw->AddRect(ImVec2(area.Min.x + 0.5f, area.Min.y + 0.5f), ImVec2(area.Max.x - 0.5f, area.Max.y - 0.5f),
                c::line.u32(), 12, 0, 1);
  corner_marks(draw, area);

  const float height = area.GetHeight();
  const float left = area.Min.x + 32;
  // The text column is 58% of the area, capped at 520: an 800-wide area gives 464, and a 1000-wide
  // area gives 520.
  const float width = std::max(std::min(0.58f * area.GetWidth(), 520.0f), 1.0f);
  const float top = area.Min.y + panels::featured_text_top(height);
  // The text's height stops 44 above the area's bottom.
  const float text_height = area.Max.y - 44 - top;
  // The clip is 2 inside the area, so no text or button covers the border.
  ImGui::PushClipRect(ImVec2(area.Min.x + 2, area.Min.y + 2), ImVec2(area.Max.x - 2, area.Max.y - 2), true);

  float y = top;
  const ImVec2 chip = category_chip(draw, ImVec2(left, y), post, "categorie-une");
  float row_height = chip.y;
  if (post != nullptr) {
    // The date is drawn only when long_date gives one.
    if (std::string date = panels::long_date(post->date, commun::current_language()); !date.empty()) {
      const theme::TextStyle date_style{theme::Family::proportional, 14, 0, 0};
      const ImVec2 size = theme::measure_text("· " + date, date_style);
      // The date starts 6 after the chip and is centred on the chip's height.
      theme::draw_text(draw, ImVec2(left + chip.x + 6, y + (chip.y - size.y) / 2), "· " + date, date_style, c::note);
      row_height = std::max(row_height, size.y);
    }
  }
  // The title starts 10 below the taller of the chip and the date.
  y += row_height + 6 + 4;

  const float title_size = panels::featured_title_size(height);
  // The title's line height is 0.98 of its size: size 50 gives lines of 49.
  const theme::TextStyle title_style{theme::Family::bebas, title_size, 0, 0.98f * title_size};
  const std::string title =
      post != nullptr ? panels::drawn_post_text(post->titre) : pick("Bienvenue dans Velmora", "Welcome to Velmora");
  const theme::TextBlock title_block = theme::layout_text(
      title, title_style, width,
      panels::featured_title_lines(text_height + featured_bottom_slack, y - top, title_style.line_height));
  theme::draw_text(draw, ImVec2(left, y), title_block, title_style, c::text);
  theme::a11y::text("actu-une-titre", title,
                    ImRect(ImVec2(left, y), ImVec2(left + title_block.width, y + title_block.height)));
  y += title_block.height + 6 + 4;

  const std::string excerpt =
      post != nullptr ? panels::drawn_post_text(post->extrait) : pick(panels::welcome_text(state.news_state));
  // When no whole line fits below the title, the excerpt is left out.
  const int lines = panels::excerpt_lines(text_height, y - top);
  if (lines > 0 && !excerpt.empty()) {
    const theme::TextStyle excerpt_style{theme::Family::reading, 17, 0, 24};
    const theme::TextBlock block = theme::layout_text(excerpt, excerpt_style, width, lines);
    theme::draw_text(draw, ImVec2(left, y), block, excerpt_style, c::excerpt);
    landmarks::note("actu-une-extrait", ImVec2(left, y), ImVec2(left + block.width, y + block.height),
                  post != nullptr ? commun::fill("{} lignes", block.lines.size()) : excerpt);
    theme::a11y::text("actu-une-extrait", excerpt, ImRect(ImVec2(left, y), ImVec2(left + block.width, y + block.height)));
    y += block.height + 6;
  }
  y += 8;

  const std::string label = post != nullptr ? pick("Lire la suite##une", "Read more##une")
                                            : pick("Ouvrir le site##une", "Open the website##une");
  ImGui::SetCursorScreenPos(ImVec2(left, y));
  const theme::ButtonResponse button = theme::themed_button({.label = label,
                                                             .width = std::nullopt,
                                                             .font_size = 22,
                                                             .height = 46,
                                                             .enabled = true,
                                                             .link_icon = true,
                                                             .style = theme::ButtonStyle::secondary});
  // The button opens the post's link, or the site root when there is no post.
  const std::string target =
      post != nullptr ? post->lien : panels::site_page(site_root(state), panels::SitePage::root);
  landmarks::note("bouton-lire-la-suite", button.rect.Min, button.rect.Max, target);
  theme::a11y::name_last("bouton-lire-la-suite");
  theme::a11y::set_last_role(theme::a11y::Role::link);
  if (button.clicked) request = intent::OpenSitePage{target};
  // The clip is popped after the button, so the button is clipped too.
  ImGui::PopClipRect();
  // " [image]" marks a featured area showing the post's own picture.
  landmarks::note("actu-une", area.Min, area.Max, own ? title + " [image]" : title);
  return request;
}

// A hot zone over the whole card gives both the click and the hover. index counts from 0, and
// landmarks use index + 1.
std::optional<Intent> post_card(const AppState& state, const actus::Article& post, std::size_t index,
                                      const ImRect& rect) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const theme::GradientTextures gradients = theme::current_gradient_textures();
  const std::string id = commun::fill("##carte-{}", index);
  bool hovered = false;
  // The hot zone comes before any drawing, so this frame's hover already sets the tooltip and the
  // border colour.
  const bool clicked = hot_zone(id.c_str(), rect, &hovered);
  if (hovered) ImGui::SetTooltip("%s", pick("Lire sur le site", "Read on the website").c_str());
  if (theme::a11y::recording()) {
    theme::a11y::name_last(commun::fill("actu-carte-{}", index + 1), panels::drawn_post_text(post.titre));
    theme::a11y::set_last_role(theme::a11y::Role::link);
    theme::a11y::set_last_description(pick("Lire sur le site", "Read on the website"));
  }

  draw->AddRectFilled(rect.Min, rect.Max, c::card.u32(), 10);
  // The picture strip is the top 64 of the card, or the whole card if it is shorter.
  const ImRect strip(rect.Min, ImVec2(rect.Max.x, std::min(rect.Min.y + 64, rect.Max.y)));
  bool own = false;
  const PictureRef picture = picture_for(state, &post, &own);
  // An own picture is focused at (0.5, 0.3). The shared background uses a per-index horizontal
  // focus, so each card shows a different part of it.
  if (own) {
    cover(draw, strip, picture, 0.5f, 0.3f, 10, ImDrawFlags_RoundCornersTop);
  } else {
    cover(draw, strip, picture, panels::card_background_focus_x(index), 0.4f, 10, ImDrawFlags_RoundCornersTop);
  }
  if (gradients.bottom_fade) {
    theme::textured_rect(draw, strip.Min, strip.Max, 10, gradients.bottom_fade, ImVec2(0, 0), ImVec2(1, 1),
                         ImDrawFlags_RoundCornersTop);
  }
  draw->AddRect(ImVec2(rect.Min.x + 0.5f, rect.Min.y + 0.5f), ImVec2(rect.Max.x - 0.5f, rect.Max.y - 0.5f),
                (hovered ? c::gold_dark : c::line).u32(), 10, 0, 1);

  // The content keeps 14 on each side, starts 2 below the strip and stops 10 above the bottom.
  const ImRect content(ImVec2(rect.Min.x + 14, strip.Max.y + 2), ImVec2(rect.Max.x - 14, rect.Max.y - 10));
  // This clip is on the draw list only, 1 inside the card, and is popped before the landmark is
  // noted.
  draw->PushClipRect(ImVec2(rect.Min.x + 1, rect.Min.y + 1), ImVec2(rect.Max.x - 1, rect.Max.y - 1), true);
  const std::string chip_landmark = commun::fill("categorie-carte-{}", index + 1);
  const ImVec2 chip = category_chip(draw, content.Min, &post, chip_landmark.c_str());
  // The title starts 4 below the chip. Its line count comes from card_title_lines for the height
  // left.
  const float used = chip.y + 4;
  const theme::TextStyle title_style{theme::Family::ui_bold, 16, 0, 20};
  const std::string title_text = panels::drawn_post_text(post.titre);
  const theme::TextBlock title = theme::layout_text(title_text, title_style, std::max(content.GetWidth(), 1.0f),
                                                    panels::card_title_lines(content.GetHeight(), used));
  theme::draw_text(draw, ImVec2(content.Min.x, content.Min.y + used), title, title_style, c::text);
  if (std::string date = panels::short_date(post.date, commun::current_language()); !date.empty()) {
    const theme::TextStyle date_style{theme::Family::proportional, 14, 0, 0};
    // The date sits at the card's bottom-left, 12 + 14 = 26 above the bottom edge.
    theme::draw_text(draw, ImVec2(rect.Min.x + 14, rect.Max.y - 12 - 14), date, date_style, c::note);
  }
  draw->PopClipRect();
  landmarks::note(commun::fill("actu-carte-{}", index + 1), rect.Min, rect.Max,
                own ? post.titre + " [image]" : post.titre);
  if (clicked) return intent::OpenSitePage{post.lien};
  return std::nullopt;
}

}  // namespace

// The first shown post is featured, or the welcome when there are none. The "more news" row
// follows, then up to three cards for the next posts. Heights come from the area's height. When
// several parts raise an intent, the last one is returned.
std::optional<Intent> news_column(const AppState& state, const ImRect& area) {
  std::optional<Intent> request;
  const std::vector<const actus::Article*> shown = panels::shown_posts(state.news, state.news_tab);
  const panels::NewsHeights heights = panels::news_heights(area.GetHeight());
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();

  const ImRect featured_area(origin, ImVec2(origin.x + width, origin.y + heights.featured));
  if (auto asked = featured(state, shown.empty() ? nullptr : shown.front(), featured_area)) request = asked;

  // The "more news" row.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The "more news" row starts 14 below the featured area.
  float y = featured_area.Max.y + 14;
  const theme::TextStyle heading_style{theme::Family::bebas, 26, 0.52f, 0};
  const ImVec2 heading = theme::draw_text(draw, ImVec2(origin.x, y), pick("AUTRES NOUVEAUTÉS", "MORE NEWS"),
                                          heading_style, c::text);
  const std::string all_label = pick("Tout voir sur le site##tout", "See all on the website##tout");
  const theme::TextStyle link_style{theme::Family::proportional, 15, 0, 0};
  const float link_width = theme::measure_text(pick("Tout voir sur le site", "See all on the website"), link_style).x +
                           6 + 0.8f * 15;
  const float row_right = origin.x + width;
  float row_bottom = y + heading.y;
  // The offline note shows only when loading failed but earlier news is still held.
  if (state.news_state == NewsState::failed && !state.news.empty()) {
    const theme::TextStyle offline_style{theme::Family::proportional, 13, 0, 0};
    const std::string offline = pick("Hors ligne : dernières nouvelles connues", "Offline: latest known news");
    const ImVec2 size = theme::measure_text(offline, offline_style);
    ImVec2 at(origin.x + heading.x + 12, y + (heading.y - size.y) / 2);
    // Under the heading when the row has no room for it.
    if (at.x + size.x + 12 > row_right - link_width) {
      at = ImVec2(origin.x, y + heading.y + 2);
      row_bottom = at.y + size.y;
    }
    theme::draw_text(draw, at, offline, offline_style, c::note);
    landmarks::note("hors-ligne", at, ImVec2(at.x + size.x, at.y + size.y), offline);
    theme::a11y::text("hors-ligne", offline, ImRect(at, ImVec2(at.x + size.x, at.y + size.y)));
  }
  ImGui::SetCursorScreenPos(ImVec2(row_right - link_width, y + (heading.y - 15) / 2));
  if (theme::external_link(all_label, 15)) {
    // "See all" opens the patch notes page under the site root.
    request = intent::OpenSitePage{panels::site_page(site_root(state), panels::SitePage::patch_notes)};
  }
  landmarks::note_last_item("lien-tout-voir");
  theme::a11y::name_last("lien-tout-voir");
  y = row_bottom + 6;

  float bottom = y;
  if (shown.size() > 1) {
    // Three cards share the width with two gaps of 16: a 900 width gives (900 − 32) / 3 ≈ 289.3.
    const float card_width = (width - 32) / 3;
    // At most three cards are drawn. With two shown posts, count is 1 and a single card sits at
    // the left.
    const std::size_t count = std::min<std::size_t>(shown.size() - 1, 3);
    for (std::size_t i = 0; i < count; ++i) {
      const float x = origin.x + static_cast<float>(i) * (card_width + 16);
      const ImRect rect(ImVec2(x, y), ImVec2(x + card_width, y + heights.card));
      // shown[i + 1] skips the featured post.
      if (auto asked = post_card(state, *shown[i + 1], i, rect)) request = asked;
    }
    bottom = y + heights.card;
  } else {
    ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
    const ImRect used = theme::text_paragraph(pick("Retrouvez toutes les notes de mise à jour et les actualités sur le "
                                                   "site du jeu.",
                                                   "Find all patch notes and news on the game's website."),
                                              {theme::Family::proportional, 15, 0, 0}, c::note, std::nullopt, width);
    landmarks::note("actus-aucune-carte", used.Min, used.Max);
    bottom = used.Max.y;
  }
  // The column's content, for its scrolling.
  ImGui::SetCursorScreenPos(origin);
  // The Dummy spans from the column's origin to its lowest content, so the scrolling region knows
  // the full height.
  ImGui::Dummy(ImVec2(width, bottom - origin.y));
  return request;
}

}  // namespace interface
