// A UI Automation client in its own process, with the client functions that
// Wine implements: finds the window by its title, then prints its tree as a
// reader walks it, one node a line (tests/windows/lecteur-uia reads it):
//
//   fenetre <left> <top> <width> <height>          the client area on the screen
//   rectangles oui|non                            whether the client library reads them
//   <depth> <type> <enabled> <focusable> <password> <left> <top> <width> <height> <id> | <name> | <value>
//
//   lecteur-uia.exe TITLE SECONDS
// Waits (at most SECONDS) for a tree holding a button: the window builds it
// only once a client asked for its root.
#include <windows.h>
#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

DECLARE_HANDLE(HUIANODE);

enum ConditionType { ConditionType_True = 0 };
struct UiaCondition {
  ConditionType type;
};
enum TreeScope { TreeScope_Element = 1 };
struct UiaCacheRequest {
  UiaCondition* view;
  TreeScope scope;
  PROPERTYID* properties;
  int property_count;
  PATTERNID* patterns;
  int pattern_count;
  int element_mode;  // AutomationElementMode_Full
};

struct Client {
  HRESULT(WINAPI* node_from_handle)(HWND, HUIANODE*) = nullptr;
  BOOL(WINAPI* node_release)(HUIANODE) = nullptr;
  HRESULT(WINAPI* get_property_value)(HUIANODE, PROPERTYID, VARIANT*) = nullptr;
  HRESULT(WINAPI* navigate)(HUIANODE, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
  HRESULT(WINAPI* node_from_variant)(VARIANT*, HUIANODE*) = nullptr;
};

template <typename F>
bool look_up(HMODULE library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  if (slot == nullptr) std::fprintf(stderr, "lecteur-uia : %s absent de uiautomationcore.dll\n", name);
  return slot != nullptr;
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), L'\0');
  if (length > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), length);
  return out;
}

Client client;
// Wine 8's client knows no type for the rectangle property and says so.
bool rectangles_unsupported = false;

std::string text(HUIANODE node, PROPERTYID id) {
  VARIANT v;
  ::VariantInit(&v);
  std::string out;
  if (SUCCEEDED(client.get_property_value(node, id, &v)) && v.vt == VT_BSTR) out = utf8(v.bstrVal);
  ::VariantClear(&v);
  return out;
}
int number(HUIANODE node, PROPERTYID id) {
  VARIANT v;
  ::VariantInit(&v);
  int out = -1;
  if (SUCCEEDED(client.get_property_value(node, id, &v))) {
    if (v.vt == VT_I4) out = v.lVal;
    if (v.vt == VT_BOOL) out = v.boolVal == VARIANT_TRUE ? 1 : 0;
  }
  ::VariantClear(&v);
  return out;
}
std::vector<double> rectangle(HUIANODE node) {
  VARIANT v;
  ::VariantInit(&v);
  std::vector<double> out;
  const HRESULT hr = client.get_property_value(node, UIA_BoundingRectanglePropertyId, &v);
  if (hr == E_NOTIMPL) rectangles_unsupported = true;
  if (SUCCEEDED(hr) && v.vt == (VT_ARRAY | VT_R8)) {
    double* values = nullptr;
    if (SUCCEEDED(::SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&values)))) {
      out.assign(values, values + v.parray->rgsabound[0].cElements);
      ::SafeArrayUnaccessData(v.parray);
    }
  }
  ::VariantClear(&v);
  return out;
}

// The node in that direction, or none.
HUIANODE step(HUIANODE node, NavigateDirection direction) {
  UiaCondition everything{ConditionType_True};
  UiaCacheRequest request{&everything, TreeScope_Element, nullptr, 0, nullptr, 0, 1};
  SAFEARRAY* data = nullptr;
  BSTR tree = nullptr;
  HUIANODE found = nullptr;
  if (SUCCEEDED(client.navigate(node, direction, &everything, &request, &data, &tree)) && data != nullptr) {
    LONG at[2] = {0, 0};
    VARIANT v;
    ::VariantInit(&v);
    if (SUCCEEDED(::SafeArrayGetElement(data, at, &v))) client.node_from_variant(&v, &found);
    ::SafeArrayDestroy(data);
  }
  ::SysFreeString(tree);
  return found;
}

struct Line {
  int depth;
  std::string shown;
  int type;
};

void read_tree(HUIANODE node, int depth, std::vector<Line>& lines) {
  const int type = number(node, UIA_ControlTypePropertyId);
  const std::vector<double> r = rectangle(node);
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "%d %d %d %d %d %.0f %.0f %.0f %.0f ", depth, type,
                number(node, UIA_IsEnabledPropertyId), number(node, UIA_IsKeyboardFocusablePropertyId),
                number(node, UIA_IsPasswordPropertyId), r.size() == 4 ? r[0] : -1, r.size() == 4 ? r[1] : -1,
                r.size() == 4 ? r[2] : -1, r.size() == 4 ? r[3] : -1);
  const std::string id = text(node, UIA_AutomationIdPropertyId);
  lines.push_back({depth,
                   numbers + (id.empty() ? std::string("-") : id) + " | " + text(node, UIA_NamePropertyId) + " | " +
                       text(node, UIA_ValueValuePropertyId),
                   type});
  for (HUIANODE child = step(node, NavigateDirection_FirstChild); child != nullptr;) {
    read_tree(child, depth + 1, lines);
    HUIANODE next = step(child, NavigateDirection_NextSibling);
    client.node_release(child);
    child = next;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage : lecteur-uia.exe TITRE SECONDES\n");
    return 2;
  }
  const std::wstring title = wide(argv[1]);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE library = ::LoadLibraryW(L"uiautomationcore.dll");
  if (library == nullptr || !look_up(library, "UiaNodeFromHandle", client.node_from_handle) ||
      !look_up(library, "UiaNodeRelease", client.node_release) ||
      !look_up(library, "UiaGetPropertyValue", client.get_property_value) ||
      !look_up(library, "UiaNavigate", client.navigate) ||
      !look_up(library, "UiaHUiaNodeFromVariant", client.node_from_variant)) {
    return 1;
  }
  std::vector<Line> lines;
  HWND window = nullptr;
  // The window appears, then its tree once asked: read again until it holds a button.
  for (;;) {
    // Found again at each turn: a window of that title may come and go first.
    window = ::FindWindowW(nullptr, title.c_str());
    if (window != nullptr) {
      HUIANODE root = nullptr;
      if (SUCCEEDED(client.node_from_handle(window, &root)) && root != nullptr) {
        lines.clear();
        read_tree(root, 0, lines);
        client.node_release(root);
        bool button = false;
        for (const Line& line : lines) button = button || line.type == 50000;
        if (button) break;
      }
    }
    if (std::chrono::steady_clock::now() > limit) {
      std::fprintf(stderr, "lecteur-uia : %s\n", window == nullptr ? "aucune fenêtre de ce titre" : "aucun bouton dans l'arbre");
      for (const Line& line : lines) std::fprintf(stderr, "%s\n", line.shown.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  RECT client_area{};
  POINT corner{0, 0};
  ::GetClientRect(window, &client_area);
  ::ClientToScreen(window, &corner);
  std::printf("fenetre %ld %ld %ld %ld\n", corner.x, corner.y, client_area.right, client_area.bottom);
  std::printf("rectangles %s\n", rectangles_unsupported ? "non" : "oui");
  for (const Line& line : lines) std::printf("%s\n", line.shown.c_str());
  return 0;
}
