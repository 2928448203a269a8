// Staying awake on Linux: a logind "sleep" inhibitor, asked over the system
// bus through GIO (already linked for the credential store). logind holds it
// until the descriptor it hands back is closed. No system bus, no logind or a
// refusal: nothing is held and the task runs all the same. The call is bounded
// so that a task never waits long on it.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

constexpr int call_timeout_ms = 2000;

// Cancels unless disarmed in time: the connection's set-up (connecting,
// authenticating, saying hello) has no time limit of its own.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, limit, [this] { return disarmed_; })) g_cancellable_cancel(cancellable_);
    });
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    changed_.notify_all();
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  std::thread thread_;
};

int take_sleep_inhibitor() {
  // A connection of our own, closed at the end: the inhibitor lives on in
  // its descriptor, and GIO's shared connection is left alone.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (address == nullptr) return -1;
  GDBusConnection* bus = nullptr;
  {
    const Deadline deadline{std::chrono::milliseconds(call_timeout_ms)};
    bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(), nullptr);
  }
  g_free(address);
  if (bus == nullptr) return -1;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep", "Velmora", "Téléchargement ou déplacement du jeu en cours", "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &fds, nullptr, nullptr);
  int descriptor = -1;
  if (reply != nullptr) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (fds != nullptr) descriptor = g_unix_fd_list_get(fds, index, nullptr);
    g_variant_unref(reply);
  }
  if (fds != nullptr) g_object_unref(fds);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return descriptor;
}

}  // namespace

StayAwake::StayAwake() {
  inhibitor_ = take_sleep_inhibitor();
  held_ = inhibitor_ >= 0;
}

StayAwake::~StayAwake() {
  if (inhibitor_ >= 0) ::close(inhibitor_);
}

}  // namespace plateforme
