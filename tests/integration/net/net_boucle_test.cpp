// The HTTP client against real loopback servers: time limits, redirects,
// statuses and body reading (TLS: net_tls_test.cpp).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "commun/tcp_brut.hpp"
#include "integration/net/serveurs_test.hpp"
#include "net/net.hpp"

using namespace std::chrono_literals;
using vmr_tests::test_body;
using vmr_tests::with_short_limits;
using vmr_tests::InBackground;
using vmr_tests::add_redirect_routes;
namespace tcp = vmr_tests::tcp;

namespace {

// A bare TCP server whose connections do exactly what the test says, for the
// misbehaviours an HTTP server library will not produce.
class RawServer {
 public:
  // listen_on_loopback binds the listener and fills port_. The acceptor thread gives each accepted
  // connection its own thread, which runs handle_ and closes the socket once the handler returns.
  // If listening failed, the acceptor returns at once.
  explicit RawServer(std::function<void(tcp::Socket, RawServer&)> handle) : handle_(std::move(handle)) {
    listener_ = tcp::listen_on_loopback(port_);
    acceptor_ = std::thread([this] {
      if (listener_ == tcp::invalid) return;
      while (true) {
        const tcp::Socket connection = tcp::accept_connection(listener_);
        if (connection == tcp::invalid) return;  // shut down
        connections_.emplace_back([this, connection] {
          handle_(connection, *this);
          tcp::close_socket(connection);
        });
      }
    });
  }
  // The order matters. First done_ is set under the lock and waiters are woken, so handlers parked
  // in hold_until_the_end return. Stopping the listener then makes accept_connection return
  // invalid, which ends the acceptor. The acceptor is joined before connections_ is walked,
  // because only the acceptor appends to that vector, and the listener is released last.
  ~RawServer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    tcp::stop_listening(listener_);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    tcp::release_listener(listener_);
  }
  int port() const { return port_; }
  std::string url(std::string_view path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // Holds the connection open, silent, until the server is destroyed.
  void hold_until_the_end() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups, and also a destructor that set done_ before this wait
    // began.
    cv_.wait(lock, [&] { return done_; });
  }

  // Reads until the blank line that ends the headers and discards the text; any request body is
  // left unread. A receive result of zero or less (closed or failed) ends the loop quietly.
  static void read_request(tcp::Socket connection) {
    std::string text_read;
    char chunk[1024];
    while (text_read.find("\r\n\r\n") == std::string::npos) {
      const std::ptrdiff_t n = tcp::receive(connection, chunk, sizeof(chunk));
      if (n <= 0) return;
      text_read.append(chunk, static_cast<std::size_t>(n));
    }
  }
  static void send(tcp::Socket connection, std::string_view text) { tcp::send_all(connection, text); }

 private:
  std::function<void(tcp::Socket, RawServer&)> handle_;
  tcp::Socket listener_ = tcp::invalid;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace

// The server reads the request and then stays silent, so each profile must fail on its own time
// limit with no status and a timeout message in French or English. The read-only case drops the
// header timeout so that the 300 ms read timeout alone must end the wait. The website case has
// https_only off because it targets the plain loopback URL.
TEST(LoopbackClient, ServerThatNeverAnswersIsGivenUp) {
  RawServer silent([](tcp::Socket connection, RawServer& server) {
    RawServer::read_request(connection);
    server.hold_until_the_end();
  });
  net::ClientProfile read_only = net::service_profile();
  read_only.headers_timeout.reset();
  read_only.read_timeout = 300ms;
  struct Case {
    const char* name;
    net::ClientProfile profile;
  } cases[] = {
      {"service", with_short_limits(net::service_profile())},
      {"lecture seule", read_only},
      {"site (durée totale)", [] {
         auto profile = with_short_limits(net::website_profile());
         profile.https_only = false;
         return profile;
       }()},
  };
  for (const auto& c : cases) {
    net::HttpClient client(c.profile);
    auto response = client.send(net::get_request(silent.url()));
    EXPECT_FALSE(response) << c.name;
    if (response) continue;
    EXPECT_FALSE(response.error().status) << c.name;
    const std::string& text = response.error().text;
    EXPECT_TRUE(text.find("délai") != std::string::npos || text.find("timed out") != std::string::npos)
        << c.name << " : " << text;
  }
}

// The server promises 1000 bytes, sends 100 and goes silent. The 100 bytes are delivered, then
// read must return an error mentioning aucune donnée rather than 0, which would mean a normal end.
TEST(LoopbackClient, BodyThatStallsMidWayIsGivenUp) {
  RawServer blocked([](tcp::Socket connection, RawServer& server) {
    RawServer::read_request(connection);
    RawServer::send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    RawServer::send(connection, std::string(100, 'x'));
    server.hold_until_the_end();
  });
  net::HttpClient client(with_short_limits(net::service_profile()));
  auto response = client.send(net::get_request(blocked.url()));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 200);
  std::size_t received = 0;
  std::vector<char> chunk(64 * 1024);
  std::optional<std::string> error;
  // Each read yields an error, 0 at the end of the body, or the number of bytes copied.
  while (!error) {
    auto n = response->read(chunk);
    if (!n) {
      error = n.error();
    } else if (*n == 0) {
      break;
    } else {
      received += *n;
    }
  }
  EXPECT_EQ(received, 100u);
  ASSERT_TRUE(error) << "un corps bloqué ne doit pas finir normalement";
  EXPECT_NE(error->find("aucune donnée"), std::string::npos) << *error;
}

