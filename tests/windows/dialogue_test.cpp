// The shell's folder dialog, driven from a second thread that finds it by its
// title and presses a button (needs a display: run under Xvfb).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "plateforme/plateforme.hpp"

namespace fs = std::filesystem;

namespace {

// The first visible dialog-class window of this process, if any. Wine shows
// the folder dialog titled "Select Folder" whatever SetTitle asked, so the
// dialog is found by its class, not by its title.
HWND find_own_dialog() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && std::wstring(name) == L"#32770") {
          reinterpret_cast<Search*>(data)->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits (bounded) for the dialog, then sends it `command`.
std::thread press_when_shown(WPARAM command, std::atomic<bool>& pressed) {
  return std::thread([command, &pressed] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (HWND dialog = find_own_dialog()) {
        ::PostMessageW(dialog, WM_COMMAND, command, 0);
        pressed = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

}  // namespace

TEST(Win32FolderDialog, CancelGivesNothing) {
  vmr_tests::TempFolder dir;
  std::atomic<bool> pressed = false;
  std::thread presser_thread = press_when_shown(IDCANCEL, pressed);
  auto picked = plateforme::pick_folder(dir.path(), "Velmora annuler");
  presser_thread.join();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(picked.has_value());
}

TEST(Win32FolderDialog, StartPathThatNeverExistedStillOpensTheDialog) {
  vmr_tests::TempFolder dir;
  for (const fs::path& start : {dir / "jamais" / "créé", fs::path()}) {
    std::atomic<bool> pressed = false;
    std::thread presser_thread = press_when_shown(IDCANCEL, pressed);
    auto picked = plateforme::pick_folder(start, "Dossier d'installation de Velmora Online");
    presser_thread.join();
    EXPECT_TRUE(pressed) << start;
    EXPECT_FALSE(picked.has_value());
  }
}
