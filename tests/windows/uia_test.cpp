// The UI Automation provider in its own process, the system's functions
// replaced by a recorder: the window's answer to WM_GETOBJECT, the tree a
// client walks, the patterns' requests, and the events raised.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "accessibilite/pont.hpp"
#include "accessibilite/windows/uia.hpp"

namespace {

using accessibilite::Action;
using accessibilite::Node;
using accessibilite::Request;
using accessibilite::Role;
using accessibilite::Snapshot;
using accessibilite::State;
namespace uia = accessibilite::uia;

// Converts a wide string to UTF-8. A null pointer gives an empty string. The first call's length
// counts the terminator, so the buffer holds length − 1 bytes. When that length is 0 (failure) or
// 1 (an empty input), the second call is skipped and the result is empty.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

// The VARIANT starts as VT_EMPTY. EXPECT is used rather than ASSERT because the helper returns a
// value, so a failed call still hands back whatever the provider left. The caller owns the VARIANT
// and clears it.
VARIANT property(IRawElementProviderSimple* element, PROPERTYID id) {
  VARIANT v;
  ::VariantInit(&v);
  EXPECT_EQ(element->GetPropertyValue(id, &v), S_OK);
  return v;
}
std::string text_of(IRawElementProviderSimple* element, PROPERTYID id) {
  VARIANT v = property(element, id);
  // A BSTR becomes text and VT_EMPTY becomes "". Any other type becomes "?", so a property of the
  // wrong type fails the comparison instead of passing as empty.
  std::string out = v.vt == VT_BSTR ? utf8(v.bstrVal) : std::string(v.vt == VT_EMPTY ? "" : "?");
  ::VariantClear(&v);
  return out;
}
int int_of(IRawElementProviderSimple* element, PROPERTYID id) {
  VARIANT v = property(element, id);
  // VT_I4 gives its value and VT_BOOL gives 1 or 0. Any other type gives -1, which no expected
  // flag or control type holds.
  return v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal == VARIANT_TRUE ? 1 : 0) : -1;
}

// What the recorder saw, in order.
struct Raised {
  // Set by the recorder: an automation event other than focus_changed_event is always recorded as
  // "menu".
  std::string what;  // "focus", "menu", "propriete", "structure", "annonce"
  std::string id;    // the element's automation id ("" for the root)
  // For "propriete" this is the property id, for "structure" the StructureChangeType, and 0 for
  // the other kinds.
  int detail = 0;    // property id, structure change
  std::string text;  // new value, or the announcement
  // Defaulted equality lets a whole vector of events be compared with one EXPECT_EQ.
  bool operator==(const Raised&) const = default;
};
// The recorder's lambdas capture nothing, so they reach the tests through these globals, which
// SetUp resets before each test.
std::vector<Raised> raised;
// Holds the first root handed out, with one reference the test adds and TearDown releases.
IRawElementProviderSimple* given_root = nullptr;
// Counts every call to return_raw_element_provider, including those with a null root, which is how
// the bridge letting go is seen.
int returned_for = 0;

std::string id_of(IRawElementProviderSimple* element) { return text_of(element, UIA_AutomationIdPropertyId); }

