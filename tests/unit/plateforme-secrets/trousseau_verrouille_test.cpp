#include <gtest/gtest.h>

#include "commun_trousseau.hpp"

using namespace vmr_tests;

// With a display, a keyring that is not unlocked asks for a password in a
// dialog that nobody answers: the store must give up on its own and fail.
TEST(SecretService, UnansweredPasswordDialogIsAFailureNotAFreeze) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "timeout", "xvfb-run"}) {
    if (!has_tool(tool)) GTEST_SKIP() << tool << " absent : test du trousseau verrouillé impossible ici";
  }
  TempFolder home;
  std::string command = "env -u DBUS_SESSION_BUS_ADDRESS " + fresh_user_env(home) +
                        " timeout 120 xvfb-run -a dbus-run-session -- sh -c "
                        "'gnome-keyring-daemon --start --components=secrets >/dev/null && exec \"$0\" verrouille' " +
                        quoted(VMR_SONDE_TROUSSEAU);
  EXPECT_EQ(run(command), 0);
}