// The port of a server that has just been destroyed is treated as free. Connecting there must fail
// with no HTTP status.
TEST(LoopbackClient, ConnectionRefusedIsNoAnswer) {
  int free_port = 0;
  {
    RawServer ephemeral([](tcp::Socket, RawServer&) {});
    free_port = ephemeral.port();
  }
  net::HttpClient client(net::service_profile());
  auto response = client.send(net::get_request("http://127.0.0.1:" + std::to_string(free_port) + "/"));
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().status);
}

// One background cpp-httplib server is shared by the whole suite; it is created in SetUpTestSuite
// and deleted in TearDownTestSuite. Its routes serve an error status, a 100-byte body, a Latin-1
// byte, a chunked body with no length, and a large body with a custom header.
class ClientHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new InBackground<httplib::Server>();
    httplib::Server& s = server_->server;
    add_redirect_routes(s);
    s.Get("/erreur", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content(R"({"erreur":"x"})", "application/json");
    });
    s.Get("/cent", [](const httplib::Request&, httplib::Response& r) { r.set_content(std::string(100, 'a'), "text/plain"); });
    s.Get("/latin1", [](const httplib::Request&, httplib::Response& r) { r.set_content("caf\xe9", "text/plain"); });
    s.Get("/sans-longueur", [](const httplib::Request&, httplib::Response& r) {
      // Writes 5 chunks of 40 bytes, 200 in all, with no Content-Length, so any size limit has to
      // be enforced while reading.
      r.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        std::string chunk(40, 'b');
        for (int i = 0; i < 5; ++i) sink.write(chunk.data(), chunk.size());
        sink.done();
        return true;
      });
    });
    s.Get("/gros", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("X-Marque", "Velmora");
      r.set_content(large_, "application/octet-stream");
    });
    server_->start();
  }
  static void TearDownTestSuite() { delete server_; }

  static std::string url(std::string_view path) { return "http://127.0.0.1:" + std::to_string(server_->port) + std::string(path); }

  static inline InBackground<httplib::Server>* server_ = nullptr;
  // 5 × 1048576 + 123 = 5243003 bytes, which takes many read calls to pull through.
  static inline const std::string large_ = test_body(5 * 1024 * 1024 + 123);
};

// The service profile follows the /r/10 chain to its final fin body. /r/11 fails with no status
// and an error text mentioning redirect.
TEST_F(ClientHttp, ServiceClientFollowsTenRedirectsAndNoMore) {
  net::HttpClient client(net::service_profile());
  auto dix = client.send(net::get_request(url("/r/10")));
  ASSERT_TRUE(dix) << dix.error().text;
  EXPECT_EQ(dix->read_text(100).value_or(""), "fin");
  auto eleven = client.send(net::get_request(url("/r/11")));
  ASSERT_FALSE(eleven);
  EXPECT_FALSE(eleven.error().status);
  EXPECT_NE(eleven.error().text.find("redirect"), std::string::npos) << eleven.error().text;
}

