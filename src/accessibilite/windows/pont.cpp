// Windows: the snapshot as a UI Automation fragment tree. The window answers
// WM_GETOBJECT for the UIA root with the fragment root; the system then calls
// the providers on threads of its own, which read the last snapshot under a
// lock and never touch the toolkit. What a reader asks (invoke, a value,
// the focus) waits in a queue for the window thread's next frame.
//
// The window builds no tree until a client has asked for the root.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "accessibilite/pont.hpp"
#include "accessibilite/windows/uia.hpp"
#include "journal/journal.hpp"

namespace accessibilite {

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with a null buffer, returns how many wide
// characters are needed, and the second fills a string of that size. The byte length is passed
// explicitly, so no terminating null is counted. An empty input, or a first call that fails and
// returns 0, gives an empty string.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// Converts a null-terminated UTF-16 string to UTF-8. Because -1 is passed as the length, the count
// includes the terminating null. That is why a count of 1 or less means there is nothing to
// convert, and why the last byte is popped after the fill. Example: L"ok" gives 3, the buffer
// holds "ok\0", and the result is "ok".
std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.pop_back();
  return out;
}

// The BSTR belongs to the caller, who frees it with SysFreeString, or with VariantClear once it
// sits in a VARIANT.
BSTR bstr(std::string_view text) { return ::SysAllocString(wide(text).c_str()); }

