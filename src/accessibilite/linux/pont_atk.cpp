// Linux: the snapshot as AT-SPI objects, through ATK and atk-bridge. The
// objects answer from the last snapshot; ATK lives on the thread that runs
// GLib's default context, which is the window thread: the window's loop runs
// it (run_ready) and, while the window sleeps, a watcher polls the context's
// descriptors and wakes the loop when the bus has work.
//
// Nothing of ATK starts until the accessibility bus says an assistive
// technology is enabled (org.a11y.Status), and the window builds no tree
// before that.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "accessibilite/pont.hpp"
#include "commun/langue.hpp"
#include "journal/journal.hpp"

namespace accessibilite {

namespace {

class AtkBridge;
// One bridge per process: ATK's root is process-wide.
AtkBridge* active_bridge = nullptr;

constexpr const char* application_id = "";

// ---- The objects ----------------------------------------------------------

struct VmrAccessible {
  // Must stay the first member: self reinterprets an AtkObject pointer as the whole VmrAccessible.
  AtkObject parent;
  // Allocated in instance_init and deleted in object_finalize, because GObject instance memory
  // runs no C++ constructors or destructors.
  std::string* id;  // the automation id; empty for the application
};
struct VmrAccessibleClass {
  AtkObjectClass parent_class;
};

// Which ATK interfaces an object's type carries: text adds AtkText and AtkEditableText, range adds
// AtkValue, and every kind has AtkComponent and AtkAction.
enum class Kind { plain, text, range };

// An object's kind is fixed when it is made, so publish retires an object whose node moves to a
// role of another kind.
Kind kind_of(Role role) {
  switch (role) {
    case Role::text_field:
    case Role::password_field:
    case Role::static_text:
      return Kind::text;
    case Role::progress_bar:
      return Kind::range;
    default:
      return Kind::plain;
  }
}

AtkRole atk_role(Role role) {
  switch (role) {
    case Role::window: return ATK_ROLE_FRAME;
    case Role::group: return ATK_ROLE_PANEL;
    case Role::button: return ATK_ROLE_PUSH_BUTTON;
    case Role::link: return ATK_ROLE_LINK;
    case Role::text_field: return ATK_ROLE_ENTRY;
    case Role::password_field: return ATK_ROLE_PASSWORD_TEXT;
    case Role::check_box: return ATK_ROLE_CHECK_BOX;
    case Role::progress_bar: return ATK_ROLE_PROGRESS_BAR;
    case Role::static_text: return ATK_ROLE_LABEL;
    case Role::menu: return ATK_ROLE_MENU;
    case Role::menu_item: return ATK_ROLE_MENU_ITEM;
    case Role::dialog: return ATK_ROLE_DIALOG;
  }
  return ATK_ROLE_UNKNOWN;
}

// Ours to ATK's, used both to fill state sets and to spot changes in publish; enabled maps to two
// ATK states, ENABLED and SENSITIVE.
const std::pair<State, AtkStateType> state_pairs[] = {
    {State::enabled, ATK_STATE_ENABLED},   {State::enabled, ATK_STATE_SENSITIVE},
    {State::focused, ATK_STATE_FOCUSED},   {State::focusable, ATK_STATE_FOCUSABLE},
    {State::checked, ATK_STATE_CHECKED},   {State::expanded, ATK_STATE_EXPANDED},
    {State::read_only, ATK_STATE_READ_ONLY}, {State::checkable, ATK_STATE_CHECKABLE},
    {State::expandable, ATK_STATE_EXPANDABLE},
};

// Holds the latest snapshot and the objects handed out to readers; the ATK callbacks below reach
// it through active_bridge, and what a reader asks for comes back as Requests that the window loop
// takes at its next frame.
class AtkBridge final : public Bridge {
 public:
  explicit AtkBridge(BridgeEdges edges);
  ~AtkBridge() override;

  bool listening() const override { return listening_; }
  void publish(Snapshot snapshot) override;
  void announce(const std::string& text) override;
  std::vector<Request> take_requests() override { return std::exchange(requests_, {}); }
  void run_ready() override;
  void sleep_begins() override;
  void sleep_ends() override;

  // For the objects.
  const Node* node(const VmrAccessible* object) const {
    // Objects find their node by id, so an object whose id has left the snapshot gets nullptr,
    // which the callbacks answer as empty or defunct.
    return object->id->empty() ? nullptr : snapshot_.find(*object->id);
  }
  bool is_application(const VmrAccessible* object) const { return object->id->empty(); }
  const std::string& application_name() const { return edges_.application_name; }
  const Snapshot& snapshot() const { return snapshot_; }
  AtkObject* application() const { return application_; }
  AtkObject* object_at(int index);
  // The repaint makes the window draw a frame, where take_requests hands this request to the
  // widget.
  void ask(Request request) {
    requests_.push_back(std::move(request));
    if (edges_.repaint) edges_.repaint();
  }
  // Used for screen coordinates; (0, 0) when the window gives no origin.
  std::pair<int, int> origin() const { return edges_.window_origin ? edges_.window_origin() : std::pair{0, 0}; }

