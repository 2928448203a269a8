// The launcher killed (SIGKILL) at each step of the swap: whatever the step,
// the executable's path holds a whole launcher, old or new, and the next
// start removes what was left beside it.
#include <gtest/gtest.h>

#include <algorithm>

#include "commun/journal_capture.hpp"
#include "commun/processus_posix.hpp"
#include "commun/langue.hpp"
#include "integration/maj-auto/banc_launcher.hpp"
#include "maj/auto_maj.hpp"

namespace fs = std::filesystem;
using vmr_tests::LauncherBench;
using vmr_tests::read_file;

namespace {

std::string new_program() { return vmr_tests::recording_program("relance.txt", "nouveau launcher 0.8.0"); }

// Starts the helper; returns its process id, or -1.
pid_t start_helper(const std::vector<std::string>& arguments) {
  return vmr_tests::spawn_program(VMR_ESSAI_BASCULE, arguments);
}

// Runs the executable's path as the player would start it; its output file
// says which launcher answered.
std::string run_launcher(const fs::path& folder, const fs::path& executable) {
  std::error_code ignored;
  fs::remove(folder / "ancien.txt", ignored);
  fs::remove(folder / "relance.txt", ignored);
  const std::string command = "cd '" + folder.string() + "' && '" + executable.string() + "' essai";
  if (std::system(command.c_str()) != 0) return "ne démarre pas";
  if (fs::exists(folder / "ancien.txt")) return "ancien";
  if (fs::exists(folder / "relance.txt")) return "nouveau";
  return "rien";
}

}  // namespace

TEST(SwapKilled, EveryStepLeavesAWholeLauncherAndTheNextStartCleansUp) {
  struct Case {
    maj::SwapStep step;
    const char* at_path;                 // which launcher answers at the executable's path
    std::vector<std::string> left;       // side files just after the kill
  };
  const std::vector<Case> cases = {
      {maj::SwapStep::new_written, "ancien", {"velmora-launcher.nouveau.exe"}},
      {maj::SwapStep::old_removed, "ancien", {"velmora-launcher.nouveau.exe"}},
      {maj::SwapStep::set_aside, "ancien", {"velmora-launcher.nouveau.exe", "velmora-launcher.old.exe"}},
      {maj::SwapStep::new_in_place, "nouveau", {"velmora-launcher.old.exe"}},
  };
  for (const Case& c : cases) {
    const int step = static_cast<int>(c.step);
    SCOPED_TRACE(step);
    LauncherBench bench;
    VMR_REQUIRE_BENCH(bench);
    ASSERT_TRUE(bench.publish(new_program()));
    vmr_tests::TempFolder marks;
    const fs::path marker = marks / "etape";
    const pid_t pid = start_helper({bench.executable().string(), bench.update_address(), std::to_string(step),
                                    marker.string()});
    ASSERT_GT(pid, 0);
    const auto stopped = vmr_tests::kill_at_marker(pid, marker);
    ASSERT_TRUE(stopped.reached);
    ASSERT_TRUE(stopped.killed);

    std::vector<std::string> expected = c.left;
    expected.push_back("velmora-launcher");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bench.files(), expected);
    // The old launcher is always whole somewhere.
    if (fs::exists(bench.old())) {
      EXPECT_EQ(read_file(bench.old()), LauncherBench::old_bytes());
    }
    EXPECT_EQ(run_launcher(bench.folder(), bench.executable()), c.at_path);

    // The next start: only the launcher stays, and it still starts.
    maj::remove_self_update_leftovers(bench.executable());
    EXPECT_EQ(run_launcher(bench.folder(), bench.executable()), c.at_path);
    std::error_code ignored;
    fs::remove(bench.folder() / "ancien.txt", ignored);
    fs::remove(bench.folder() / "relance.txt", ignored);
    EXPECT_EQ(bench.files(), std::vector<std::string>{"velmora-launcher"});
  }
}
