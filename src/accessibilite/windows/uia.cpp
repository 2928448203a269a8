/*
 * Resolves the UI Automation entry points from the system32 copy of uiautomationcore.dll into one
 * table, built on the first call to functions() that finds no replacement and then kept.
 * replace_functions swaps in a test table through an atomic pointer checked on every call; nullptr
 * restores the system table.
 */
#include "accessibilite/windows/uia.hpp"

#include <atomic>
#include <mutex>

namespace accessibilite::uia {

namespace {

template <typename F>
void look_up(HMODULE library, const char* name, F& slot) {
  // A missing export gives null, so that member stays null.
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

Functions load_system_table() {
  Functions table;
  HMODULE library = ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Without the library, every member stays null.
  if (library == nullptr) return table;
  look_up(library, "UiaReturnRawElementProvider", table.return_raw_element_provider);
  look_up(library, "UiaHostProviderFromHwnd", table.host_provider_from_hwnd);
  look_up(library, "UiaRaiseAutomationEvent", table.raise_automation_event);
  look_up(library, "UiaRaiseAutomationPropertyChangedEvent", table.raise_property_changed_event);
  look_up(library, "UiaRaiseNotificationEvent", table.raise_notification_event);
  look_up(library, "UiaDisconnectProvider", table.disconnect_provider);
  // Wine exports the structure event as an unimplemented entry, which
  // aborts the program that calls it: left out there.
  if (!under_wine()) look_up(library, "UiaRaiseStructureChangedEvent", table.raise_structure_changed_event);
  return table;
}

std::atomic<const Functions*> replaced = nullptr;

}  // namespace

const Functions& functions() {
  if (const Functions* table = replaced.load()) return *table;
  // The static's initialisation runs once, even when threads race on the first call.
  static const Functions system = load_system_table();
  return system;
}

void replace_functions(const Functions* table) { replaced.store(table); }

bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace accessibilite::uia
