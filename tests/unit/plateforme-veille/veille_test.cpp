// StayAwake on Linux: asks logind for a "sleep" inhibitor over the system bus
// and holds it until destroyed. The bus here is a private dbus-daemon, and
// logind a stand-in that answers Inhibit with the write end of a pipe: the
// read end sees the end of the pipe exactly when the launcher lets go.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "plateforme/plateforme.hpp"

namespace {

constexpr const char* manager_xml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>)";

// A private bus with a stand-in logind on its own thread.
class FakeLogind {
 public:
  // Starts dbus-daemon through popen with --print-pid and reads that pid line, then runs serve on
  // its own thread and waits for it to report. If popen or the read fails it returns early with
  // address_ empty and state_ still 0, so ready() is false and the test skips.
  FakeLogind() {
    const std::string socket = (folder_.path() / "bus").string();
    const std::string command = std::string(VMR_DBUS_DAEMON) + " --session --nofork --nopidfile --address=unix:path=" +
                                socket + " --print-pid";
    daemon_ = ::popen(command.c_str(), "r");
    char pid_text[32] = {};
    if (daemon_ == nullptr || std::fgets(pid_text, sizeof pid_text, daemon_) == nullptr) return;
    daemon_pid_ = std::atoi(pid_text);
    address_ = "unix:path=" + socket;
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // The wait is bounded: if serve has not reported within 10 seconds, the constructor returns
    // anyway and ready() stays false.
    ready_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return state_ != 0; });
  }
  // The loop is quit and the thread joined before anything serve uses is torn down. Then the
  // pipe's read end is closed, the daemon gets SIGTERM, and pclose waits for it to exit.
  ~FakeLogind() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    if (read_end_ >= 0) ::close(read_end_);
    if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
    if (daemon_ != nullptr) ::pclose(daemon_);
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    // state_ is 1 only once serve has registered the object and got a reply to RequestName. It is
    // -1 on any failure and 0 while serve has not reported yet.
    return state_ == 1;
  }
  const std::string& address() const { return address_; }
  std::string last_request() {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // The inhibitor handed out is still held by someone.
  bool inhibitor_held() {
    // With a zero timeout, poll returns 0 only while the read end has neither data nor hangup.
    // That means some copy of the write end is still open; once every copy is closed, poll reports
    // POLLHUP.
    pollfd p{read_end_, POLLIN, 0};
    return read_end_ >= 0 && ::poll(&p, 1, 0) == 0;
  }
  // Waits (bounded) until the inhibitor is let go.
  bool wait_released() {
    pollfd p{read_end_, POLLIN, 0};
    // Blocks for up to 10000 ms and is true on the first event that is a hangup or readable data.
    return read_end_ >= 0 && ::poll(&p, 1, 10000) == 1 && (p.revents & (POLLHUP | POLLIN)) != 0;
  }

 private:
  // Runs on the serve thread for each Inhibit call. It records "what who mode" and drops "why", so
  // the launcher's call gives "sleep Velmora block". It keeps the pipe's read end and hands back
  // the write end.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer user) {
    auto* self = static_cast<FakeLogind*>(user);
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    // If no pipe can be made, the caller gets a D-Bus error instead of a descriptor.
    if (::pipe(ends) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
      return;
    }
    {
      std::lock_guard lock(self->mutex_);
      self->request_ = std::string(what) + " " + who + " " + mode;
      self->read_end_ = ends[0];
    }
    GUnixFDList* list = g_unix_fd_list_new();
    // The "h" value carries the index into the attached descriptor list, not the descriptor number
    // itself.
    const gint index = g_unix_fd_list_append(list, ends[1], nullptr);
    ::close(ends[1]);  // the list holds its own copy until the answer is sent
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
    g_object_unref(list);
  }

  // Owns its own main context, pushed as thread default before connecting, so the connection and
  // the registered object dispatch on this thread. It connects as a bus client, exports the object
  // at login1's path and claims login1's name. It then publishes the outcome in state_, wakes the
  // constructor, and runs the loop until the destructor quits it.
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    int state = -1;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(manager_xml, nullptr);
    // Only method calls are served; there are no property handlers.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    if (bus != nullptr && node != nullptr &&
        g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr) > 0) {
      // Bounded to 5 seconds; any reply at all counts as success.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
          nullptr, nullptr);
      if (reply != nullptr) {
        state = 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      state_ = state;
    }
    ready_changed_.notify_all();
    // On failure the loop is never run and everything is released at once; the constructor has
    // already been woken with -1.
    if (state == 1) g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  vmr_tests::TempFolder folder_;
  FILE* daemon_ = nullptr;
  int daemon_pid_ = 0;
  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  int state_ = 0;
  std::string request_;
  int read_end_ = -1;
};

class BusAddress {
 public:
  // Saves DBUS_SYSTEM_BUS_ADDRESS, possibly absent, and points it at the given address for this
  // object's lifetime. The destructor hands the saved value back, empty optional included.
  explicit BusAddress(const std::string& address) : saved_(plateforme::environment_variable("DBUS_SYSTEM_BUS_ADDRESS")) {
    plateforme::set_environment_variable("DBUS_SYSTEM_BUS_ADDRESS", address);
  }
  ~BusAddress() { plateforme::set_environment_variable("DBUS_SYSTEM_BUS_ADDRESS", saved_); }

 private:
  std::optional<std::string> saved_;
};

}  // namespace

TEST(StayAwake, HoldsALogindSleepInhibitorUntilDestroyed) {
  FakeLogind logind;
  if (!logind.ready()) GTEST_SKIP() << "dbus-daemon ne démarre pas ici : inhibiteur non vérifié";
  // Declared after logind, so it is destroyed first and the variable is restored before the daemon
  // stops. The inner scope ends StayAwake before wait_released looks at the pipe.
  BusAddress bus(logind.address());
  {
    const plateforme::StayAwake awake;
    EXPECT_TRUE(awake.held());
    EXPECT_EQ(logind.last_request(), "sleep Velmora block");
    EXPECT_TRUE(logind.inhibitor_held());
  }
  EXPECT_TRUE(logind.wait_released());
}

TEST(StayAwake, WithoutABusNothingIsHeldAndTheTaskGoesOn) {
  vmr_tests::TempFolder folder;
  // The path names no socket, so connecting fails at once.
  BusAddress bus("unix:path=" + (folder.path() / "absent").string());
  const plateforme::StayAwake awake;
  EXPECT_FALSE(awake.held());
}

// A bus that takes the connection and never says a word: the connection's
// set-up is bounded too, so the task is never held by it.
TEST(StayAwake, ABusThatNeverAnswersDoesNotHoldTheTask) {
  vmr_tests::TempFolder folder;
  const std::string path = (folder.path() / "muet").string();
  // The socket listens but the test never accepts or writes, so the D-Bus handshake gets no
  // answer. StayAwake must still come back, with held() false.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  // No terminator is copied: address{} zeroed sun_path, and the size check above leaves room for
  // the trailing zero.
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  BusAddress bus("unix:path=" + path);
  {
    const plateforme::StayAwake awake;
    EXPECT_FALSE(awake.held());
  }
  ::close(listener);
}
