/*
 * Runs the keyring probe in a private D-Bus session with a fresh home. It does so once after
 * unlocking gnome-keyring with a piped password, and once with the bus address on a socket never
 * made. Each passes when the probe exits 0.
 */
#include <gtest/gtest.h>

#include "commun_trousseau.hpp"

using namespace vmr_tests;

TEST(SecretService, RoundTripInAnUnlockedKeyring) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "timeout"}) {
    if (!has_tool(tool)) GTEST_SKIP() << tool << " absent : test du trousseau réel impossible ici";
  }
  TempFolder home;
  // timeout 60 ends a hung session, and exec "$0" replaces the shell with the probe, whose quoted
  // path is passed as $0.
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS " + fresh_user_env(home) +
                        " timeout 60 dbus-run-session -- sh -c "
                        "'echo -n velmora | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                        "&& exec \"$0\" aller-retour' " +
                        quoted(VMR_SONDE_TROUSSEAU);
  EXPECT_EQ(run(command), 0);
}

TEST(SecretService, NoServiceMeansWriteFailsAndReadFindsNothing) {
  if (!has_tool("timeout")) GTEST_SKIP() << "timeout absent";
  TempFolder home;
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                        quoted((home / "aucun-bus").string()) + " " + fresh_user_env(home) + " timeout 60 " +
                        quoted(VMR_SONDE_TROUSSEAU) + " sans-service";
  EXPECT_EQ(run(command), 0);
}