  void bus_ready(GDBusConnection* bus);
  void status_read(GVariant* properties);

 private:
  void start_atk();
  void watch();

  BridgeEdges edges_;
  Snapshot snapshot_;
  // Objects are made lazily, on a reader's first question, and keep their id's place here so the
  // same id answers with the same object across snapshots.
  std::map<std::string, AtkObject*> objects_;  // one reference each
  AtkObject* application_ = nullptr;
  bool listening_ = false;
  bool atk_started_ = false;
  std::vector<Request> requests_;

  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;

  // The loop's watch.
  GMainContext* context_ = nullptr;
  // Buffer for g_main_context_query; starts at 8 entries and grows when the context reports more.
  std::vector<GPollFD> fds_;
  int fd_count_ = 0;
  gint priority_ = 0;
  // True from a successful acquire in sleep_begins until sleep_ends releases the context.
  bool acquired_ = false;
  // An eventfd written to break the watcher's poll; it sits last in the polled list.
  int cancel_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: watching asks the watcher for one poll of watched_, the watcher sets idle
  // after it, and quitting ends the thread.
  enum class Watch { idle, watching, quitting } watch_ = Watch::idle;
  // Guarded by mutex_; the watcher writes each descriptor's revents back here for sleep_ends to
  // copy.
  std::vector<GPollFD> watched_;
  int watch_timeout_ = -1;
  std::thread watcher_;
};

// Valid because every object the bridge makes is a VmrAccessible, which begins with its AtkObject.
VmrAccessible* self(gpointer object) { return reinterpret_cast<VmrAccessible*>(object); }

// -- AtkObject --

const gchar* object_name(AtkObject* object) {
  // Each callback answers with nothing once the bridge is gone, since the destructor resets
  // active_bridge.
  if (active_bridge == nullptr) return nullptr;
  if (active_bridge->is_application(self(object))) return active_bridge->application_name().c_str();
  const Node* node = active_bridge->node(self(object));
  // Points into the current snapshot and stays valid only until the next publish replaces it.
  return node != nullptr ? node->name.c_str() : nullptr;
}

const gchar* object_description(AtkObject* object) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(object)) : nullptr;
  return node != nullptr ? node->description.c_str() : nullptr;
}

AtkObject* object_parent(AtkObject* object) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(object)) : nullptr;
  if (node == nullptr) return nullptr;
  if (node->parent < 0) return active_bridge->application();
  return active_bridge->object_at(node->parent);
}

gint object_child_count(AtkObject* object) {
  if (active_bridge == nullptr) return 0;
  // The application has one child, the window, as soon as a snapshot has nodes.
  if (active_bridge->is_application(self(object))) return active_bridge->snapshot().nodes.empty() ? 0 : 1;
  const Node* node = active_bridge->node(self(object));
  return node != nullptr ? static_cast<gint>(node->children.size()) : 0;
}

AtkObject* object_child(AtkObject* object, gint i) {
  if (active_bridge == nullptr || i < 0) return nullptr;
  AtkObject* child = nullptr;
  if (active_bridge->is_application(self(object))) {
    if (i == 0 && !active_bridge->snapshot().nodes.empty()) child = active_bridge->object_at(0);
  } else if (const Node* node = active_bridge->node(self(object));
             node != nullptr && static_cast<std::size_t>(i) < node->children.size()) {
    child = active_bridge->object_at(node->children[static_cast<std::size_t>(i)]);
  }
  // ref_child hands over a reference of its own, so the object kept in objects_ gets an extra one.
  return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// The window, having no parent node, is child 0 of the application.
gint object_index(AtkObject* object) {
  if (active_bridge == nullptr) return -1;
  const Node* node = active_bridge->node(self(object));
  if (node == nullptr) return -1;
  if (node->parent < 0) return 0;
  const Snapshot& s = active_bridge->snapshot();
  const auto& siblings = s.nodes[static_cast<std::size_t>(node->parent)].children;
  // index_of scans again by id to get this node's index, which the siblings' list holds.
  const int at = s.index_of(node->id);
  for (std::size_t k = 0; k < siblings.size(); ++k) {
    if (siblings[k] == at) return static_cast<gint>(k);
  }
  return -1;
}

// The caller owns the new set. No bridge, or a node gone from the snapshot, gives DEFUNCT; the
// application gets an empty set; every live node is VISIBLE and SHOWING, plus its mapped states.
AtkStateSet* object_states(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  if (active_bridge == nullptr) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  if (active_bridge->is_application(self(object))) return set;
  const Node* node = active_bridge->node(self(object));
  if (node == nullptr) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  for (const auto& [ours, theirs] : state_pairs) {
    if (node->has(ours)) atk_state_set_add_state(set, theirs);
  }
  if (node->role == Role::window) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  if (node->role == Role::text_field || node->role == Role::password_field) {
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    // Fields are editable only while enabled.
    if (node->has(State::enabled)) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
  }
  return set;
}

AtkRole object_role(AtkObject* object) {
  if (active_bridge == nullptr) return ATK_ROLE_UNKNOWN;
  if (active_bridge->is_application(self(object))) return ATK_ROLE_APPLICATION;
  const Node* node = active_bridge->node(self(object));
  return node != nullptr ? atk_role(node->role) : ATK_ROLE_UNKNOWN;
}

// One "id" attribute, with name and value allocated through GLib so the receiver can free them as
// an AtkAttributeSet.
AtkAttributeSet* object_attributes(AtkObject* object) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(object)) : nullptr;
  if (node == nullptr) return nullptr;
  // The automation id, as toolkits name it for test tools.
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("id");
  attribute->value = g_strdup(node->id.c_str());
  return g_slist_prepend(nullptr, attribute);
}

