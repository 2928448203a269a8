// Close requests on Linux: the signals are blocked before any thread starts,
// so that only sigwait sees them.
#include <signal.h>

#include "fermeture.hpp"

namespace jeu_demo {

namespace {

sigset_t closing_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void prepare_close_requests() {
  sigset_t set = closing_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_close_request() {
  sigset_t set = closing_signals();
  int signal = 0;
  sigwait(&set, &signal);
}

bool send_close_request() { return false; }

}  // namespace jeu_demo
