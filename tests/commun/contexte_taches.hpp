#pragma once
// The launcher's window logic driven without a window in the integration
// tests: the fake shell's repaint requests wake the test, which runs the
// frames' channel polling until what it waits for has happened.
#include <chrono>
#include <functional>

#include "commun/fenetre_factice.hpp"
#include "interface/launcher.hpp"

namespace vmr_tests {

using namespace std::chrono_literals;

class TestContext final : public FakeContext {
 public:
  // Runs frames' channel polling until the condition holds or time runs out.
  bool run_until(interface::Launcher& launcher, const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      launcher.poll_channels(*this);
      if (condition()) return true;
      if (!wait_for_repaint(deadline, 200ms)) {
        launcher.poll_channels(*this);
        return condition();
      }
    }
  }
};

}  // namespace vmr_tests