// Builds the table the provider calls instead of the system's functions. Each entry records into
// the globals above and reports success.
uia::Functions recorder() {
  uia::Functions table;
  // A null root is the window letting go: it is counted and answered with 0. Otherwise the object
  // id must be the root's. Only the first root is kept and AddRef'd, so later requests do not leak
  // references. The 42 lets ask_root prove that this entry answered.
  table.return_raw_element_provider = [](HWND, WPARAM, LPARAM l, IRawElementProviderSimple* root) -> LRESULT {
    ++returned_for;
    if (root == nullptr) return 0;
    EXPECT_EQ(static_cast<LONG>(l), uia::root_object_id);
    if (given_root == nullptr) {
      root->AddRef();
      given_root = root;
    }
    return 42;
  };
  // Reports no host provider, with success.
  table.host_provider_from_hwnd = [](HWND, IRawElementProviderSimple** out) -> HRESULT {
    *out = nullptr;
    return S_OK;
  };
  table.raise_automation_event = [](IRawElementProviderSimple* element, EVENTID id) -> HRESULT {
    raised.push_back({id == uia::focus_changed_event ? "focus" : "menu", id_of(element), 0, {}});
    return S_OK;
  };
  // The old value is ignored. A double is truncated to an int (50.0 prints "50"), and any other
  // non-BSTR, non-bool type prints lVal, such as 1 for an expanded state.
  table.raise_property_changed_event = [](IRawElementProviderSimple* element, PROPERTYID id, VARIANT, VARIANT now) {
    std::string shown = now.vt == VT_BSTR ? utf8(now.bstrVal)
                        : now.vt == VT_BOOL ? (now.boolVal == VARIANT_TRUE ? "vrai" : "faux")
                        : now.vt == VT_R8   ? std::to_string(static_cast<int>(now.dblVal))
                                            : std::to_string(now.lVal);
    raised.push_back({"propriete", id_of(element), id, shown});
    return S_OK;
  };
  table.raise_structure_changed_event = [](IRawElementProviderSimple* element, uia::StructureChangeType kind, int* ids,
                                           int count) -> HRESULT {
    // The root's runtime id is its window's, which the system knows.
    const std::string id = id_of(element);
    // An element with an empty automation id is the root, which sends no runtime id. Every other
    // element sends two ints, the first being append_runtime_id.
    EXPECT_EQ(count, id.empty() ? 0 : 2);
    if (count > 0) {
      EXPECT_EQ(ids[0], uia::append_runtime_id);
    }
    raised.push_back({"structure", id, kind, {}});
    return S_OK;
  };
  table.raise_notification_event = [](IRawElementProviderSimple* element, uia::NotificationKind,
                                      uia::NotificationProcessing, BSTR text, BSTR) -> HRESULT {
    // Only the element and the announced text are kept; the kind, processing and the second string
    // are not recorded.
    raised.push_back({"annonce", id_of(element), 0, utf8(text)});
    return S_OK;
  };
  return table;
}

Node node(std::string id, Role role, std::string name, int parent, accessibilite::Rect rect,
          std::uint16_t states = State::enabled, std::uint8_t actions = 0) {
  Node n;
  n.id = std::move(id);
  n.role = role;
  n.name = std::move(name);
  n.parent = parent;
  n.rect = rect;
  n.states = states;
  n.actions = actions;
  return n;
}

// The sign-in card of the launcher, in small.
Snapshot card() {
  Snapshot s;
  s.nodes.push_back(node("fenetre", Role::window, "Velmora Online", -1, {0, 0, 640, 400}));
  s.nodes.push_back(node("carte", Role::group, "Connexion", 0, {10, 10, 330, 390}));
  // The half-pixel bottom edge checks fractional rectangles: the expected row for pseudo reads
  // height 31 for 70.5 − 40.
  s.nodes.push_back(node("pseudo", Role::text_field, "Pseudo", 1, {20, 40, 320, 70.5f},
                         State::enabled | State::focusable, Action::set_value | Action::take_focus));
  s.nodes.back().value = "ana";
  s.nodes.push_back(node("mot-de-passe", Role::password_field, "Mot de passe", 1, {20, 80, 320, 110},
                         State::enabled | State::focusable | State::password, Action::set_value | Action::take_focus));
  // Without State::enabled this button is the disabled one: it reports IsEnabled 0, and Invoke on
  // it is refused.
  s.nodes.push_back(node("se-connecter", Role::button, "Se connecter", 1, {20, 120, 320, 150},
                         State::focusable, Action::invoke | Action::take_focus));
  s.nodes.back().description = "Entrez votre pseudo et votre mot de passe";
  s.nodes.push_back(node("souvenir", Role::check_box, "Rester connecté", 1, {20, 160, 320, 180},
                         State::enabled | State::focusable | State::checkable | State::checked, Action::invoke));
  s.nodes.push_back(node("progression", Role::progress_bar, "Téléchargement", 0, {340, 300, 630, 320}));
  s.nodes.back().value = "42 %";
  s.nodes.back().percent = 42;
  s.nodes.push_back(node("compte", Role::button, "Compte", 0, {560, 10, 630, 40},
                         State::enabled | State::focusable | State::expandable, Action::invoke));
  // These lists set the walk order. The root has carte, progression and compte; carte has the four
  // controls.
  s.nodes[0].children = {1, 6, 7};
  s.nodes[1].children = {2, 3, 4, 5};
  s.focused = 2;
  return s;
}