// Each helper makes a VARIANT of one type. VariantInit first puts it in the empty state, then the
// tag and value are set. A text variant owns its BSTR.
VARIANT text_variant(std::string_view text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = bstr(text);
  return v;
}
VARIANT bool_variant(bool value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT int_variant(int value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT double_variant(double value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// Both field kinds map to the edit type. Dialogs report as windows, and their dialog nature goes
// out through is_dialog_property in GetPropertyValue. A role value not listed in the switch falls
// through to pane.
CONTROLTYPEID control_type(Role role) {
  switch (role) {
    case Role::window: return uia::window_type;
    case Role::group: return uia::group_type;
    case Role::button: return uia::button_type;
    case Role::link: return uia::hyperlink_type;
    case Role::text_field:
    case Role::password_field: return uia::edit_type;
    case Role::check_box: return uia::check_box_type;
    case Role::progress_bar: return uia::progress_bar_type;
    case Role::static_text: return uia::text_type;
    case Role::menu: return uia::menu_type;
    case Role::menu_item: return uia::menu_item_type;
    case Role::dialog: return uia::window_type;
  }
  return uia::pane_type;
}

// These predicates decide which patterns GetPatternProvider hands out, which pattern properties
// GetPropertyValue fills and which changes changes_between reports, so the three stay consistent.
// An invokable check box gets Toggle instead of Invoke. Any other invokable node with
// State::checkable gets both Invoke and Toggle.
bool invokable(const Node& node) { return node.can(Action::invoke) && node.role != Role::check_box; }
bool toggles(const Node& node) {
  return node.can(Action::invoke) && (node.role == Role::check_box || node.has(State::checkable));
}
bool expands(const Node& node) { return node.can(Action::invoke) && node.has(State::expandable); }
// A node has the Value pattern when its role holds text or progress, or when it accepts set_value.
// Whether that value can be written is decided separately by read_only.
bool has_value(const Node& node) {
  return node.role == Role::text_field || node.role == Role::password_field || node.role == Role::progress_bar ||
         node.can(Action::set_value);
}
// Only progress bars that carry a percent get RangeValue. A progress bar without one still has
// Value through has_value, but no range.
bool has_range(const Node& node) { return node.role == Role::progress_bar && node.percent.has_value(); }
// Password text is never exposed: a password role or State::password gives an empty string, both
// for reads and for change events. A node without a value also gives an empty string.
std::string value_text(const Node& node) {
  return node.role == Role::password_field || node.has(State::password) ? std::string() : node.value.value_or("");
}

// What the providers read, shared with them: a client may hold an element
// after the bridge is gone, which then answers that it is no longer there.
struct Shared {
  // Guards the fields below except asked. Provider methods run on UI Automation's threads, while
  // publish and take_requests run on the window thread, so every access to snapshot, numbers and
  // requests goes through this lock.
  std::mutex mutex;
  // Cleared by the bridge's destructor. After that, provider calls answer element_not_available
  // and ask drops what it is given.
  bool alive = true;
  HWND window = nullptr;
  std::string application_name;
  Snapshot snapshot;
  // Entries are never removed, so an id keeps its number across snapshots, and again if the node
  // disappears and comes back.
  std::map<std::string, int, std::less<>> numbers;  // the runtime ids' own part
  // Starts at 1 and only grows, so no two ids share a number.
  int next_number = 1;
  // Filled by ask from provider threads and emptied by take_requests.
  std::vector<Request> requests;
  std::function<void()> repaint;
  // Atomic so that listening can read it without the lock. Set once, on the first WM_GETOBJECT for
  // the root, and never cleared.
  std::atomic<bool> asked = false;

  // The caller holds the mutex. try_emplace inserts next_number only when the id is new and leaves
  // an existing entry untouched. Example: ids "a", "b", "a" get 1, 2, 1.
  int number_of(const std::string& id) {
    auto [at, added] = numbers.try_emplace(id, next_number);
    if (added) ++next_number;
    return at->second;
  }

  // The request is queued under the lock. repaint is called only after the lock is released, so
  // the lock is never held while repaint runs.
  void ask(Request request) {
    {
      std::lock_guard lock(mutex);
      // Once the bridge is gone, a request from an element a client still holds is dropped
      // silently.
      if (!alive) return;
      requests.push_back(std::move(request));
    }
    // A frame is asked for so that the window thread calls take_requests and acts on the request.
    if (repaint) repaint();
  }

  // Node rectangles are in client pixels. This screen position of the client area's corner is
  // added to them for bounding rectangles and subtracted from points for hit testing. Without a
  // window it is 0, 0.
  std::pair<double, double> origin() const {
    POINT corner{0, 0};
    if (window != nullptr) ::ClientToScreen(window, &corner);
    return {static_cast<double>(corner.x), static_cast<double>(corner.y)};
  }
};

// Declared ahead because Element's navigation methods create elements for other nodes.
class Element;
// Returns a new element holding one reference, which the caller owns.
Element* element_at(const std::shared_ptr<Shared>& shared, const Snapshot& snapshot, int index);

// One node: the window's (the fragment root) or any other, named by its
// automation id, so that it follows the node from snapshot to snapshot.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot,
                      public uia::IInvokeProvider,
                      public uia::IValueProvider,
                      public uia::IRangeValueProvider,
                      public uia::IToggleProvider,
                      public uia::IExpandCollapseProvider {
 public:
  // The element stores the node's id, not its index, and looks the id up on every call, so it
  // keeps working across snapshots for as long as the node keeps that id. The root has an empty id
  // and always stands for index 0.
  Element(std::shared_ptr<Shared> shared, std::string id, bool root)
      : shared_(std::move(shared)), id_(std::move(id)), root_(root) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Only the provider interfaces themselves are reachable here. The fragment root interface is
    // reachable only on the root element.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == uia::iid_simple) {
      *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (iid == uia::iid_fragment) {
      *out = static_cast<IRawElementProviderFragment*>(this);
    } else if (iid == uia::iid_fragment_root && root_) {
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else {
      // The patterns only through GetPatternProvider, for the nodes that have them.
      return E_NOINTERFACE;
    }
    // A successful QueryInterface hands out an added reference, as COM requires.
    AddRef();
    return S_OK;
  }
  // The count is atomic because UI Automation's threads and the window thread add and release
  // references concurrently.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The destructor is private, so Release reaching zero is the only way an element is deleted.
    // Each element holds shared_, so Shared lives until the last element does.
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    if (out == nullptr) return E_POINTER;
    *out = ProviderOptions_ServerSideProvider;
    return S_OK;
  }

  // Answers S_OK with a null pointer for a pattern the node does not support, and
  // element_not_available only when the node is gone. One object serves every pattern, cast to the
  // interface asked for. The node is re-read under the lock, so the answer follows the latest
  // snapshot.
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(shared_->mutex);
    const Node* node = current();
    if (node == nullptr) return uia::element_not_available;
    IUnknown* given = nullptr;
    switch (pattern) {
      case UIA_InvokePatternId:
        if (invokable(*node)) given = static_cast<uia::IInvokeProvider*>(this);
        break;
      case UIA_ValuePatternId:
        if (has_value(*node)) given = static_cast<uia::IValueProvider*>(this);
        break;
      case UIA_RangeValuePatternId:
        if (has_range(*node)) given = static_cast<uia::IRangeValueProvider*>(this);
        break;
      case UIA_TogglePatternId:
        if (toggles(*node)) given = static_cast<uia::IToggleProvider*>(this);
        break;
      case UIA_ExpandCollapsePatternId:
        if (expands(*node)) given = static_cast<uia::IExpandCollapseProvider*>(this);
        break;
      default:
        break;
    }
    if (given != nullptr) {
      // All the interfaces share references_, so AddRef through the pattern interface counts on
      // the same element.
      given->AddRef();
      *out = given;
    }
    return S_OK;
  }

  // A property this element does not fill is left VT_EMPTY. That is why the pattern properties are
  // set only when the matching predicate holds.
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    ::VariantInit(out);
    std::lock_guard lock(shared_->mutex);
    // Checked before current(), because without it the root would go on answering its name and
    // type after the bridge is gone.
    if (!shared_->alive) return uia::element_not_available;
    const Node* node = current();
    if (node == nullptr) {
      // A non-root element whose id has left the snapshot answers not available. The root falls
      // through to the answers below.
      if (!root_) return uia::element_not_available;
      // The window before its first snapshot.
      if (property == UIA_NamePropertyId) *out = text_variant(shared_->application_name);
      if (property == UIA_ControlTypePropertyId) *out = int_variant(uia::window_type);
      return S_OK;
    }
    // A negative focused index means nothing has focus. Otherwise the focused node's id is
    // compared with this node's id.
    const bool focused = shared_->snapshot.focused >= 0 &&
                         shared_->snapshot.nodes[static_cast<std::size_t>(shared_->snapshot.focused)].id == node->id;
    switch (property) {
      case UIA_ControlTypePropertyId: *out = int_variant(control_type(node->role)); break;
      case UIA_NamePropertyId: *out = text_variant(node->name); break;
      case UIA_AutomationIdPropertyId:
        // The root leaves its automation id empty. Other nodes give their id, which is also what
        // ties an element to its node across snapshots.
        if (!root_) *out = text_variant(node->id);
        break;
      case UIA_HelpTextPropertyId:
        if (!node->description.empty()) *out = text_variant(node->description);
        break;
      case UIA_IsEnabledPropertyId: *out = bool_variant(node->has(State::enabled)); break;
      case UIA_HasKeyboardFocusPropertyId: *out = bool_variant(focused); break;
      case UIA_IsKeyboardFocusablePropertyId: *out = bool_variant(node->has(State::focusable)); break;
      case UIA_IsPasswordPropertyId:
        *out = bool_variant(node->role == Role::password_field || node->has(State::password));
        break;
      case UIA_IsControlElementPropertyId:
      case UIA_IsContentElementPropertyId: *out = bool_variant(true); break;
      case UIA_FrameworkIdPropertyId: *out = text_variant("Velmora"); break;
      case UIA_ValueValuePropertyId:
        if (has_value(*node)) *out = text_variant(value_text(*node));
        break;
      case UIA_ValueIsReadOnlyPropertyId:
        // A value is read only when the node is marked read_only or cannot take set_value.
        if (has_value(*node)) *out = bool_variant(read_only(*node));
        break;
      case UIA_RangeValueValuePropertyId:
        // The percent is on the 0 to 100 scale given by get_Minimum and get_Maximum.
        if (has_range(*node)) *out = double_variant(*node->percent);
        break;
      case UIA_ExpandCollapseExpandCollapseStatePropertyId:
        if (expands(*node)) *out = int_variant(expand_state(*node));
        break;
      case uia::toggle_state_property:
        if (toggles(*node)) *out = int_variant(node->has(State::checked) ? uia::ToggleState_On : uia::ToggleState_Off);
        break;
      case uia::is_dialog_property:
        if (node->role == Role::dialog) *out = bool_variant(true);
        break;
      default: break;
    }
    return S_OK;
  }

  // Only the root has a host: the provider the system builds for the window, so the system's own
  // properties of the window join the root's. Non-root elements, a missing window or a missing
  // function give S_OK with null.
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The window's own provider gives the root what the system knows of the window.
    if (!root_ || shared_->window == nullptr) return S_OK;
    const auto& table = uia::functions();
    if (table.host_provider_from_hwnd == nullptr) return S_OK;
    return table.host_provider_from_hwnd(shared_->window, out);
  }

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(shared_->mutex);
    const Snapshot& snapshot = shared_->snapshot;
    const int at = index();
    if (!shared_->alive || (at < 0 && !root_)) return uia::element_not_available;
    if (at < 0) return S_OK;
    const Node& node = snapshot.nodes[static_cast<std::size_t>(at)];
    int target = -1;
    switch (direction) {
      case NavigateDirection_Parent:
        // The root reports no parent here. A non-root node whose parent is -1 is given the root as
        // parent: max(-1, 0) is 0.
        if (!root_) target = std::max(node.parent, 0);
        break;
      case NavigateDirection_FirstChild:
        if (!node.children.empty()) target = node.children.front();
        break;
      case NavigateDirection_LastChild:
        if (!node.children.empty()) target = node.children.back();
        break;
      case NavigateDirection_NextSibling:
      case NavigateDirection_PreviousSibling: {
        // The root has no siblings within the fragment, and neither does a node without a parent.
        if (root_ || node.parent < 0) break;
        const auto& siblings = snapshot.nodes[static_cast<std::size_t>(node.parent)].children;
        // The sibling position is found by searching the parent's children for this node's index.
        // Later entries in that list are the next siblings.
        const auto it = std::find(siblings.begin(), siblings.end(), at);
        if (it == siblings.end()) break;
        if (direction == NavigateDirection_NextSibling && it + 1 != siblings.end()) target = *(it + 1);
        if (direction == NavigateDirection_PreviousSibling && it != siblings.begin()) target = *(it - 1);
        break;
      }
    }
    // Every navigation builds a fresh Element whose single reference passes to the caller.
    if (target >= 0) *out = static_cast<IRawElementProviderFragment*>(element_at(shared_, snapshot, target));
    return S_OK;
  }

  // A non-root id has two parts: the append marker, so that UI Automation prefixes the host
  // window's id, then this id's number from number_of. Example: the first id ever asked for gets
  // {append, 1}. The root returns a null array and so takes its id from its window.
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The root's comes from its window.
    if (root_) return S_OK;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->alive) return uia::element_not_available;
    // A zero-based vector of two 32-bit integers, owned by the caller once it is returned.
    SAFEARRAY* ids = ::SafeArrayCreateVector(VT_I4, 0, 2);
    if (ids == nullptr) return E_OUTOFMEMORY;
    LONG at = 0;
    int value = uia::append_runtime_id;
    ::SafeArrayPutElement(ids, &at, &value);
    at = 1;
    value = shared_->number_of(id_);
    ::SafeArrayPutElement(ids, &at, &value);
    *out = ids;
    return S_OK;
  }

  // The near edges are floored and the far edges ceiled, so a fractional rectangle widens to whole
  // pixels. Example: x0 = 10.4, x1 = 20.2 and an origin x of 100 give left 110 and width 21 - 10 =
  // 11. A reversed span is clamped to a width or height of 0. The root before any snapshot answers
  // an empty rectangle with S_OK.
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (out == nullptr) return E_POINTER;
    *out = UiaRect{0, 0, 0, 0};
    std::lock_guard lock(shared_->mutex);
    if (!shared_->alive) return uia::element_not_available;
    const Node* node = current();
    if (node == nullptr) return root_ ? S_OK : uia::element_not_available;
    const auto [x, y] = shared_->origin();
    out->left = x + std::floor(node->rect.x0);
    out->top = y + std::floor(node->rect.y0);
    out->width = std::max(0.0, static_cast<double>(std::ceil(node->rect.x1) - std::floor(node->rect.x0)));
    out->height = std::max(0.0, static_cast<double>(std::ceil(node->rect.y1) - std::floor(node->rect.y0)));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFocus() override {
    {
      std::lock_guard lock(shared_->mutex);
      const Node* node = current();
      if (node == nullptr) return uia::element_not_available;
      if (!node->has(State::enabled)) return uia::element_not_enabled;
      // The checks run under the lock and the request is queued after it is released. A disabled
      // node answers element_not_enabled. A node that is neither focusable nor offers take_focus
      // is left alone, with S_OK. The focus moves only when the window thread handles the request.
      if (!node->has(State::focusable) && !node->can(Action::take_focus)) return S_OK;
    }
    shared_->ask(Request{Request::Kind::focus, id_, {}});
    return S_OK;
  }

  // Index 0 makes element_at build a root without reading any node, so this works even on an empty
  // snapshot. Each call returns a new root object, distinct from the bridge's own.
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(shared_->mutex);
    *out = static_cast<IRawElementProviderFragmentRoot*>(element_at(shared_, shared_->snapshot, 0));
    return S_OK;
  }

  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
    // The screen point becomes a client point. The search then descends from the root, at each
    // level taking the last child whose rectangle holds the point, since later children are drawn
    // over earlier ones, until no child holds it. Rectangles include x0 and y0 but not x1 and y1.
    // Example: if the root's children 1 and 2 both hold the point, 2 is taken and its children are
    // searched next. A point inside no child gives the root.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(shared_->mutex);
    const Snapshot& snapshot = shared_->snapshot;
    // Before the first snapshot there is nothing to hit.
    if (snapshot.nodes.empty()) return S_OK;
    const auto [ox, oy] = shared_->origin();
    const double px = x - ox, py = y - oy;
    auto inside = [&](const Node& n) { return px >= n.rect.x0 && px < n.rect.x1 && py >= n.rect.y0 && py < n.rect.y1; };
    // The topmost: the last child drawn that holds the point, all the way down.
    int at = 0;
    for (bool deeper = true; deeper;) {
      deeper = false;
      const auto& children = snapshot.nodes[static_cast<std::size_t>(at)].children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (inside(snapshot.nodes[static_cast<std::size_t>(*it)])) {
          at = *it;
          deeper = true;
          break;
        }
      }
    }
    *out = static_cast<IRawElementProviderFragment*>(element_at(shared_, snapshot, at));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(shared_->mutex);
    const Snapshot& snapshot = shared_->snapshot;
    // Only an index above 0 is returned. A focus on the root, or no focus, gives null.
    if (snapshot.focused > 0) {
      *out = static_cast<IRawElementProviderFragment*>(element_at(shared_, snapshot, snapshot.focused));
    }
    return S_OK;
  }

  // Invoke
  HRESULT STDMETHODCALLTYPE Invoke() override { return invoke_if([](const Node&) { return true; }); }

  // Value
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
    {
      // Checked under the lock; the text is converted and queued after the lock is released. A
      // disabled node answers element_not_enabled, and a read-only one answers invalid_operation.
      // The node's value changes only after the window thread applies the request and publishes
      // again, so until then get_Value returns the old text.
      std::lock_guard lock(shared_->mutex);
      const Node* node = current();
      if (node == nullptr) return uia::element_not_available;
      if (!node->has(State::enabled)) return uia::element_not_enabled;
      if (read_only(*node)) return uia::invalid_operation;
    }
    shared_->ask(Request{Request::Kind::set_value, id_, narrow(value)});
    return S_OK;
  }
  // Password text reads as empty, through value_text. The BSTR belongs to the caller.
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(shared_->mutex);
    const Node* node = current();
    if (node == nullptr) return uia::element_not_available;
    *out = bstr(value_text(*node));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(shared_->mutex);
    const Node* node = current();
    if (node == nullptr) return uia::element_not_available;
    *out = read_only(*node) ? TRUE : FALSE;
    return S_OK;
  }

  // RangeValue: a progress, read only.
  HRESULT STDMETHODCALLTYPE SetValue(double) override { return uia::invalid_operation; }
  // The percent on the 0 to 100 scale, or 0 when the node has none.
  HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(shared_->mutex);
    const Node* node = current();
    if (node == nullptr) return uia::element_not_available;
    *out = node->percent.value_or(0);
    return S_OK;
  }
  // Fixed bounds and steps on a 0 to 100 scale, even though SetValue(double) refuses every value.
  HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override { return constant(out, 100); }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override { return constant(out, 0); }
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override { return constant(out, 10); }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override { return constant(out, 1); }

  // Toggle: the check box's own click.
  HRESULT STDMETHODCALLTYPE Toggle() override { return invoke_if([](const Node&) { return true; }); }
  // Only on or off is reported, never an indeterminate state.
  HRESULT STDMETHODCALLTYPE get_ToggleState(uia::ToggleState* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(shared_->mutex);
    const Node* node = current();
    if (node == nullptr) return uia::element_not_available;
    *out = node->has(State::checked) ? uia::ToggleState_On : uia::ToggleState_Off;
    return S_OK;
  }

  // ExpandCollapse: the control's click, when it changes the state.
  HRESULT STDMETHODCALLTYPE Expand() override {
    // Expand queues a click only when the node is not yet expanded, and Collapse only when it is.
    // Otherwise they return S_OK and queue nothing. Both send the same invoke request, so the
    // window's click is what changes the state.
    return invoke_if([](const Node& node) { return !node.has(State::expanded); });
  }
  HRESULT STDMETHODCALLTYPE Collapse() override {
    return invoke_if([](const Node& node) { return node.has(State::expanded); });
  }
  HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(uia::ExpandCollapseState* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(shared_->mutex);
    const Node* node = current();
    if (node == nullptr) return uia::element_not_available;
    *out = expand_state(*node);
    return S_OK;
  }

  // Static, so that changes_between can use it on old and new nodes alike. Only expanded or
  // collapsed is ever reported.
  static uia::ExpandCollapseState expand_state(const Node& node) {
    return node.has(State::expanded) ? uia::ExpandCollapseState_Expanded : uia::ExpandCollapseState_Collapsed;
  }

 private:
  // Private so that only Release can end an element.
  ~Element() = default;

  // A node is read only when marked so or when it cannot take set_value.
  static bool read_only(const Node& node) { return node.has(State::read_only) || !node.can(Action::set_value); }

  // Under the lock.
  int index() const {
    // The caller holds the lock. Returns -1 when the bridge is gone, the snapshot is empty or the
    // id is not found. The root is index 0 whenever there is any node.
    if (!shared_->alive || shared_->snapshot.nodes.empty()) return -1;
    return root_ ? 0 : shared_->snapshot.index_of(id_);
  }
  // The pointer stays good only while the lock is held, because publish replaces the snapshot.
  const Node* current() const {
    const int at = index();
    return at < 0 ? nullptr : &shared_->snapshot.nodes[static_cast<std::size_t>(at)];
  }

  // Used by Invoke, Toggle, Expand and Collapse. Under the lock it checks that the node exists, is
  // enabled and can be invoked, and that `wanted` holds for its present state. A false `wanted`
  // returns S_OK without queueing. The request is queued after the lock is released.
  template <typename Wanted>
  HRESULT invoke_if(Wanted wanted) {
    {
      std::lock_guard lock(shared_->mutex);
      const Node* node = current();
      if (node == nullptr) return uia::element_not_available;
      if (!node->has(State::enabled)) return uia::element_not_enabled;
      if (!node->can(Action::invoke)) return uia::invalid_operation;
      if (!wanted(*node)) return S_OK;
    }
    shared_->ask(Request{Request::Kind::invoke, id_, {}});
    return S_OK;
  }

  // Fills a pointer with a fixed number, for the range bounds and steps.
  HRESULT constant(double* out, double value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  // Keeps Shared alive for as long as the element, which can outlive the bridge while a client
  // holds it.
  std::shared_ptr<Shared> shared_;
  std::string id_;
  bool root_;
  // Starts at 1: the creator owns the first reference.
  std::atomic<ULONG> references_ = 1;
};