// All three registered types derive directly from AtkObject, so each class_init stores the same
// parent.
gpointer parent_class = nullptr;

void object_finalize(GObject* object) {
  // Frees the id string from instance_init, then chains up so AtkObject frees its own part.
  delete self(object)->id;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

// Shared by the three types; only the interfaces, added in object_type, differ between them.
void class_init(gpointer klass, gpointer) {
  parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = object_finalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = object_name;
  atk->get_description = object_description;
  atk->get_parent = object_parent;
  atk->get_n_children = object_child_count;
  atk->ref_child = object_child;
  atk->get_index_in_parent = object_index;
  atk->ref_state_set = object_states;
  atk->get_role = object_role;
  atk->get_attributes = object_attributes;
}

// The id starts empty; new_object fills it right after creation.
void instance_init(GTypeInstance* instance, gpointer) { self(instance)->id = new std::string; }

// -- AtkComponent --

void component_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(component)) : nullptr;
  if (node == nullptr) return;
  // SCREEN adds the window's origin, PARENT subtracts the parent's top left, WINDOW keeps the
  // rect. A node at x0 = 40 under a parent at x0 = 10 gives 30 for PARENT, and 140 for SCREEN with
  // the origin at x = 100. Values are truncated to int.
  int dx = 0, dy = 0;
  if (coords == ATK_XY_SCREEN) {
    std::tie(dx, dy) = active_bridge->origin();
  } else if (coords == ATK_XY_PARENT && node->parent >= 0) {
    const Rect& p = active_bridge->snapshot().nodes[static_cast<std::size_t>(node->parent)].rect;
    dx = -static_cast<int>(p.x0);
    dy = -static_cast<int>(p.y0);
  }
  *x = static_cast<gint>(node->rect.x0) + dx;
  *y = static_cast<gint>(node->rect.y0) + dy;
  *width = static_cast<gint>(node->rect.x1 - node->rect.x0);
  *height = static_cast<gint>(node->rect.y1 - node->rect.y0);
}

gboolean component_grab_focus(AtkComponent* component) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(component)) : nullptr;
  // TRUE means only that the focus request is queued; the widget takes focus at the next frame.
  if (node == nullptr || !node->can(Action::take_focus)) return FALSE;
  active_bridge->ask({Request::Kind::focus, node->id, {}});
  return TRUE;
}

AtkLayer component_layer(AtkComponent* component) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(component)) : nullptr;
  return node != nullptr && node->role == Role::window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(gpointer iface, gpointer) {
  auto* component = static_cast<AtkComponentIface*>(iface);
  component->get_extents = component_extents;
  component->grab_focus = component_grab_focus;
  component->get_layer = component_layer;
}

// -- AtkAction --

gint action_count(AtkAction* action) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(action)) : nullptr;
  // One action for any node that can be invoked, whether or not it is enabled; action_do refuses
  // the disabled ones.
  return node != nullptr && node->can(Action::invoke) ? 1 : 0;
}

gboolean action_do(AtkAction* action, gint i) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(action)) : nullptr;
  if (node == nullptr || i != 0 || !node->can(Action::invoke) || !node->has(State::enabled)) return FALSE;
  active_bridge->ask({Request::Kind::invoke, node->id, {}});
  return TRUE;
}

const gchar* action_name(AtkAction* action, gint i) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(action)) : nullptr;
  if (node == nullptr || i != 0) return nullptr;
  // The name a reader matches on, not translated.
  return node->role == Role::check_box ? "toggle" : "click";
}

const gchar* action_localized_name(AtkAction* action, gint i) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(action)) : nullptr;
  if (node == nullptr || i != 0) return nullptr;
  // French when the launcher's language is French, English otherwise.
  const bool french = commun::current_language() == commun::Langue::fr;
  if (node->role == Role::check_box) return french ? "cocher ou décocher" : "toggle";
  return french ? "activer" : "press";
}

void action_init(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->get_n_actions = action_count;
  action->do_action = action_do;
  action->get_name = action_name;
  action->get_localized_name = action_localized_name;
}