// every_status_is_answer turns a 500 into a normal response with a readable body. Without it, the
// same status is an error carrying status 500 and the text réponse HTTP 500, and an unknown path
// gives 404 the same way.
TEST_F(ClientHttp, ErrorStatusIsAnAnswerOnlyForAccountRequests) {
  net::HttpClient client(net::service_profile());
  auto count = net::get_request(url("/erreur"));
  count.every_status_is_answer = true;
  auto response = client.send(count);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 500);
  EXPECT_EQ(response->read_text(10 * 1024 * 1024).value_or(""), R"({"erreur":"x"})");

  auto state = client.send(net::get_request(url("/erreur")));
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().status, 500);
  EXPECT_EQ(state.error().text, "réponse HTTP 500");

  auto missing = client.send(net::get_request(url("/absent")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
}

// read_text fails with too_large whether the length is declared (100 bytes against a limit of 99)
// or only counted while reading (200 against 199). It fails with not_utf8 on the Latin-1 byte.
TEST_F(ClientHttp, ReadTextLimitsAndEncoding) {
  net::HttpClient client(net::service_profile());
  using Failure = net::Answer::ReadFailure;
  struct Case {
    const char* path;
    std::size_t limit;
    std::optional<Failure> failure;
  } cases[] = {
      {"/cent", 100, std::nullopt},
      {"/cent", 99, Failure::too_large},
      {"/sans-longueur", 200, std::nullopt},
      {"/sans-longueur", 199, Failure::too_large},  // no declared length: counted while reading
      {"/latin1", 100, Failure::not_utf8},
  };
  for (const auto& c : cases) {
    auto response = client.send(net::get_request(url(c.path)));
    EXPECT_TRUE(response) << c.path;
    if (!response) continue;
    auto text = response->read_text(c.limit);
    ASSERT_EQ(text.has_value(), !c.failure) << c.path << " " << c.limit;
    if (!text) {
      EXPECT_EQ(text.error().kind, *c.failure) << c.path;
    }
  }
  // read_bytes applies no encoding check, so the raw 0xE9 comes back as the last of the four
  // bytes.
  auto octets = client.send(net::get_request(url("/latin1")))->read_bytes(4);
  ASSERT_TRUE(octets);
  EXPECT_EQ(octets->back(), 0xE9);
}

// Header lookups ignore case, and an absent header yields an empty optional. Read sizes follow
// size × 3 mod 65536 + 1 (1, 4, 13, 40, …), so requests range from one byte to a whole buffer. The
// body must arrive unchanged, and any read after its end returns 0.
TEST_F(ClientHttp, LargeBodyIsPulledInPiecesUnchanged) {
  net::HttpClient client(net::service_profile());
  auto response = client.send(net::get_request(url("/gros")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->header("x-marque"), "Velmora");
  EXPECT_EQ(response->header("CONTENT-LENGTH"), std::to_string(large_.size()));
  EXPECT_FALSE(response->header("absent"));
  std::string received;
  // Small and large reads alike, so that the transfer pauses and resumes many times.
  std::vector<char> chunk(64 * 1024);
  for (std::size_t size = 1; ; size = size * 3 % (64 * 1024) + 1) {
    auto n = response->read(std::span<char>(chunk.data(), size));
    ASSERT_TRUE(n) << n.error();
    if (*n == 0) break;
    received.append(chunk.data(), *n);
  }
  EXPECT_EQ(received.size(), large_.size());
  EXPECT_TRUE(received == large_);
  EXPECT_EQ(response->read(chunk).value_or(99), 0u);
}

// Three answers are each dropped after 1000 bytes of the 5 MiB body, and a HEAD on the same client
// must still succeed afterwards. The HEAD answer carries the length header but has an empty body.
TEST_F(ClientHttp, DroppingAnAnswerEndsItsTransfer) {
  net::HttpClient client(net::service_profile());
  for (int i = 0; i < 3; ++i) {
    auto response = client.send(net::get_request(url("/gros")));
    ASSERT_TRUE(response);
    std::vector<char> chunk(1000);
    ASSERT_TRUE(response->read(chunk));
  }
  auto head = client.send(net::head_request(url("/gros")));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("content-length"), std::to_string(large_.size()));
  std::vector<char> chunk(10);
  EXPECT_EQ(head->read(chunk).value_or(99), 0u);
}

// Redirects that leave the server: a body is never sent anywhere but to the
// server it was meant for, and the website client reads only from the site.
class Redirects : public ::testing::Test {
 protected:
  // other_ counts every request that reaches /cible. site_ redirects there, taking the POST status
  // from the path and using the default for GET, and redirects POST /vers-ici to its own /ici with
  // 307.
  void SetUp() override {
    httplib::Server& other = other_.server;
    other.Post("/cible", [this](const httplib::Request& request, httplib::Response& r) {
      ++reached_;
      r.set_content(request.body, "text/plain");
    });
    other.Get("/cible", [this](const httplib::Request&, httplib::Response& r) {
      ++reached_;
      r.set_content("ailleurs", "text/plain");
    });
    other_.start();
    httplib::Server& site = site_.server;
    add_redirect_routes(site);
    site.Post(R"(/vers-autre/(\d+))", [this](const httplib::Request& request, httplib::Response& r) {
      r.set_redirect(other_url("/cible"), std::stoi(request.matches[1]));
    });
    site.Get("/vers-autre", [this](const httplib::Request&, httplib::Response& r) { r.set_redirect(other_url("/cible")); });
    site.Post("/vers-ici", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/ici", 307); });
    site.Post("/ici", [](const httplib::Request& request, httplib::Response& r) {
      r.set_content(request.body, "text/plain");
    });
    site_.start();
  }
  std::string site_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(site_.port) + std::string(path);
  }
  std::string other_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(other_.port) + std::string(path);
  }

  std::atomic<int> reached_{0};  // requests that reached the other server
  InBackground<httplib::Server> other_;
  InBackground<httplib::Server> site_;
};

