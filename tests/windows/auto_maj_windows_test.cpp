// The launcher's self-update on Windows (under Wine in CI), where the running
// executable is renamed aside and the path is empty until the new one is
// renamed there: files held the way an antivirus holds them.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "commun/canal.hpp"
#include "commun/journal_capture.hpp"
#include "commun/langue.hpp"
#include "integration/maj-auto/banc_launcher.hpp"
#include "maj/auto_maj.hpp"

namespace fs = std::filesystem;
using vmr_tests::LauncherBench;
using vmr_tests::log_text;

namespace {

// Opened with no sharing at all: neither renamed nor deleted while held.
HANDLE hold(const fs::path& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Win32SelfUpdate : public vmr_tests::SelfUpdateTest {};

}  // namespace

// After the set-aside both side files are taken: the new one cannot be put
// in place, nor the old one back. Both stay, and the player is told which to
// rename.
TEST_F(Win32SelfUpdate, NeitherLauncherCanBePutAtThePath) {
  maj::set_file_retry_wait([](std::chrono::milliseconds) {});
  auto entry = bench.publish("nouveau launcher");
  ASSERT_TRUE(entry);
  std::vector<HANDLE> held;
  auto result = vmr_tests::run_self_update(bench.inputs(*entry), [&](maj::SwapStep step) {
    if (step != maj::SwapStep::set_aside) return;
    held.push_back(hold(bench.fresh()));
    held.push_back(hold(bench.old()));
  });
  for (HANDLE h : held) {
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), vmr_tests::neither_launcher_text);
  EXPECT_NE(log_text().find("remplacement échoué, ancien exe non remis en place : "), std::string::npos) << log_text();
  EXPECT_FALSE(fs::exists(bench.executable()));
  EXPECT_EQ(vmr_tests::read_file(bench.old()), LauncherBench::old_bytes());
  EXPECT_EQ(vmr_tests::read_file(bench.fresh()), "nouveau launcher");
}

// A new executable held as a scanner holds it is waited for while the running
// one is still at its path; the swap then goes on.
TEST_F(Win32SelfUpdate, ANewExecutableHeldByAScannerIsWaitedForBeforeTheSetAside) {
  auto entry = bench.publish("nouveau launcher");
  ASSERT_TRUE(entry);
  HANDLE held = INVALID_HANDLE_VALUE;
  std::vector<bool> executable_in_place_while_waiting;
  maj::set_file_retry_wait([&](std::chrono::milliseconds) {
    executable_in_place_while_waiting.push_back(fs::exists(bench.executable()));
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);  // the scan ends
    held = INVALID_HANDLE_VALUE;
  });
  std::vector<maj::SwapStep> steps;
  auto result = vmr_tests::run_self_update(bench.inputs(*entry), [&](maj::SwapStep step) {
    steps.push_back(step);
    if (step == maj::SwapStep::old_removed) held = hold(bench.fresh());
  });
  if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  EXPECT_EQ(executable_in_place_while_waiting, std::vector<bool>{true});
  // The new file was put in place; these bytes are no program, so the
  // relaunch fails and the old executable is put back.
  EXPECT_EQ(steps.back(), maj::SwapStep::new_in_place);
  ASSERT_FALSE(result);
  EXPECT_NE(log_text().find("relancement impossible ("), std::string::npos) << log_text();
  EXPECT_EQ(vmr_tests::read_file(bench.executable()), LauncherBench::old_bytes());
}
