#pragma once
// What a screen reader sees of the window: one snapshot per frame, made by
// the panels as they draw, as plain data the platform bridges read without
// the toolkit. Nodes keep their automation id from frame to frame, so that a
// reader's request names the control it saw, whatever moved since.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace accessibilite {

enum class Role : unsigned char {
  window,
  group,
  button,
  link,
  text_field,
  password_field,
  check_box,
  progress_bar,
  static_text,
  menu,
  menu_item,
  dialog,
};

// States, one bit each.
enum State : std::uint16_t {
  enabled = 1 << 0,
  focused = 1 << 1,
  focusable = 1 << 2,
  checked = 1 << 3,
  expanded = 1 << 4,
  password = 1 << 5,
  read_only = 1 << 6,
  checkable = 1 << 7,
  expandable = 1 << 8,
};

// What a reader may ask of a node, one bit each.
enum Action : std::uint8_t {
  invoke = 1 << 0,
  set_value = 1 << 1,
  take_focus = 1 << 2,
};

// Window pixels, top left inclusive, bottom right exclusive.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};

struct Node {
  std::string id;           // the automation id
  Role role = Role::static_text;
  std::string name;         // what the screen shows, in the launcher's language
  std::string description;  // why it is disabled, or its hover text
  std::uint16_t states = State::enabled;
  std::optional<std::string> value;  // a field's text (never a password's), "42 %", "indéterminé"
  std::optional<double> percent;     // a progress bar with a known fraction, 0 to 100
  std::uint8_t actions = 0;
  Rect rect;
  int parent = -1;              // index in the snapshot; -1 for the window
  std::vector<int> children;    // indices, in drawing order
  std::uint32_t toolkit_id = 0;  // the toolkit's id of the widget, 0 for text and groups

  bool has(State state) const { return (states & state) != 0; }
  bool can(Action action) const { return (actions & action) != 0; }
};

struct Snapshot {
  // nodes[0] is the window; a parent comes before its children.
  std::vector<Node> nodes;
  int focused = -1;  // index of the node holding the keyboard focus

  const Node* find(std::string_view id) const;
  int index_of(std::string_view id) const;
};

// A reader's request, carried out on the window thread at the next frame by
// the widget the node names, as a click, a typed text or a Tab would.
struct Request {
  enum class Kind : unsigned char { invoke, set_value, focus };
  Kind kind = Kind::invoke;
  std::string id;
  std::string value;  // set_value only
  bool operator==(const Request&) const = default;
};

// The role's word in the tests' dumps and the log ("bouton", "champ"…).
std::string_view role_word(Role role);

}  // namespace accessibilite