class UiaProvider : public ::testing::Test {
 protected:
  // The recorder is installed before the window and bridge exist, so every system call the bridge
  // makes lands in the recorder.
  void SetUp() override {
    raised.clear();
    given_root = nullptr;
    returned_for = 0;
    table_ = recorder();
    uia::replace_functions(&table_);
    WNDCLASSW type{};
    type.lpfnWndProc = ::DefWindowProcW;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"vmr-essai-uia";
    ::RegisterClassW(&type);
    window_ = ::CreateWindowExW(0, L"vmr-essai-uia", L"Velmora Online", WS_POPUP, 100, 50, 640, 400, nullptr,
                                nullptr, type.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    // Captured before the bridge opens, so the last provider test can check that closing the
    // bridge puts this procedure back.
    toolkit_procedure_ = ::GetWindowLongPtrW(window_, GWLP_WNDPROC);
    accessibilite::BridgeEdges edges;
    edges.native_window = window_;
    edges.repaint = [this] { ++repaints_; };
    bridge_ = accessibilite::open_bridge(std::move(edges));
    ASSERT_NE(bridge_, nullptr);
  }
  void TearDown() override {
    // The bridge closes first, which hands back its root through the recorder. The test's own
    // reference is dropped afterwards, then the window, then the system table is restored.
    bridge_.reset();
    if (given_root != nullptr) given_root->Release();
    ::DestroyWindow(window_);
    uia::replace_functions(nullptr);
  }

  IRawElementProviderSimple* ask_root() {
    // Answered by the recorder's 42, which only a call with a non-null root returns.
    EXPECT_EQ(::SendMessageW(window_, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id)), 42);
    return given_root;
  }