// -- AtkText and AtkEditableText: a field's value, a text's words; never a password. --

std::string content_of(const Node* node) {
  // A password always reads as empty; a static text reads its name, a field its value.
  if (node == nullptr || node->role == Role::password_field) return {};
  if (node->role == Role::static_text) return node->name;
  return node->value.value_or(std::string());
}

// Offsets count characters, not bytes. An end below 0 or past the text means its length, a start
// below 0 means 0, and a start beyond the end is moved onto it: "école" from 3 to -1 gives "le".
// The caller frees the result.
gchar* utf8_part(const std::string& text, gint start, gint end) {
  const glong length = g_utf8_strlen(text.c_str(), -1);
  if (end < 0 || end > length) end = static_cast<gint>(length);
  if (start < 0) start = 0;
  if (start > end) start = end;
  return g_utf8_substring(text.c_str(), start, end);
}

gchar* text_get(AtkText* text, gint start, gint end) {
  return utf8_part(content_of(active_bridge != nullptr ? active_bridge->node(self(text)) : nullptr), start, end);
}

gint text_count(AtkText* text) {
  const std::string content = content_of(active_bridge != nullptr ? active_bridge->node(self(text)) : nullptr);
  return static_cast<gint>(g_utf8_strlen(content.c_str(), -1));
}

// The caret is reported at the end of the text.
gint text_caret(AtkText* text) { return text_count(text); }

gunichar text_character(AtkText* text, gint offset) {
  gchar* part = text_get(text, offset, offset + 1);
  // Past the end, text_get gives an empty string, so the result is 0.
  const gunichar c = *part != '\0' ? g_utf8_get_char(part) : 0;
  g_free(part);
  return c;
}

// One line: every granularity gives the whole text.
gchar* text_string_at(AtkText* text, gint, AtkTextGranularity, gint* start, gint* end) {
  *start = 0;
  *end = text_count(text);
  return text_get(text, 0, -1);
}

gint text_selection_count(AtkText*) { return 0; }

void text_init(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = text_get;
  text->get_character_count = text_count;
  text->get_caret_offset = text_caret;
  text->get_character_at_offset = text_character;
  text->get_string_at_offset = text_string_at;
  text->get_n_selections = text_selection_count;
}

// Editable means the node accepts set_value and is enabled; otherwise edits are dropped.
const Node* editable(AtkEditableText* text) {
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(text)) : nullptr;
  return node != nullptr && node->can(Action::set_value) && node->has(State::enabled) ? node : nullptr;
}

void editable_set(AtkEditableText* text, const gchar* contents) {
  if (const Node* node = editable(text)) {
    // A null text becomes a request to empty the field.
    active_bridge->ask({Request::Kind::set_value, node->id, contents != nullptr ? contents : ""});
  }
}

// A password's text is never known here: an insertion into it adds to its end.
void editable_insert(AtkEditableText* text, const gchar* string, gint length, gint* position) {
  // Each edit asks for the whole new value, built from the snapshot's text: "abc" with "X"
  // inserted at 1 asks for "aXbc" and moves the position to 2.
  const Node* node = editable(text);
  if (node == nullptr || string == nullptr) return;
  // A negative length means the string ends at its NUL; otherwise it is a byte count.
  const std::string added = length < 0 ? std::string(string) : std::string(string, static_cast<std::size_t>(length));
  if (node->role == Role::password_field) {
    if (*position != 0) return;  // only a whole new password: nothing else is known
    active_bridge->ask({Request::Kind::set_value, node->id, added});
    *position += static_cast<gint>(g_utf8_strlen(added.c_str(), -1));
    return;
  }
  const std::string current = content_of(node);
  gchar* before = utf8_part(current, 0, *position);
  gchar* after = utf8_part(current, *position, -1);
  active_bridge->ask({Request::Kind::set_value, node->id, std::string(before) + added + after});
  *position += static_cast<gint>(g_utf8_strlen(added.c_str(), -1));
  g_free(before);
  g_free(after);
}

void editable_delete(AtkEditableText* text, gint start, gint end) {
  const Node* node = editable(text);
  if (node == nullptr) return;
  if (node->role == Role::password_field) {
    // Only deleting the whole text, from 0 to -1, clears a password; any other range is ignored.
    if (start == 0 && end < 0) active_bridge->ask({Request::Kind::set_value, node->id, {}});
    return;
  }
  const std::string current = content_of(node);
  // Keeps what lies before start and from end on: "abcd" with 1 to 3 deleted asks for "ad".
  gchar* before = utf8_part(current, 0, start);
  gchar* after = utf8_part(current, end, -1);
  active_bridge->ask({Request::Kind::set_value, node->id, std::string(before) + after});
  g_free(before);
  g_free(after);
}

void editable_init(gpointer iface, gpointer) {
  auto* editable = static_cast<AtkEditableTextIface*>(iface);
  editable->set_text_contents = editable_set;
  editable->insert_text = editable_insert;
  editable->delete_text = editable_delete;
}

