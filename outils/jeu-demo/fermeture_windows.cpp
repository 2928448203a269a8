// Close requests on Windows: a manual-reset event in the logon session's
// namespace, made by the running game and set by `Velmora.exe --fermer`, or
// Ctrl+C when it was given a console.
#include <windows.h>

#include "fermeture.hpp"

namespace jeu_demo {

namespace {

constexpr const wchar_t* close_event_name = L"Local\\VelmoraJeuDemoFermeture";
HANDLE close_event = nullptr;

BOOL WINAPI on_console_event(DWORD) {
  if (close_event != nullptr) ::SetEvent(close_event);
  return TRUE;
}

}  // namespace

void prepare_close_requests() {
  close_event = ::CreateEventW(nullptr, TRUE, FALSE, close_event_name);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_close_request() {
  // Without its event the game could never be asked to close: it ends at once.
  if (close_event == nullptr) return;
  ::WaitForSingleObject(close_event, INFINITE);
}

bool send_close_request() {
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, close_event_name);
  if (event == nullptr) return false;
  const bool sent = ::SetEvent(event) != 0;
  ::CloseHandle(event);
  return sent;
}

}  // namespace jeu_demo