// A new reference.
Element* element_at(const std::shared_ptr<Shared>& shared, const Snapshot& snapshot, int index) {
  // Index 0 always gives a root with an empty id, without reading the nodes. For any other index
  // the caller holds the lock and the index is within the snapshot.
  const bool root = index == 0;
  return new Element(shared, root ? std::string() : snapshot.nodes[static_cast<std::size_t>(index)].id, root);
}

// Held ends its element with Release, not delete, because the destructor is private and clients
// may still hold references.
struct Released {
  void operator()(Element* element) const;
};
using Held = std::unique_ptr<Element, Released>;

// Picks the interface that UI Automation's event and provider functions take.
IRawElementProviderSimple* simple(Element* element) { return static_cast<IRawElementProviderSimple*>(element); }

void Released::operator()(Element* element) const {
  // A Held that is null releases nothing.
  if (element != nullptr) element->Release();
}

class UiaBridge;
// The static window procedure finds the one bridge here, and open_bridge refuses a second bridge
// while one is set.
UiaBridge* active_bridge = nullptr;
// The window's procedure before the bridge replaced it. Every message the bridge does not answer
// goes on to it.
WNDPROC previous_procedure = nullptr;
LRESULT CALLBACK answer_readers(HWND window, UINT message, WPARAM w, LPARAM l);