// -- AtkValue: a progress bar's percentage --

double value_percent(AtkValue* value, std::string* text) {
  // The percent, or 0 for an indeterminate bar; the text is the node's value, such as "42 %".
  const Node* node = active_bridge != nullptr ? active_bridge->node(self(value)) : nullptr;
  if (node == nullptr) return 0;
  if (text != nullptr) *text = node->value.value_or(std::string());
  return node->percent.value_or(0);
}

void value_and_text(AtkValue* value, gdouble* current, gchar** text) {
  std::string words;
  *current = value_percent(value, &words);
  // A copy the caller frees.
  if (text != nullptr) *text = g_strdup(words.c_str());
}

// The range is always 0 to 100, a new object for the caller.
AtkRange* value_range(AtkValue*) { return atk_range_new(0, 100, nullptr); }
gdouble value_increment(AtkValue*) { return 0; }

void value_current(AtkValue* value, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, value_percent(value, nullptr));
}
void value_minimum(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 0);
}
void value_maximum(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 100);
}

void value_init(gpointer iface, gpointer) {
  auto* value = static_cast<AtkValueIface*>(iface);
  value->get_value_and_text = value_and_text;
  value->get_range = value_range;
  value->get_increment = value_increment;
  value->get_current_value = value_current;
  value->get_minimum_value = value_minimum;
  value->get_maximum_value = value_maximum;
}

// Each kind is registered once and cached in the static array indexed by Kind; the three type
// names must differ because GLib's type names are process-wide.
GType object_type(Kind kind) {
  static GType types[3] = {};
  GType& type = types[static_cast<int>(kind)];
  if (type != 0) return type;
  const char* names[] = {"VmrAccessible", "VmrAccessibleText", "VmrAccessibleRange"};
  type = g_type_register_static_simple(ATK_TYPE_OBJECT, names[static_cast<int>(kind)], sizeof(VmrAccessibleClass),
                                       class_init, sizeof(VmrAccessible), instance_init, GTypeFlags(0));
  const GInterfaceInfo component{component_init, nullptr, nullptr};
  const GInterfaceInfo action{action_init, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
  g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  if (kind == Kind::text) {
    const GInterfaceInfo text{text_init, nullptr, nullptr};
    const GInterfaceInfo editable{editable_init, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
    g_type_add_interface_static(type, ATK_TYPE_EDITABLE_TEXT, &editable);
  } else if (kind == Kind::range) {
    const GInterfaceInfo value{value_init, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_VALUE, &value);
  }
  return type;
}

AtkObject* new_object(Kind kind, const std::string& id) {
  // g_object_new's reference belongs to whoever stores the object, objects_ or application_.
  auto* object = static_cast<AtkObject*>(g_object_new(object_type(kind), nullptr));
  *self(object)->id = id;
  // Identity fixed at creation: ATK asks the class for the rest.
  object->role = ATK_ROLE_INVALID;
  return object;
}

// ---- AtkUtil: the root, and the global event hooks atk-bridge listens with ----

struct Hook {
  guint signal;
  gulong hook;
};
// Maps the ids handed to atk-bridge to their signal and hook, so remove_listener can undo them.
std::map<guint, Hook>& hooks() {
  static std::map<guint, Hook> all;
  return all;
}

// "Gtk:AtkObject:state-change[:detail]": the signal of that type, hooked.
guint add_listener(GSignalEmissionHook listener, const gchar* event_type) {
  // At most four parts: toolkit, type name, signal name and an optional detail. Fewer than three
  // parts, an unknown type or an unknown signal return 0, meaning nothing was hooked.
  gchar** parts = g_strsplit(event_type, ":", 4);
  guint id = 0;
  if (g_strv_length(parts) >= 3) {
    const GType type = g_type_from_name(parts[1]);
    if (type != 0) {
      // A type's signals exist once its class (or interface) has been made; kept for the process.
      if (G_TYPE_IS_INTERFACE(type)) {
        (void)g_type_default_interface_ref(type);
      } else if (G_TYPE_IS_CLASSED(type)) {
        (void)g_type_class_ref(type);
      }
      const guint signal = g_signal_lookup(parts[2], type);
      if (signal != 0) {
        const GQuark detail = parts[3] != nullptr ? g_quark_from_string(parts[3]) : 0;
        const gulong hook = g_signal_add_emission_hook(signal, detail, listener, nullptr, nullptr);
        // Ids start at 1, leaving 0 for failure.
        static guint next = 0;
        id = ++next;
        hooks()[id] = Hook{signal, hook};
      }
    }
  }
  g_strfreev(parts);
  return id;
}

// Unknown ids are ignored.
void remove_listener(guint id) {
  auto found = hooks().find(id);
  if (found == hooks().end()) return;
  g_signal_remove_emission_hook(found->second.signal, found->second.hook);
  hooks().erase(found);
}

AtkObject* util_root() { return active_bridge != nullptr ? active_bridge->application() : nullptr; }
const gchar* util_toolkit_name() { return "Velmora"; }
const gchar* util_toolkit_version() { return "1"; }

// ---- The bridge -----------------------------------------------------------

void on_status_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer) {
  // Ignored once the bridge is gone.
  if (active_bridge == nullptr) return;
  // (interface, changed properties, invalidated)
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  active_bridge->status_read(changed);
  g_variant_unref(changed);
}

void on_status_answer(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer == nullptr) {
    // Cancellation, which the destructor causes, is not logged; other failures are, and listening
    // stays off.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && active_bridge != nullptr) {
      journal::log_line(commun::fill("lecteur d'écran : état du bus d'accessibilité illisible ({})", error->message));
    }
    g_error_free(error);
    return;
  }
  if (active_bridge != nullptr) {
    GVariant* properties = g_variant_get_child_value(answer, 0);
    active_bridge->status_read(properties);
    g_variant_unref(properties);
  }
  g_variant_unref(answer);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && active_bridge != nullptr) {
      journal::log_line(commun::fill("lecteur d'écran : bus de session injoignable ({})", error->message));
    }
    g_error_free(error);
    return;
  }
  // The bridge went away while the bus was being opened, so the connection is dropped at once.
  if (active_bridge == nullptr) {
    g_object_unref(bus);
    return;
  }
  active_bridge->bus_ready(bus);
}

