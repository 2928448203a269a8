/*
 * Builds each frame's accessibility snapshot in one static Recorder while the widgets draw.
 * begin_frame resets the frame, places the window node at index 0, and turns each reader request
 * into a pending entry keyed by the toolkit id from the last snapshot. Widgets then add nodes,
 * open and close groups, and take their pending requests. end_frame marks the focused node,
 * rebuilds the automation-id map for the next frame's requests and drops requests nobody took;
 * stop forgets everything. The Recorder has no locking.
 */
#include "theme/accessibilite.hpp"

#include <algorithm>
#include <map>

#include "theme/widgets.hpp"

namespace theme::a11y {

namespace {

using accessibilite::Node;
using accessibilite::Request;
namespace st = accessibilite;

// A reader request resolved to a toolkit id. It waits for the widget with that id to take it
// during the current frame.
struct PendingRequest {
  ImGuiID toolkit_id;
  Request::Kind kind;
  std::string value;
};

// open and last hold indices into frame.nodes. last is the node pushed most recently, and 0 means
// only the window node, which the *_last setters never touch.
struct Recorder {
  bool on = false;
  accessibilite::Snapshot frame;
  std::vector<int> open;  // the groups being drawn
  int last = -1;
  // Rectangles are reported in framebuffer pixels. At scale 2, a widget 10 points from the
  // window's left edge is reported at x 20.
  ImVec2 scale{1, 1};
  ImRect window;
  // Automation id -> toolkit id, of the last snapshot: a request names what the reader saw.
  std::map<std::string, ImGuiID, std::less<>> last_ids;
  std::vector<PendingRequest> pending;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

// In window pixels, within the window: a scrolled-out widget sits at its edge.
st::Rect window_rect(const ImRect& rect) {
  const Recorder& r = recorder();
  auto clamp_x = [&](float x) { return std::clamp(x, r.window.Min.x, r.window.Max.x); };
  auto clamp_y = [&](float y) { return std::clamp(y, r.window.Min.y, r.window.Max.y); };
  // Each edge is clamped into the window, then made relative to its top-left and scaled. With the
  // window at x 100 and scale 1.5, an edge at 140 becomes 60 and one at 50 becomes 0.
  return {(clamp_x(rect.Min.x) - r.window.Min.x) * r.scale.x, (clamp_y(rect.Min.y) - r.window.Min.y) * r.scale.y,
          (clamp_x(rect.Max.x) - r.window.Min.x) * r.scale.x, (clamp_y(rect.Max.y) - r.window.Min.y) * r.scale.y};
}

// The node goes under the innermost open group, or under node 0 when none is open, and joins that
// parent's children list. This indexes nodes[parent], so begin_frame's root must already be there.
int push(Node node) {
  Recorder& r = recorder();
  const int parent = r.open.empty() ? 0 : r.open.back();
  node.parent = parent;
  const int index = static_cast<int>(r.frame.nodes.size());
  r.frame.nodes.push_back(std::move(node));
  r.frame.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
  r.last = index;
  return index;
}

// Removes the first pending request matching both id and kind, so each request reaches at most one
// take call. Id 0 never matches.
std::optional<PendingRequest> take(ImGuiID id, Request::Kind kind) {
  Recorder& r = recorder();
  if (!r.on || id == 0) return std::nullopt;
  for (auto it = r.pending.begin(); it != r.pending.end(); ++it) {
    if (it->toolkit_id == id && it->kind == kind) {
      PendingRequest taken = std::move(*it);
      r.pending.erase(it);
      return taken;
    }
  }
  return std::nullopt;
}

}  // namespace

bool recording() { return recorder().on; }

// Requests left over from the previous frame are discarded. A new request is dropped when its
// automation id was not in the last snapshot or that node had no toolkit id.
void begin_frame(std::string_view window_name, std::vector<Request> requests) {
  Recorder& r = recorder();
  r.on = true;
  r.frame = {};
  r.open.clear();
  r.pending.clear();
  for (Request& request : requests) {
    auto found = r.last_ids.find(request.id);
    if (found == r.last_ids.end() || found->second == 0) continue;  // gone, or nothing to press
    r.pending.push_back({found->second, request.kind, std::move(request.value)});
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  r.window = ImRect(viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
  r.scale = ImGui::GetIO().DisplayFramebufferScale;
  Node root;
  root.id = "fenetre";
  root.role = Role::window;
  root.name = std::string(window_name);
  root.states = st::enabled;
  root.rect = window_rect(r.window);
  r.frame.nodes.push_back(std::move(root));
  r.last = 0;
}

// Returns an empty snapshot when nothing is recorded. The focused node is the first in drawing
// order with the focused state. For a repeated automation id, emplace keeps the first node's
// toolkit id.
accessibilite::Snapshot end_frame() {
  Recorder& r = recorder();
  if (!r.on) return {};
  r.last_ids.clear();
  for (std::size_t i = 0; i < r.frame.nodes.size(); ++i) {
    const Node& node = r.frame.nodes[i];
    if (node.has(st::focused) && r.frame.focused < 0) r.frame.focused = static_cast<int>(i);
    r.last_ids.emplace(node.id, node.toolkit_id);
  }
  r.pending.clear();  // what no widget took named a control no longer drawn
  r.open.clear();
  // r.frame is moved out, and the next begin_frame rebuilds it.
  return std::move(r.frame);
}

void stop() {
  Recorder& r = recorder();
  r.on = false;
  r.frame = {};
  r.open.clear();
  r.pending.clear();
  r.last_ids.clear();
}

// Copies every view into owned strings, so the Item's text may be temporary.
void add(const Item& item) {
  Recorder& r = recorder();
  if (!r.on) return;
  Node node;
  node.id = std::string(item.id);
  node.role = item.role;
  node.name = std::string(item.name);
  node.description = std::string(item.description);
  node.states = item.states;
  node.value = item.value;
  node.percent = item.percent;
  node.actions = item.actions;
  node.rect = window_rect(item.rect);
  node.toolkit_id = item.toolkit_id;
  if (item.toolkit_id != 0) {
    const ImGuiContext& g = *GImGui;
    const bool field = item.role == Role::text_field || item.role == Role::password_field;
    // An item is focused when the toolkit's navigation cursor is on it with the highlight shown. A
    // text or password field also counts while it is being edited, since it then holds the active
    // id even after a mouse click.
    if ((g.NavId == item.toolkit_id && !g.NavDisableHighlight) || (field && g.ActiveId == item.toolkit_id)) {
      node.states |= st::focused;
    }
    // Only an enabled item with a toolkit id and at least one action is reported as focusable.
    if (node.has(st::enabled) && node.actions != 0) node.states |= st::focusable;
  }
  push(std::move(node));
}

void name_last(std::string_view id, std::string_view spoken_name) {
  Recorder& r = recorder();
  // last <= 0 also covers a frame in which no item has been pushed yet.
  if (!r.on || r.last <= 0) return;
  Node& node = r.frame.nodes[static_cast<std::size_t>(r.last)];
  if (!id.empty()) node.id = std::string(id);
  if (!spoken_name.empty()) node.name = std::string(spoken_name);
}

void set_last_role(Role role) {
  Recorder& r = recorder();
  if (!r.on || r.last <= 0) return;
  r.frame.nodes[static_cast<std::size_t>(r.last)].role = role;
}

void set_last_description(std::string_view description) {
  Recorder& r = recorder();
  if (!r.on || r.last <= 0) return;
  r.frame.nodes[static_cast<std::size_t>(r.last)].description = std::string(description);
}

void add_last_states(std::uint16_t states) {
  Recorder& r = recorder();
  if (!r.on || r.last <= 0) return;
  r.frame.nodes[static_cast<std::size_t>(r.last)].states |= states;
}

void text(std::string_view id, std::string_view shown, const ImRect& rect) {
  // Returns before building an Item, so nothing is copied when nobody listens.
  if (!recording()) return;
  Item item;
  item.role = Role::static_text;
  item.name = shown;
  item.rect = rect;
  item.id = id;
  add(item);
}

void begin_group(std::string_view id, Role role, std::string_view name, const ImRect& rect, std::uint16_t states) {
  Recorder& r = recorder();
  if (!r.on) return;
  Node node;
  node.id = std::string(id);
  node.role = role;
  node.name = std::string(name);
  node.states = states;
  node.rect = window_rect(rect);
  // The new group's index goes on open, so later nodes nest under it until end_group.
  r.open.push_back(push(std::move(node)));
}

void end_group(std::optional<ImRect> rect) {
  Recorder& r = recorder();
  // An end_group without a matching begin_group does nothing. A given rect replaces the one passed
  // to begin_group.
  if (!r.on || r.open.empty()) return;
  if (rect) r.frame.nodes[static_cast<std::size_t>(r.open.back())].rect = window_rect(*rect);
  r.open.pop_back();
}

bool take_invoke(ImGuiID id) { return take(id, Request::Kind::invoke).has_value(); }

std::optional<std::string> take_value(ImGuiID id) {
  auto taken = take(id, Request::Kind::set_value);
  if (!taken) return std::nullopt;
  return std::move(taken->value);
}

bool take_focus(ImGuiID id) { return take(id, Request::Kind::focus).has_value(); }

// Focuses the current window and the id, shows the navigation highlight, and keeps mouse hover
// from moving navigation away.
void focus_item(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::FocusWindow(window);
  ImGui::SetFocusID(id, window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  request_frame();  // the ring shows in the next frame
}

bool progress_shortcut_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  // The modifiers must match exactly: Ctrl and Shift down, Alt up. IsKeyPressed with false below
  // ignores key repeat, so holding the keys counts once.
  if (!io.KeyCtrl || !io.KeyShift || io.KeyAlt) return false;
  // The backend numbers keys by their USB usage, where the letters follow A;
  // P is the same key on AZERTY and QWERTY keyboards.
  return ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_A] + ('P' - 'A'), false);
}

}  // namespace theme::a11y