  // Every element under the root, depth first, as a reader walks them.
  std::vector<IRawElementProviderFragment*> walk() {
    std::vector<IRawElementProviderFragment*> out;
    IRawElementProviderFragment* root = nullptr;
    EXPECT_EQ(given_root->QueryInterface(uia::iid_fragment, reinterpret_cast<void**>(&root)), S_OK);
    std::vector<IRawElementProviderFragment*> stack{root};
    while (!stack.empty()) {
      IRawElementProviderFragment* at = stack.back();
      stack.pop_back();
      out.push_back(at);
      std::vector<IRawElementProviderFragment*> children;
      IRawElementProviderFragment* child = nullptr;
      at->Navigate(NavigateDirection_FirstChild, &child);
      while (child != nullptr) {
        children.push_back(child);
        IRawElementProviderFragment* next = nullptr;
        child->Navigate(NavigateDirection_NextSibling, &next);
        child = next;
      }
      // Children are pushed in reverse so the first child is popped next. This gives pre-order:
      // fenetre, carte, pseudo, mot-de-passe, se-connecter, souvenir, progression, compte.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
  }

  // Consumes the reference given and returns a new one on the simple interface. The caller then
  // owns only the result.
  static IRawElementProviderSimple* simple(IUnknown* element) {
    IRawElementProviderSimple* out = nullptr;
    element->QueryInterface(uia::iid_simple, reinterpret_cast<void**>(&out));
    element->Release();
    return out;
  }

  // Every walked element is released except the first whose automation id matches. That one is
  // returned for the caller to release, or nullptr if none matches.
  IRawElementProviderSimple* element(const std::string& id) {
    IRawElementProviderSimple* found = nullptr;
    for (IRawElementProviderFragment* e : walk()) {
      IRawElementProviderSimple* s = simple(e);
      if (found == nullptr && id_of(s) == id) {
        found = s;
      } else {
        s->Release();
      }
    }
    return found;
  }

  template <typename Pattern>
  Pattern* pattern(IRawElementProviderSimple* element, PATTERNID id) {
    IUnknown* given = nullptr;
    EXPECT_EQ(element->GetPatternProvider(id, &given), S_OK);
    return static_cast<Pattern*>(given);
  }

  // A member so that the table outlives its installation, since replace_functions takes its
  // address.
  uia::Functions table_;
  HWND window_ = nullptr;
  std::unique_ptr<accessibilite::Bridge> bridge_;
  int repaints_ = 0;
  LONG_PTR toolkit_procedure_ = 0;
};

TEST_F(UiaProvider, TheWindowAnswersTheRootRequestOnlyAndListensFromThen) {
  EXPECT_FALSE(bridge_->listening());
  // Other object ids (the client area's MSAA object) go on to the toolkit.
  ::SendMessageW(window_, WM_GETOBJECT, 0, static_cast<LPARAM>(static_cast<LONG>(OBJID_CLIENT)));
  // OBJID_CLIENT reaches the toolkit's procedure and never the recorder, so the count stays 0.
  EXPECT_EQ(returned_for, 0);
  EXPECT_FALSE(bridge_->listening());
  ASSERT_NE(ask_root(), nullptr);
  EXPECT_TRUE(bridge_->listening());
  EXPECT_EQ(repaints_, 1);  // the first snapshot comes without waiting for the player
  // The root before any snapshot is the window, by the application's name.
  EXPECT_EQ(text_of(given_root, UIA_NamePropertyId), "Velmora Online");
  EXPECT_EQ(int_of(given_root, UIA_ControlTypePropertyId), uia::window_type);
}

TEST_F(UiaProvider, AReaderWalksTheSnapshotWithItsTypesStatesAndScreenRectangles) {
  ASSERT_NE(ask_root(), nullptr);
  bridge_->publish(card());
  struct Row {
    std::string id, name;
    int type, enabled, focused, focusable, password;
    double left, top, width, height;
    std::string help;
  };
  // The window's client area is at (100, 50) on the screen.
  const std::vector<Row> expected = {
      {"", "Velmora Online", uia::window_type, 1, 0, 0, 0, 100, 50, 640, 400, ""},
      {"carte", "Connexion", uia::group_type, 1, 0, 0, 0, 110, 60, 320, 380, ""},
      {"pseudo", "Pseudo", uia::edit_type, 1, 1, 1, 0, 120, 90, 300, 31, ""},
      {"mot-de-passe", "Mot de passe", uia::edit_type, 1, 0, 1, 1, 120, 130, 300, 30, ""},
      {"se-connecter", "Se connecter", uia::button_type, 0, 0, 1, 0, 120, 170, 300, 30,
       "Entrez votre pseudo et votre mot de passe"},
      {"souvenir", "Rester connecté", uia::check_box_type, 1, 0, 1, 0, 120, 210, 300, 20, ""},
      {"progression", "Téléchargement", uia::progress_bar_type, 1, 0, 0, 0, 440, 350, 290, 20, ""},
      {"compte", "Compte", uia::button_type, 1, 0, 1, 0, 660, 60, 70, 30, ""},
  };
  std::vector<IRawElementProviderFragment*> seen = walk();
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    UiaRect rect{};
    EXPECT_EQ(seen[i]->get_BoundingRectangle(&rect), S_OK);
    EXPECT_EQ((std::vector<double>{rect.left, rect.top, rect.width, rect.height}),
              (std::vector<double>{expected[i].left, expected[i].top, expected[i].width, expected[i].height}));
    IRawElementProviderSimple* s = simple(seen[i]);
    EXPECT_EQ(id_of(s), expected[i].id);
    EXPECT_EQ(text_of(s, UIA_NamePropertyId), expected[i].name);
    EXPECT_EQ(int_of(s, UIA_ControlTypePropertyId), expected[i].type);
    EXPECT_EQ(int_of(s, UIA_IsEnabledPropertyId), expected[i].enabled);
    EXPECT_EQ(int_of(s, UIA_HasKeyboardFocusPropertyId), expected[i].focused);
    EXPECT_EQ(int_of(s, UIA_IsKeyboardFocusablePropertyId), expected[i].focusable);
    EXPECT_EQ(int_of(s, UIA_IsPasswordPropertyId), expected[i].password);
    EXPECT_EQ(text_of(s, UIA_HelpTextPropertyId), expected[i].help);
    s->Release();
  }
  // The root's point and focus lookups land on the topmost node and the focused one.
  IRawElementProviderFragmentRoot* root = nullptr;
  ASSERT_EQ(given_root->QueryInterface(uia::iid_fragment_root, reinterpret_cast<void**>(&root)), S_OK);
  IRawElementProviderFragment* at = nullptr;
  // Screen (130, 175) is client (30, 125). That point is inside carte and inside se-connecter {20,
  // 120, 320, 150}, and the deeper node wins.
  root->ElementProviderFromPoint(130, 175, &at);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(id_of(simple(at)), "se-connecter");
  IRawElementProviderFragment* focus = nullptr;
  root->GetFocus(&focus);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(id_of(simple(focus)), "pseudo");
  root->Release();
  // A node that is gone answers so, and never with another node's data.
  IRawElementProviderSimple* button = element("se-connecter");
  Snapshot without = card();
  // Keeps only fenetre and carte, so the button held above no longer exists.
  without.nodes.resize(2);
  without.nodes[0].children = {1};
  without.nodes[1].children = {};
  without.focused = -1;
  bridge_->publish(without);
  VARIANT v;
  EXPECT_EQ(button->GetPropertyValue(UIA_NamePropertyId, &v), uia::element_not_available);
  button->Release();
}