// Registers as the active bridge, starts the watcher thread, which waits idle until sleep_begins,
// and asks for the session bus asynchronously; the answer arrives through GLib's default context,
// which run_ready and sleep_ends run on the window thread.
AtkBridge::AtkBridge(BridgeEdges edges) : edges_(std::move(edges)) {
  active_bridge = this;
  context_ = g_main_context_default();
  // Non-blocking, so the drain in sleep_ends returns at once when the counter is already zero.
  cancel_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  fds_.resize(8);
  watcher_ = std::thread([this] { watch(); });
  cancel_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, cancel_, on_bus, nullptr);
}

// Cancelling first makes pending bus callbacks see CANCELLED; the watcher is told to quit, woken
// through the eventfd and joined before the context is released and the objects it depends on are
// freed, and active_bridge is cleared last.
AtkBridge::~AtkBridge() {
  g_cancellable_cancel(cancel_);
  {
    std::lock_guard lock(mutex_);
    watch_ = Watch::quitting;
  }
  const std::uint64_t one = 1;
  (void)!write(cancel_fd_, &one, sizeof one);
  changed_.notify_all();
  watcher_.join();
  // sleep_begins may have left the context acquired if no sleep_ends followed.
  if (acquired_) g_main_context_release(context_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (atk_started_) atk_bridge_adaptor_cleanup();
  for (auto& [id, object] : objects_) g_object_unref(object);
  if (application_ != nullptr) g_object_unref(application_);
  if (bus_ != nullptr) g_object_unref(bus_);
  g_object_unref(cancel_);
  close(cancel_fd_);
  active_bridge = nullptr;
}

// Subscribes to changes before asking for the current values, so a change made while the GetAll
// answer is on its way still arrives as a signal.
void AtkBridge::bus_ready(GDBusConnection* bus) {
  bus_ = bus;
  subscription_ = g_dbus_connection_signal_subscribe(bus_, "org.a11y.Bus", "org.freedesktop.DBus.Properties",
                                                     "PropertiesChanged", "/org/a11y/bus", "org.a11y.Status",
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_status_changed, nullptr, nullptr);
  g_dbus_connection_call(bus_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
                         -1, cancel_, on_status_answer, nullptr);
}

// A reader listens when IsEnabled or ScreenReaderEnabled is true. A message with neither key keeps
// the current state; {"ScreenReaderEnabled": false} alone turns listening off even after IsEnabled
// was true.
void AtkBridge::status_read(GVariant* properties) {
  bool enabled = listening_;
  gboolean value = FALSE;
  bool seen = false;
  bool any = false;
  if (g_variant_lookup(properties, "IsEnabled", "b", &value)) {
    seen = true;
    any = any || value;
  }
  if (g_variant_lookup(properties, "ScreenReaderEnabled", "b", &value)) {
    seen = true;
    any = any || value;
  }
  if (seen) enabled = any;
  if (enabled == listening_) return;
  listening_ = enabled;
  journal::log_line(enabled ? "lecteur d'écran : une aide technique écoute, l'arbre d'accessibilité est construit"
                            : "lecteur d'écran : plus aucune aide technique n'écoute");
  // ATK starts at the first enable and is not stopped when readers leave; only listening_ turns
  // off. The repaint lets the window build or stop building its tree.
  if (enabled && !atk_started_) start_atk();
  if (edges_.repaint) edges_.repaint();
}

// AtkUtil's functions are replaced before atk_bridge_adaptor_init, which reads the root and the
// listener hooks from them; the class reference is kept so the replacements last.
void AtkBridge::start_atk() {
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
  util->add_global_event_listener = add_listener;
  util->remove_global_event_listener = remove_listener;
  for (Kind kind : {Kind::plain, Kind::text, Kind::range}) (void)object_type(kind);
  application_ = new_object(Kind::plain, application_id);
  atk_object_set_name(application_, edges_.application_name.c_str());
  // On failure atk_started_ stays false, so publish and announce then do nothing.
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    journal::log_line("lecteur d'écran : le pont AT-SPI n'a pas démarré");
    return;
  }
  atk_started_ = true;
}