// For each redirect status, a POST body is never sent to the other port. The redirect itself comes
// back as the answer, and reading it fails with a message naming the target. A same-server 307 is
// followed with the body resent, and a bodyless GET may go to the other server, which is then
// reached exactly once.
TEST_F(Redirects, ABodyFollowsNoRedirectToAnotherServer) {
  const std::string corps = R"({"pseudo":"demo","motDePasse":"secret-de-test"})";
  net::HttpClient client(net::service_profile());
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    net::Request request = net::post_json_request(site_url("/vers-autre/" + std::to_string(status)), corps);
    request.every_status_is_answer = true;
    auto response = client.send(request);
    // The redirect itself is the answer; its body cannot be read.
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status(), status);
    auto text_read = response->read_text(1000);
    ASSERT_FALSE(text_read);
    EXPECT_EQ(text_read.error().text, "redirection refusée vers un autre serveur : " + other_url("/cible"));
  }
  EXPECT_EQ(reached_, 0);

  // On its own server the redirect is followed, body and all.
  net::Request request = net::post_json_request(site_url("/vers-ici"), corps);
  request.every_status_is_answer = true;
  auto here = client.send(request);
  ASSERT_TRUE(here) << here.error().text;
  EXPECT_EQ(here->status(), 200);
  EXPECT_EQ(here->read_text(1000).value_or(""), corps);

  // A request without a body may still be sent elsewhere (a manifest may name
  // a download on another host).
  auto download = client.send(net::get_request(site_url("/vers-autre")));
  ASSERT_TRUE(download) << download.error().text;
  EXPECT_EQ(download->read_text(1000).value_or(""), "ailleurs");
  EXPECT_EQ(reached_, 1);
}

// redirect_allowed accepts only addresses that start with the site's root URL. A redirect
// elsewhere comes back as a 302 whose body read fails, while /r/2 stays on the site and is
// followed.
TEST_F(Redirects, TheWebsiteClientReadsOnlyFromTheSite) {
  net::ClientProfile profile = net::website_profile();
  profile.https_only = false;  // the loopback stand-in speaks plain http
  const std::string site = site_url("/");
  profile.redirect_allowed = [site](std::string_view address) { return address.starts_with(site); };
  net::HttpClient client(profile);

  auto outside = client.send(net::get_request(site_url("/vers-autre")));
  ASSERT_TRUE(outside) << outside.error().text;
  EXPECT_EQ(outside->status(), 302);
  auto text_read = outside->read_bytes(1000);
  ASSERT_FALSE(text_read);
  EXPECT_EQ(text_read.error().text, "redirection refusée hors du site : " + other_url("/cible"));
  EXPECT_EQ(reached_, 0);

  auto inside = client.send(net::get_request(site_url("/r/2")));
  ASSERT_TRUE(inside) << inside.error().text;
  EXPECT_EQ(inside->read_text(100).value_or(""), "fin");
}