TEST_F(UiaProvider, PatternsQueueTheRequestsThePointerWouldMakeAndWakeTheWindow) {
  ASSERT_NE(ask_root(), nullptr);
  bridge_->publish(card());
  const int before = repaints_;
  IRawElementProviderSimple* account = element("compte");
  IRawElementProviderSimple* name = element("pseudo");
  IRawElementProviderSimple* password = element("mot-de-passe");
  IRawElementProviderSimple* check = element("souvenir");
  IRawElementProviderSimple* disabled = element("se-connecter");
  IRawElementProviderSimple* progress = element("progression");
  // The system calls providers from its own threads.
  std::thread reader([&] {
    auto* invoke = pattern<uia::IInvokeProvider>(account, UIA_InvokePatternId);
    ASSERT_NE(invoke, nullptr);
    EXPECT_EQ(invoke->Invoke(), S_OK);
    invoke->Release();
    auto* value = pattern<uia::IValueProvider>(name, UIA_ValuePatternId);
    ASSERT_NE(value, nullptr);
    BSTR shown = nullptr;
    value->get_Value(&shown);
    EXPECT_EQ(utf8(shown), "ana");
    ::SysFreeString(shown);
    // L"Zoé" must arrive as the UTF-8 bytes listed in expected.
    EXPECT_EQ(value->SetValue(L"Zo\u00e9"), S_OK);
    value->Release();
    auto* secret = pattern<uia::IValueProvider>(password, UIA_ValuePatternId);
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->SetValue(L"hunter2"), S_OK);
    secret->Release();
    auto* toggle = pattern<uia::IToggleProvider>(check, UIA_TogglePatternId);
    ASSERT_NE(toggle, nullptr);
    uia::ToggleState state{};
    toggle->get_ToggleState(&state);
    EXPECT_EQ(state, uia::ToggleState_On);
    EXPECT_EQ(toggle->Toggle(), S_OK);
    toggle->Release();
    // A disabled button refuses, and asks nothing of the window.
    auto* refused = pattern<uia::IInvokeProvider>(disabled, UIA_InvokePatternId);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Invoke(), uia::element_not_enabled);
    refused->Release();
    auto* expand = pattern<uia::IExpandCollapseProvider>(account, UIA_ExpandCollapsePatternId);
    ASSERT_NE(expand, nullptr);
    // Collapsing a node that is not expanded adds no request, so expected has no entry for it.
    EXPECT_EQ(expand->Collapse(), S_OK);  // already collapsed: nothing to do
    expand->Release();
    auto* range = pattern<uia::IRangeValueProvider>(progress, UIA_RangeValuePatternId);
    ASSERT_NE(range, nullptr);
    double percent = 0, maximum = 0;
    BOOL read_only = FALSE;
    range->get_Value(&percent);
    range->get_Maximum(&maximum);
    range->get_IsReadOnly(&read_only);
    EXPECT_EQ(percent, 42);
    EXPECT_EQ(maximum, 100);
    EXPECT_TRUE(read_only);
    range->Release();
    IRawElementProviderFragment* fragment = nullptr;
    name->QueryInterface(uia::iid_fragment, reinterpret_cast<void**>(&fragment));
    EXPECT_EQ(fragment->SetFocus(), S_OK);
    fragment->Release();
  });
  reader.join();
  // Patterns a node does not have are not offered.
  IUnknown* none = nullptr;
  EXPECT_EQ(progress->GetPatternProvider(UIA_InvokePatternId, &none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(name->GetPatternProvider(UIA_TogglePatternId, &none), S_OK);
  EXPECT_EQ(none, nullptr);
  // The password's value is never read back.
  EXPECT_EQ(text_of(password, UIA_ValueValuePropertyId), "");
  // One request per accepted call, in call order. The toggle arrives as an invoke of souvenir; the
  // refused Invoke and the no-op Collapse are absent.
  const std::vector<Request> expected = {
      {Request::Kind::invoke, "compte", ""},
      {Request::Kind::set_value, "pseudo", "Zo\xc3\xa9"},
      {Request::Kind::set_value, "mot-de-passe", "hunter2"},
      {Request::Kind::invoke, "souvenir", ""},
      {Request::Kind::focus, "pseudo", ""},
  };
  EXPECT_EQ(bridge_->take_requests(), expected);
  // take_requests empties the queue: a second call finds nothing.
  EXPECT_TRUE(bridge_->take_requests().empty());
  // One repaint per queued request, here 5.
  EXPECT_EQ(repaints_ - before, static_cast<int>(expected.size()));
  for (auto* e : {account, name, password, check, disabled, progress}) e->Release();
}

TEST_F(UiaProvider, ChangesBetweenSnapshotsAreRaisedAsEvents) {
  ASSERT_NE(ask_root(), nullptr);
  bridge_->publish(card());
  // Clears the events of the first snapshot so only the differences of the next one remain.
  raised.clear();
  Snapshot next = card();
  next.focused = 4;
  // Index 4 is se-connecter, which gains enabled and the focus below.
  next.nodes[4].states |= State::enabled;
  next.nodes[4].name = "Connexion…";
  next.nodes[6].percent = 50;
  next.nodes[6].value = "50 %";
  // mot-de-passe's value changes, yet no event for it appears in expected.
  next.nodes[3].value = "secret";  // never, but if a panel slipped, no event would carry it
  next.nodes[7].states |= State::expanded;
  // New node 8, added under the root, brings the ChildAdded and menu events.
  next.nodes.push_back(node("menu-compte", Role::menu, "Menu du compte", 0, {400, 40, 630, 200}));
  next.nodes[0].children.push_back(8);
  bridge_->publish(next);
  bridge_->announce("Installation terminée");
  const std::vector<Raised> expected = {
      {"structure", "", uia::StructureChangeType_ChildrenInvalidated, ""},
      {"propriete", "se-connecter", UIA_NamePropertyId, "Connexion…"},
      {"propriete", "se-connecter", UIA_IsEnabledPropertyId, "vrai"},
      {"propriete", "progression", UIA_ValueValuePropertyId, "50 %"},
      {"propriete", "progression", UIA_RangeValueValuePropertyId, "50"},
      {"propriete", "compte", UIA_ExpandCollapseExpandCollapseStatePropertyId, "1"},
      {"structure", "menu-compte", uia::StructureChangeType_ChildAdded, ""},
      {"menu", "menu-compte", 0, ""},
      {"focus", "se-connecter", 0, ""},
      {"annonce", "", 0, "Installation terminée"},
  };
  EXPECT_EQ(raised, expected);
  // The same snapshot again: nothing to say.
  raised.clear();
  bridge_->publish(next);
  // A snapshot equal to the last one published raises no event.
  EXPECT_TRUE(raised.empty());
}

TEST_F(UiaProvider, AnElementHeldAfterTheBridgeAnswersThatItIsGone) {
  ASSERT_NE(ask_root(), nullptr);
  bridge_->publish(card());
  IRawElementProviderSimple* button = element("compte");
  const int calls = returned_for;
  bridge_.reset();
  // The single extra call is the null root handed back when the bridge closes.
  EXPECT_EQ(returned_for, calls + 1);  // the window let go of its root
  EXPECT_EQ(::GetWindowLongPtrW(window_, GWLP_WNDPROC), toolkit_procedure_);  // the toolkit's procedure is back
  VARIANT v;
  EXPECT_EQ(button->GetPropertyValue(UIA_NamePropertyId, &v), uia::element_not_available);
  button->Release();
}

// The system's own table, as the launcher loads it where the tests run:
// under Wine the structure event is an entry that aborts the caller.
TEST(UiaSystemTable, NothingThatAbortsUnderWineIsCalled) {
  // Clears any replacement so functions() returns the system's table.
  uia::replace_functions(nullptr);
  const uia::Functions& system = uia::functions();
  EXPECT_NE(system.return_raw_element_provider, nullptr);
  if (uia::under_wine()) {
    // Only under Wine is the structure entry required to be null, since calling it there aborts.
    EXPECT_EQ(system.raise_structure_changed_event, nullptr);
  }
}

}  // namespace