// Returns a borrowed pointer, since objects_ holds the reference; an index outside the snapshot
// gives nullptr.
AtkObject* AtkBridge::object_at(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= snapshot_.nodes.size()) return nullptr;
  const Node& node = snapshot_.nodes[static_cast<std::size_t>(index)];
  auto found = objects_.find(node.id);
  if (found != objects_.end()) return found->second;
  AtkObject* object = new_object(kind_of(node.role), node.id);
  objects_.emplace(node.id, object);
  return object;
}

// The new snapshot replaces the old one even before ATK starts. Events then go only to objects
// already made, comparing each id's old node with its new one.
void AtkBridge::publish(Snapshot next) {
  Snapshot before = std::exchange(snapshot_, std::move(next));
  if (!atk_started_) return;

  // The first snapshot with nodes announces the window under the application.
  if (before.nodes.empty() && !snapshot_.nodes.empty()) {
    g_signal_emit_by_name(application_, "children-changed::add", 0, object_at(0));
  }
  // What changed under each object a reader holds: children, then its own properties.
  std::vector<std::string> gone;
  // Iterates a copy because object_at, called below, can add entries to objects_.
  for (const auto& [id, object] : std::map<std::string, AtkObject*>(objects_)) {
    const Node* now = snapshot_.find(id);
    const Node* was = before.find(id);
    // An object whose id is gone, or whose kind changed, is retired, because its GType fixed its
    // interfaces.
    if (now == nullptr || (was != nullptr && kind_of(was->role) != kind_of(now->role))) {
      gone.push_back(id);
      continue;
    }
    // An object with no node before has nothing to compare against.
    if (was == nullptr) continue;
    auto child_ids = [](const Snapshot& s, const Node& n) {
      std::vector<std::string> ids;
      for (int c : n.children) ids.push_back(s.nodes[static_cast<std::size_t>(c)].id);
      return ids;
    };
    const std::vector<std::string> old_children = child_ids(before, *was);
    const std::vector<std::string> new_children = child_ids(snapshot_, *now);
    // Removals carry the old index and additions the new one: [a, b, c] becoming [a, c, d] removes
    // b at 1, if a reader holds b, and adds d at 2.
    if (old_children != new_children) {
      for (std::size_t k = 0; k < old_children.size(); ++k) {
        auto held = objects_.find(old_children[k]);
        if (held != objects_.end() && std::find(new_children.begin(), new_children.end(), old_children[k]) == new_children.end()) {
          g_signal_emit_by_name(object, "children-changed::remove", static_cast<gint>(k), held->second);
        }
      }
      for (std::size_t k = 0; k < new_children.size(); ++k) {
        if (std::find(old_children.begin(), old_children.end(), new_children[k]) == old_children.end()) {
          g_signal_emit_by_name(object, "children-changed::add", static_cast<gint>(k),
                                object_at(now->children[k]));
        }
      }
    }
    if (now->name != was->name) g_object_notify(G_OBJECT(object), "accessible-name");
    if (now->description != was->description) g_object_notify(G_OBJECT(object), "accessible-description");
    for (const auto& [ours, theirs] : state_pairs) {
      if (now->has(ours) != was->has(ours)) atk_object_notify_state_change(object, theirs, now->has(ours));
    }
    // A progress bar sends value-changed with percent and text; a text field sends a deletion of
    // the whole old text, then an insertion of the whole new one; a password sends nothing.
    if (now->value != was->value) {
      if (kind_of(now->role) == Kind::range) {
        g_signal_emit_by_name(object, "value-changed", now->percent.value_or(0), now->value.value_or("").c_str());
      } else if (kind_of(now->role) == Kind::text && now->role != Role::password_field) {
        const gint old_length = static_cast<gint>(g_utf8_strlen(content_of(was).c_str(), -1));
        const gint new_length = static_cast<gint>(g_utf8_strlen(content_of(now).c_str(), -1));
        if (old_length > 0) g_signal_emit_by_name(object, "text-changed::delete", 0, old_length);
        if (new_length > 0) g_signal_emit_by_name(object, "text-changed::insert", 0, new_length);
      }
    }
  }
  // The keyboard focus reaches the reader even on a control it has not looked at yet.
  if (snapshot_.focused >= 0) {
    // Objects already held got their focus change in the loop above; this covers a focus that
    // moved to a node no reader has asked about yet.
    const std::string& focused = snapshot_.nodes[static_cast<std::size_t>(snapshot_.focused)].id;
    const bool was_focused = before.focused >= 0 && before.nodes[static_cast<std::size_t>(before.focused)].id == focused;
    if (!was_focused && !objects_.contains(focused)) {
      atk_object_notify_state_change(object_at(snapshot_.focused), ATK_STATE_FOCUSED, TRUE);
    }
  }
  // The object leaves objects_ and is marked DEFUNCT before the map's reference is dropped; a
  // reader's own reference can keep it alive after that.
  for (const std::string& id : gone) {
    AtkObject* object = objects_[id];
    objects_.erase(id);
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
  }
}