// A change a reader hears about, found under the lock and raised after it.
struct Change {
  // Changes are gathered in publish while the lock is held, then raised after it is released.
  // before and after are used only by property changes, and publish clears both after raising.
  enum class What { focus, property, structure, child_added, menu_opened } what;
  int index = 0;
  PROPERTYID property = 0;
  VARIANT before{};
  VARIANT after{};
};

class UiaBridge final : public Bridge {
 public:
  // Shared is filled before the root element exists. active_bridge is set before the window
  // procedure is replaced, so the first message routed to answer_readers already finds the bridge.
  explicit UiaBridge(BridgeEdges edges) : edges_(std::move(edges)), shared_(std::make_shared<Shared>()) {
    shared_->window = static_cast<HWND>(edges_.native_window);
    shared_->application_name = edges_.application_name;
    shared_->repaint = edges_.repaint;
    root_.reset(new Element(shared_, {}, true));
    active_bridge = this;
    previous_procedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(shared_->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&answer_readers)));
  }

  // The old procedure is put back only if answer_readers is still the window's procedure, so a
  // procedure installed afterwards is not overwritten. The root is released, then alive is cleared
  // so that elements clients still hold answer not available. repaint is dropped so they no longer
  // ask for frames.
  ~UiaBridge() override {
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(shared_->window, GWLP_WNDPROC)) == &answer_readers) {
      ::SetWindowLongPtrW(shared_->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_procedure));
    }
    release_root();
    {
      std::lock_guard lock(shared_->mutex);
      shared_->alive = false;
      shared_->repaint = nullptr;
    }
    active_bridge = nullptr;
  }

  // Read without the lock, since asked is atomic.
  bool listening() const override { return shared_->asked.load(); }

  // The snapshot is swapped and compared while the lock is held. Events are raised only after the
  // lock is released, so providers queried during the events can take it. Each event gets its own
  // element, released by Held when the loop moves on.
  void publish(Snapshot next) override {
    std::vector<Change> changes;
    {
      std::lock_guard lock(shared_->mutex);
      // The new snapshot moves in, and the old one comes back for the comparison.
      const Snapshot before = std::exchange(shared_->snapshot, std::move(next));
      changes = changes_between(before, shared_->snapshot);
    }
    const auto& table = uia::functions();
    for (Change& change : changes) {
      Held element(element_for(change.index));
      // An index with no node gives no element, and its change is skipped.
      if (!element) continue;
      switch (change.what) {
        case Change::What::focus:
          if (table.raise_automation_event) table.raise_automation_event(simple(element.get()), uia::focus_changed_event);
          break;
        case Change::What::menu_opened:
          if (table.raise_automation_event) table.raise_automation_event(simple(element.get()), uia::menu_opened_event);
          break;
        case Change::What::property:
          if (table.raise_property_changed_event) {
            table.raise_property_changed_event(simple(element.get()), change.property, change.before, change.after);
          }
          break;
        case Change::What::structure:
        case Change::What::child_added:
          if (table.raise_structure_changed_event) {
            SAFEARRAY* ids = nullptr;
            // For the root this gives an empty id.
            element->GetRuntimeId(&ids);
            std::vector<int> id = runtime_id_of(ids);
            table.raise_structure_changed_event(simple(element.get()),
                                                change.what == Change::What::child_added
                                                    ? uia::StructureChangeType_ChildAdded
                                                    : uia::StructureChangeType_ChildrenInvalidated,
                                                id.data(), static_cast<int>(id.size()));
          }
          break;
      }
      ::VariantClear(&change.before);
      ::VariantClear(&change.after);
    }
  }

  void announce(const std::string& text) override {
    const auto& table = uia::functions();
    // When the system lacks notification events, announcements are dropped and this is logged only
    // once.
    if (table.raise_notification_event == nullptr) {
      if (!said_no_notifications_) {
        journal::log_line("accessibilité : ce système n'offre pas les annonces UI Automation, elles ne seront pas dites");
        said_no_notifications_ = true;
      }
      return;
    }
    // Both strings are freed right after the raise. The notification goes out on the root with the
    // ImportantAll processing flag.
    BSTR said = bstr(text);
    BSTR activity = ::SysAllocString(L"velmora-annonce");
    table.raise_notification_event(simple(root_.get()), uia::NotificationKind_Other,
                                   uia::NotificationProcessing_ImportantAll, said, activity);
    ::SysFreeString(said);
    ::SysFreeString(activity);
  }

  // Returns the queued requests in arrival order and leaves the queue empty.
  std::vector<Request> take_requests() override {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->requests, {});
  }

  // From the window procedure, on the window thread.
  std::optional<LRESULT> message(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Only WM_GETOBJECT for the UI Automation root object is answered. The first one sets asked,
    // logs once and asks for a frame, so the window starts building snapshots. Any other message,
    // or this one without the system function, returns nullopt and goes on to the previous
    // procedure.
    if (message == WM_GETOBJECT && static_cast<LONG>(l) == uia::root_object_id) {
      const auto& table = uia::functions();
      if (table.return_raw_element_provider == nullptr) return std::nullopt;
      if (!shared_->asked.exchange(true)) {
        journal::log_line("accessibilité : un client UI Automation lit la fenêtre, l'arbre est construit");
        if (edges_.repaint) edges_.repaint();
      }
      return table.return_raw_element_provider(window, w, l, simple(root_.get()));
    }
    // When the window is destroyed, its providers are disconnected before it goes. The message
    // still goes on to the previous procedure.
    if (message == WM_DESTROY) release_root();
    return std::nullopt;
  }

 private:
  // Handing a null provider for the window tells UI Automation that its providers are gone. This
  // happens only if a client ever asked. released_ keeps WM_DESTROY and the destructor from doing
  // it twice.
  void release_root() {
    const auto& table = uia::functions();
    if (shared_->asked && table.return_raw_element_provider != nullptr && !released_) {
      table.return_raw_element_provider(shared_->window, 0, 0, nullptr);
    }
    released_ = true;
  }

  // The root is the bridge's own object with an added reference, taken without the lock. Other
  // indices get a new element, or null when they fall outside the snapshot.
  Element* element_for(int index) {
    if (index == 0) {
      root_->AddRef();
      return root_.get();
    }
    std::lock_guard lock(shared_->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= shared_->snapshot.nodes.size()) return nullptr;
    return element_at(shared_, shared_->snapshot, index);
  }

  // Takes ownership of the array: it is copied, then destroyed. A null array gives an empty
  // vector. If reading the bounds fails, the starting values of 0 and -1 make the loop run zero
  // times.
  static std::vector<int> runtime_id_of(SAFEARRAY* ids) {
    std::vector<int> out;
    if (ids == nullptr) return out;
    LONG low = 0, high = -1;
    ::SafeArrayGetLBound(ids, 1, &low);
    ::SafeArrayGetUBound(ids, 1, &high);
    for (LONG at = low; at <= high; ++at) {
      int value = 0;
      ::SafeArrayGetElement(ids, &at, &value);
      out.push_back(value);
    }
    ::SafeArrayDestroy(ids);
    return out;
  }

  // Nodes are matched by id, except the root, which is matched by position 0. Each matched node is
  // compared through the same predicates GetPropertyValue uses, with the old and new values
  // attached. A node not found gives nothing, unless a dialog or menu appears after the first
  // snapshot: that gives child_added, plus menu_opened for a menu. Removed nodes raise nothing.
  // After the first snapshot only a focus change can be reported, and the focus change comes last.
  static std::vector<Change> changes_between(const Snapshot& before, const Snapshot& now) {
    std::vector<Change> changes;
    auto property = [&](int index, PROPERTYID id, VARIANT was, VARIANT is) {
      changes.push_back(Change{Change::What::property, index, id, was, is});
    };
    auto children_ids = [](const Snapshot& s, const Node& n) {
      std::vector<std::string_view> ids;
      for (int c : n.children) ids.push_back(s.nodes[static_cast<std::size_t>(c)].id);
      return ids;
    };
    for (std::size_t i = 0; i < now.nodes.size(); ++i) {
      const Node& node = now.nodes[i];
      const int index = static_cast<int>(i);
      // The root is matched by position, whatever id it carries.
      const Node* was = i == 0 ? (before.nodes.empty() ? nullptr : &before.nodes[0]) : before.find(node.id);
      if (was == nullptr) {
        // A popup that opens is a child the reader must hear of at once.
        if (!before.nodes.empty() && (node.role == Role::dialog || node.role == Role::menu)) {
          changes.push_back(Change{Change::What::child_added, index, 0, {}, {}});
          if (node.role == Role::menu) changes.push_back(Change{Change::What::menu_opened, index, 0, {}, {}});
        }
        continue;
      }
      if (node.name != was->name) property(index, UIA_NamePropertyId, text_variant(was->name), text_variant(node.name));
      if (node.has(State::enabled) != was->has(State::enabled)) {
        property(index, UIA_IsEnabledPropertyId, bool_variant(was->has(State::enabled)),
                 bool_variant(node.has(State::enabled)));
      }
      if (node.description != was->description) {
        property(index, UIA_HelpTextPropertyId, text_variant(was->description), text_variant(node.description));
      }
      if (has_value(node) && value_text(node) != value_text(*was)) {
        property(index, UIA_ValueValuePropertyId, text_variant(value_text(*was)), text_variant(value_text(node)));
      }
      if (has_range(node) && node.percent != was->percent) {
        property(index, UIA_RangeValueValuePropertyId, double_variant(was->percent.value_or(0)),
                 double_variant(*node.percent));
      }
      if (toggles(node) && node.has(State::checked) != was->has(State::checked)) {
        // The toggle states are carried as 1 for checked and 0 for unchecked.
        property(index, uia::toggle_state_property, int_variant(was->has(State::checked) ? 1 : 0),
                 int_variant(node.has(State::checked) ? 1 : 0));
      }
      if (expands(node) && node.has(State::expanded) != was->has(State::expanded)) {
        property(index, UIA_ExpandCollapseExpandCollapseStatePropertyId, int_variant(Element::expand_state(*was)),
                 int_variant(Element::expand_state(node)));
      }
      // Children are compared as ordered lists of ids, so a reordering also counts as a structure
      // change.
      if (!before.nodes.empty() && children_ids(now, node) != children_ids(before, *was)) {
        changes.push_back(Change{Change::What::structure, index, 0, {}, {}});
      }
    }
    // A focus on the root or no focus counts as no id. An event is raised only when a new id
    // differs from the one before, so losing focus raises nothing. Example: a focus moving from id
    // "ok" to id "cancel" at index 3 raises a focus change at 3.
    const std::string_view focused_now = now.focused > 0 ? now.nodes[static_cast<std::size_t>(now.focused)].id : "";
    const std::string_view focused_before =
        before.focused > 0 ? before.nodes[static_cast<std::size_t>(before.focused)].id : "";
    if (!focused_now.empty() && focused_now != focused_before) {
      changes.push_back(Change{Change::What::focus, now.focused, 0, {}, {}});
    }
    return changes;
  }

  // The edges are kept for the repaint call on the first client request.
  BridgeEdges edges_;
  std::shared_ptr<Shared> shared_;
  // The bridge's own reference to the root, handed to UI Automation on every root WM_GETOBJECT.
  Held root_;
  bool released_ = false;
  bool said_no_notifications_ = false;
};

// Installed over the window's procedure by the bridge's constructor. It lets the bridge answer
// first and passes every other message on.
LRESULT CALLBACK answer_readers(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (active_bridge != nullptr) {
    if (auto answer = active_bridge->message(window, message, w, l)) return *answer;
  }
  return ::CallWindowProcW(previous_procedure, window, message, w, l);
}

}  // namespace

// Returns null when a bridge already exists, when there is no native window, or when the system's
// UI Automation function is missing; only that last case is logged.
std::unique_ptr<Bridge> open_bridge(BridgeEdges edges) {
  // One window answers per process; without a window or the system's
  // library there is nothing to answer with.
  if (active_bridge != nullptr || edges.native_window == nullptr) return nullptr;
  if (uia::functions().return_raw_element_provider == nullptr) {
    journal::log_line("accessibilité : UI Automation absent de ce système, la fenêtre n'offre pas d'arbre");
    return nullptr;
  }
  return std::make_unique<UiaBridge>(std::move(edges));
}

}  // namespace accessibilite
