#pragma once
// Loopback HTTP servers for the client tests, run on their own threads.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/net.hpp"

namespace vmr_tests {

using namespace std::chrono_literals;

// An httplib server on an ephemeral loopback port, run on its own thread.
template <typename S>
class InBackground {
 public:
  template <typename... A>
  explicit InBackground(A&&... arguments) : server(std::forward<A>(arguments)...) {}
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    // Binding before the thread starts means port is set when start returns. The wait on
    // is_running means a request sent right after start finds the server listening.
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~InBackground() {
    // stop lets listen_after_bind return, so the join that follows can finish. A server that was
    // never started has no joinable thread.
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  S server;
  int port = 0;

 private:
  std::thread thread_;
};

inline std::string test_body(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return text;
}

inline void add_redirect_routes(httplib::Server& server) {
  server.Get(R"(/r/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    // A request for /r/3 is redirected to /r/2, then /r/1, then /r/0, which answers "fin": three
    // hops in all.
    int remaining = std::stoi(request.matches[1]);
    if (remaining == 0) {
      response.set_content("fin", "text/plain");
    } else {
      response.set_redirect("/r/" + std::to_string(remaining - 1));
    }
  });
}

inline net::ClientProfile with_short_limits(net::ClientProfile profile) {
  // Only limits that are set are shortened to 300 ms. An unset limit stays unset.
  if (profile.headers_timeout) profile.headers_timeout = 300ms;
  if (profile.read_timeout) profile.read_timeout = 300ms;
  if (profile.total_timeout) profile.total_timeout = 300ms;
  return profile;
}

}  // namespace vmr_tests