// Spoken through the window's object; nothing before ATK starts or while the snapshot is empty.
void AtkBridge::announce(const std::string& text) {
  if (!atk_started_ || snapshot_.nodes.empty()) return;
  g_signal_emit_by_name(object_at(0), "announcement", text.c_str());
}

// At most 64 non-blocking dispatches per call, so a busy bus cannot hold up a frame.
void AtkBridge::run_ready() {
  for (int turns = 0; turns < 64 && g_main_context_iteration(context_, FALSE); ++turns) {
  }
}

// Starts one main-context iteration by hand: acquire, prepare, query, then hand the descriptors
// and timeout to the watcher. If another thread owns the context, nothing is watched and
// sleep_ends does nothing.
void AtkBridge::sleep_begins() {
  if (!g_main_context_acquire(context_)) return;
  g_main_context_prepare(context_, &priority_);
  gint timeout = -1;
  gint count = g_main_context_query(context_, priority_, &timeout, fds_.data(), static_cast<gint>(fds_.size()));
  // query returns how many descriptors it needs; the buffer grows and the query runs again.
  if (count > static_cast<gint>(fds_.size())) {
    fds_.resize(static_cast<std::size_t>(count));
    count = g_main_context_query(context_, priority_, &timeout, fds_.data(), count);
  }
  fd_count_ = count;
  {
    std::lock_guard lock(mutex_);
    watched_.assign(fds_.begin(), fds_.begin() + count);
    watch_timeout_ = timeout;
    watch_ = Watch::watching;
  }
  changed_.notify_all();
  acquired_ = true;
}

// Finishes what sleep_begins started: breaks the watcher's poll if it is still waiting, waits
// until it is idle again, copies its results, then checks, dispatches and releases the context.
void AtkBridge::sleep_ends() {
  if (!acquired_) return;
  const std::uint64_t one = 1;
  (void)!write(cancel_fd_, &one, sizeof one);
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return watch_ != Watch::watching; });
    for (int i = 0; i < fd_count_; ++i) fds_[static_cast<std::size_t>(i)].revents = watched_[static_cast<std::size_t>(i)].revents;
  }
  std::uint64_t drained = 0;
  (void)!read(cancel_fd_, &drained, sizeof drained);
  if (g_main_context_check(context_, priority_, fds_.data(), fd_count_)) g_main_context_dispatch(context_);
  g_main_context_release(context_);
  acquired_ = false;
}

// The watcher: polls what the context waits on while the window sleeps.
void AtkBridge::watch() {
  // The lock is held except during poll and during the wake call.
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return watch_ != Watch::idle; });
    if (watch_ == Watch::quitting) return;
    std::vector<pollfd> polled;
    for (const GPollFD& fd : watched_) polled.push_back({fd.fd, static_cast<short>(fd.events), 0});
    // The eventfd goes last, so polled.back() is always its entry.
    polled.push_back({cancel_fd_, POLLIN, 0});
    const int timeout = watch_timeout_;
    lock.unlock();
    (void)poll(polled.data(), polled.size(), timeout);
    lock.lock();
    if (watch_ == Watch::quitting) return;
    for (std::size_t i = 0; i < watched_.size(); ++i) watched_[i].revents = static_cast<gushort>(polled[i].revents);
    // The eventfd fired from sleep_ends or the destructor; no wake is sent, since the window is
    // already awake or closing.
    const bool cancelled = polled.back().revents != 0;
    watch_ = Watch::idle;
    changed_.notify_all();
    // Work or a timeout of the context: the loop wakes to run it.
    if (!cancelled && edges_.wake) {
      lock.unlock();
      edges_.wake();
      lock.lock();
    }
  }
}

}  // namespace

// Returns nullptr without a session bus address, with NO_AT_BRIDGE set to 1, or while another
// bridge exists.
std::unique_ptr<Bridge> open_bridge(BridgeEdges edges) {
  // No session bus: no accessibility bus either. The environment may also
  // turn the bridge off, as it does for every toolkit.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* off = std::getenv("NO_AT_BRIDGE");
  if (bus == nullptr || *bus == '\0' || (off != nullptr && std::strcmp(off, "1") == 0)) return nullptr;
  if (active_bridge != nullptr) return nullptr;
  return std::make_unique<AtkBridge>(std::move(edges));
}

}  // namespace accessibilite
