// The HTTP side of the local services: routing, misbehaviour on the wire, and
// the server's life. The only file that includes the HTTP server library.
#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "interne.hpp"
#include "plateforme/plateforme.hpp"
#include "services_locaux.hpp"

namespace services_locaux {

namespace detail {
// The listening socket's options, one file per system (socket_*.cpp).
void set_listen_socket_options(::socket_t socket);
}  // namespace detail

using namespace detail;

namespace {

// Largest slice written to the sink per provider call, for both generated and stored bodies.
constexpr std::size_t max_chunk = 64 * 1024;

// Host as the client wrote it, when it is a plain host[:port].
std::optional<std::string> requested_host(const httplib::Request& request) {
  std::string host = request.get_header_value("Host");
  if (host.empty() || host.size() > 255) return std::nullopt;
  for (char c : host) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == ':' || c == '[' || c == ']';
    if (!allowed) return std::nullopt;
  }
  return host;
}

}  // namespace

// State shared by the handler threads. The three path-keyed maps are guarded by counters_mutex and
// keyed by path without query. `stopping` is guarded by stop_mutex and set only by ~Server, which
// wakes every pause_for and wait_for_stop.
struct Server::Impl {
  Options options;
  httplib::Server http;
  std::thread listening;
  int port = 0;
  Scenario scenario;
  Holds holds;
  Accounts accounts;

  mutable std::mutex counters_mutex;
  std::map<std::string, std::size_t, std::less<>> counters;
  std::map<std::string, std::size_t, std::less<>> not_modified;
  std::map<std::string, std::vector<std::string>, std::less<>> ranges_asked;

  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;

  // `accounts` is declared after `options`, so options.folder already holds the moved-in value
  // when it is read here.
  explicit Impl(Options o) : options(std::move(o)), accounts(options.folder) {}

  // Waits for `duration`, or less when the server stops: false in that case.
  bool pause_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(stop_mutex);
    // wait_for_ts returns the predicate's value; true means the server is stopping, which is
    // negated into false.
    return !stop_cv.wait_for(lock, duration, [&] { return stopping; });
  }
  void wait_for_stop() {
    std::unique_lock lock(stop_mutex);
    stop_cv.wait(lock, [&] { return stopping; });
  }

  void handle(const httplib::Request& request, httplib::Response& response);
  Reply router(const httplib::Request& request, const Rule* rule);
  void note_range(const httplib::Request& request);
  void administer(const httplib::Request& request, httplib::Response& response);
  void count_requests(const httplib::Request& request, httplib::Response& response);
  void administer_holds(const httplib::Request& request, httplib::Response& response);
  void write_reply(Reply content, std::optional<Rule> rule, httplib::Response& response);
  void send_generated(const Rule& rule, httplib::Response& response);
};

// Each byte is computed from its absolute position, so any call reproduces the same
// generated_byte(0 … total-1) sequence without storing the body.
void Server::Impl::send_generated(const Rule& rule, httplib::Response& response) {
  response.status = rule.status.value_or(200);
  const std::uint64_t total = *rule.generated_body;
  auto generated_chunk = [total](std::uint64_t already, httplib::DataSink& sink) {
    // With total 100000 and already 65536, the buffer holds 34464 bytes, the last slice.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(total - already, max_chunk)));
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(generated_byte(already + i));
    return sink.write(buffer.data(), buffer.size());
  };
  if (rule.no_length) {
    // Closing the connection ends the body (HTTP/1.0 style).
    response.set_header("Connection", "close");
    // The provider without a length gets no usable offset, so a shared counter tracks progress. It
    // is advanced before writing, and done() is signalled on the call after the last slice.
    auto sent = std::make_shared<std::uint64_t>(0);
    response.set_content_provider("application/octet-stream",
                                  [total, sent, generated_chunk](std::size_t, httplib::DataSink& sink) {
                                    if (*sent >= total) {
                                      sink.done();
                                      return true;
                                    }
                                    const std::uint64_t before = *sent;
                                    *sent += std::min<std::uint64_t>(total - before, max_chunk);
                                    return generated_chunk(before, sink);
                                  });
    return;
  }
  response.set_content_provider(static_cast<std::size_t>(total), "application/octet-stream",
                                [generated_chunk](std::size_t already, std::size_t, httplib::DataSink& sink) {
                                  return generated_chunk(already, sink);
                                });
}

void Server::Impl::handle(const httplib::Request& request, httplib::Response& response) {
  // Range is answered by the routes themselves, with its misbehaviours; the
  // library would otherwise cut the body a second time. The request object
  // is the server's own non-const one, handed over as const.
  const_cast<httplib::Request&>(request).ranges.clear();
  {
    std::lock_guard lock(counters_mutex);
    // Counted before the admin routes, so /admin/... paths appear in the counters too.
    ++counters[request.path];
  }
  note_range(request);
  if (request.path == "/admin/scenario") {
    administer(request, response);
    return;
  }
  if (request.path == "/admin/compte") {
    count_requests(request, response);
    return;
  }
  if (request.path == "/admin/retenues" || request.path == "/admin/liberer") {
    administer_holds(request, response);
    return;
  }
  // Rules match on request.target (path and query), while the counters use request.path alone.
  std::optional<Rule> rule = scenario.take(request.method, request.target);
  // If the server stops during the delay, the answer is a bare 503.
  if (rule && rule->delay.count() > 0 && !pause_for(rule->delay)) {
    response.status = 503;
    return;
  }
  if (rule && rule->generated_body) {
    send_generated(*rule, response);
    return;
  }
  Reply content;
  // A status rule replaces the route entirely. Its body is labelled JSON only when non-empty and
  // valid JSON, otherwise plain text.
  if (rule && rule->status) {
    content.status = *rule->status;
    content.body = rule->body;
    bool json = !rule->body.empty() && Json::accept(rule->body);
    content.type = json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8";
  } else {
    // The rule goes to the router so that serve_file can apply its Range misbehaviour.
    content = router(request, rule ? &*rule : nullptr);
    // A request a rule makes misbehave gets the whole answer, to misbehave on.
    if (!rule && (request.method == "GET" || request.method == "HEAD")) {
      std::optional<std::string> if_none_match;
      if (request.has_header("If-None-Match")) if_none_match = request.get_header_value("If-None-Match");
      // May turn `content` into a 304; each such answer is counted per path for
      // not_modified_count.
      answer_conditionally(content, if_none_match);
      if (content.status == 304) {
        std::lock_guard lock(counters_mutex);
        ++not_modified[request.path];
      }
    }
  }
  // Rule headers come after the route's own, in the scenario's order.
  if (rule) content.headers.insert(content.headers.end(), rule->headers.begin(), rule->headers.end());
  write_reply(std::move(content), std::move(rule), response);
}

void Server::Impl::note_range(const httplib::Request& request) {
  std::lock_guard lock(counters_mutex);
  // An empty string stands for "no Range", so the list keeps one entry per request, in arrival
  // order.
  ranges_asked[request.path].push_back(request.has_header("Range") ? request.get_header_value("Range") : std::string());
}

Reply Server::Impl::router(const httplib::Request& request, const Rule* rule) {
  const std::string& path = request.path;
  const Language language = requested_language(request.get_header_value("Accept-Language"));
  const bool is_read = request.method == "GET" || request.method == "HEAD";
  std::optional<std::string> range;
  if (request.has_header("Range")) range = request.get_header_value("Range");
  // The 405 text is always French, whatever the Accept-Language.
  auto not_allowed = [&](const char* allowed_methods) {
    Reply refusal = json_reply(405, Json{{"erreur", "méthode non permise"}});
    refusal.headers.emplace_back("Allow", allowed_methods);
    return refusal;
  };

  if (path.starts_with("/maj/")) {
    if (!is_read) return not_allowed("GET, HEAD");
    // substr(5) strips "/maj/"; the rest is resolved below DIR/maj by serve_file.
    return serve_file(options.folder / "maj", std::string_view(path).substr(5), range, rule);
  }
  if (path.starts_with("/site/images/")) {
    if (!is_read) return not_allowed("GET, HEAD");
    // substr(13) strips "/site/images/".
    return serve_file(options.folder / "site" / "images", std::string_view(path).substr(13), range, rule);
  }
  if (path == "/api/comptes/connexion") {
    if (request.method != "POST") return not_allowed("POST");
    return accounts.login(request.body, language);
  }
  if (path == "/api/compte/inventaire") {
    if (!is_read) return not_allowed("GET, HEAD");
    std::optional<std::string> auth;
    if (request.has_header("Authorization")) auth = request.get_header_value("Authorization");
    return accounts.inventory(auth, language);
  }
  if (path == "/api/etat") {
    if (!is_read) return not_allowed("GET, HEAD");
    return state(options.folder, language);
  }
  // Every other read that is not under /api/ goes to the website; anything else falls through to
  // 404.
  if (is_read && !path.starts_with("/api/") && !path.starts_with("/maj/")) {
    // The website: links are built on the address the client used.
    auto host = requested_host(request);
    const std::string site_base = host ? "http://" + *host : "http://127.0.0.1:" + std::to_string(port);
    if ((path == "/" || path == "/index.php") && request.has_param("rest_route")) {
      return site_rest(options.folder / "site", site_base, request.params);
    }
    return site_page(options.folder / "site", site_base, path);
  }
  return json_reply(404, Json{{"erreur", "introuvable"}});
}

void Server::Impl::administer(const httplib::Request& request, httplib::Response& response) {
  // Admin routes answer only loopback peers, with a bare 403 otherwise.
  if (request.remote_addr != "127.0.0.1" && request.remote_addr != "::1") {
    response.status = 403;
    return;
  }
  if (request.method != "POST") {
    response.status = 405;
    response.set_header("Allow", "POST");
    return;
  }
  // The third argument turns off exceptions, so bad JSON yields a discarded value instead.
  Json document = Json::parse(request.body, nullptr, false);
  auto rules = document.is_discarded() ? std::unexpected(std::string("JSON invalide")) : parse_scenario(document);
  // On error the current rules stay in place, unlike set_scenario, which clears them.
  if (!rules) {
    response.status = 400;
    response.set_content(Json{{"erreur", rules.error()}}.dump(), "application/json; charset=utf-8");
    return;
  }
  scenario.replace(std::move(*rules));
  response.status = 204;
}

// GET /admin/compte?chemin=/api/etat: how many requests hit that path, for
// the scripts that drive the program from outside.
void Server::Impl::count_requests(const httplib::Request& request, httplib::Response& response) {
  if (request.remote_addr != "127.0.0.1" && request.remote_addr != "::1") {
    response.status = 403;
    return;
  }
  std::size_t count = 0;
  {
    std::lock_guard lock(counters_mutex);
    // A missing `chemin` parameter looks up the empty text. Counts are keyed by path without
    // query.
    auto it = counters.find(request.get_param_value("chemin"));
    if (it != counters.end()) count = it->second;
  }
  response.set_content(std::to_string(count) + "\n", "text/plain; charset=utf-8");
}

// GET /admin/retenues: how many answers are held at their byte now;
// POST /admin/liberer: lets every held answer go on.
void Server::Impl::administer_holds(const httplib::Request& request, httplib::Response& response) {
  if (request.remote_addr != "127.0.0.1" && request.remote_addr != "::1") {
    response.status = 403;
    return;
  }
  const bool release = request.path == "/admin/liberer";
  // /admin/liberer needs POST and /admin/retenues needs GET; the wrong method gets 405 with the
  // matching Allow.
  if (request.method != (release ? "POST" : "GET")) {
    response.status = 405;
    response.set_header("Allow", release ? "POST" : "GET");
    return;
  }
  if (release) {
    holds.release_all();
    response.status = 204;
    return;
  }
  response.set_content(std::to_string(holds.held()) + "\n", "text/plain; charset=utf-8");
}

void Server::Impl::write_reply(Reply content, std::optional<Rule> rule, httplib::Response& response) {
  response.status = content.status;
  for (const auto& [name, value] : content.headers) response.set_header(name, value);
  const std::uint64_t total = content.body_size();
  // Empty bodies, including 304s and bodiless status rules, skip the provider.
  if (total == 0) {
    response.set_content("", content.type);
    return;
  }

  struct Sending {
    Reply content;
    std::optional<Rule> rule;
    std::ifstream file;
    bool block_done = false;
    bool hold_done = false;
    std::vector<char> buffer;
  };
  // The provider is called repeatedly and may be copied. The shared Sending keeps the answer, the
  // rule, the open file and the per-answer flags alive across calls.
  auto sending = std::make_shared<Sending>();
  sending->content = std::move(content);
  sending->rule = std::move(rule);
  const std::string type = sending->content.type;

  response.set_content_provider(
      static_cast<std::size_t>(total), type,
      [this, sending](std::size_t already, std::size_t remaining, httplib::DataSink& sink) -> bool {
        const Rule* rule = sending->rule ? &*sending->rule : nullptr;
        // Each call applies cut, block, hold, then throttle, each shrinking `chunk` so that a
        // later call starts exactly at its threshold. With bloquerApresOctets 1000, the first call
        // sends 1000 bytes, and the next, with already = 1000, blocks.
        std::size_t chunk = std::min(remaining, max_chunk);
        if (rule != nullptr) {
          if (rule->cut_after) {
            if (already >= *rule->cut_after) return false;  // the library closes the connection
            chunk = std::min<std::size_t>(chunk, *rule->cut_after - already);
          }
          if (rule->block_after && !sending->block_done) {
            if (already >= *rule->block_after) {
              sending->block_done = true;
              // Without bloquerMs the answer stays stalled until the server stops, then the
              // connection is dropped.
              if (!rule->block_for) {
                wait_for_stop();
                return false;
              }
              if (!pause_for(*rule->block_for)) return false;
            } else {
              chunk = std::min<std::size_t>(chunk, *rule->block_after - already);
            }
          }
          if (rule->hold_at && !sending->hold_done) {
            if (already >= *rule->hold_at) {
              sending->hold_done = true;
              // hold() returns false only when the server stops. Once released, hold_done also
              // turns off the throttle below.
              if (!holds.hold()) return false;
            } else {
              chunk = std::min<std::size_t>(chunk, *rule->hold_at - already);
            }
          }
          if (rule->bytes_per_second && !sending->hold_done) {
            // A tenth of a second's worth per slice: 5000 B/s sends 500 bytes, then pauses
            // 500*1000/5000 = 100 ms. At 5 B/s, the floor of 1 byte gives 1 byte and a 200 ms
            // pause.
            chunk = std::min<std::size_t>(chunk, std::max<std::uint64_t>(1, *rule->bytes_per_second / 10));
          }
        }
        const Reply& content = sending->content;
        const char* payload = nullptr;
        if (content.file) {
          if (!sending->file.is_open()) {
            sending->file.open(*content.file, std::ios::binary);
            if (!sending->file) return false;
          }
          sending->buffer.resize(chunk);
          // The position is set on every call from `first` + `already`. A short read, such as a
          // file shrunk since the answer was built, drops the connection.
          sending->file.seekg(static_cast<std::streamoff>(content.first + already));
          sending->file.read(sending->buffer.data(), static_cast<std::streamsize>(chunk));
          if (static_cast<std::size_t>(sending->file.gcount()) != chunk) return false;
          payload = sending->buffer.data();
        } else {
          payload = content.body.data() + already;
        }
        if (!sink.write(payload, chunk)) return false;
        // Released from its hold, the rest goes at full speed.
        if (rule != nullptr && rule->bytes_per_second && !sending->hold_done) {
          auto pause = std::chrono::milliseconds(chunk * 1000 / *rule->bytes_per_second);
          if (!pause_for(pause)) return false;
        }
        return true;
      });
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  {
    // Sets `stopping` and wakes delayed, blocked and throttled senders. holds.stop() frees held
    // senders, so their providers return false before the HTTP server is stopped and the listening
    // thread joined.
    std::lock_guard lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->holds.stop();
  impl_->http.stop();
  if (impl_->listening.joinable()) impl_->listening.join();
}

std::expected<std::unique_ptr<Server>, std::string> Server::start(const Options& options) {
  std::error_code error;
  // The error_code form reports a failure as "not a directory" instead of throwing.
  if (!std::filesystem::is_directory(options.folder, error)) {
    return std::unexpected("dossier introuvable : " + plateforme::path_to_utf8(options.folder));
  }
  auto impl = std::make_unique<Impl>(options);
  // The scenario file is read before listening, so the first request already sees its rules. An
  // unreadable or invalid file makes start fail.
  if (options.scenario) {
    std::ifstream entry(*options.scenario, std::ios::binary);
    if (!entry) return std::unexpected("scénario illisible : " + plateforme::path_to_utf8(*options.scenario));
    std::string text{std::istreambuf_iterator<char>(entry), std::istreambuf_iterator<char>()};
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) return std::unexpected("scénario : JSON invalide");
    auto rules = parse_scenario(document);
    if (!rules) return std::unexpected("scénario : " + rules.error());
    impl->scenario.replace(std::move(*rules));
  }

  httplib::Server& http = impl->http;
  // Stalled answers hold a thread each; leave room for them.
  http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Idle keep-alive connections close after 2 s, a stalled write fails after 30 s, and request
  // bodies are capped at 1 MiB.
  http.set_keep_alive_timeout(2);
  http.set_write_timeout(30, 0);
  http.set_payload_max_length(1024 * 1024);
  // The library's default shares the port (SO_REUSEPORT) with any other
  // server bound to it; a second instance must fail instead.
  http.set_socket_options(detail::set_listen_socket_options);
  auto handler = [p = impl.get()](const httplib::Request& request, httplib::Response& response) {
    p->handle(request, response);
  };
  // Only GET and POST are registered, both to the one handler that routes by path.
  http.Get(".*", handler);
  http.Post(".*", handler);

  // With port 0 the system picks a free port and returns it; otherwise a failed bind becomes -1.
  // Either failure reports the requested port.
  const int port = options.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                     : (http.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) return std::unexpected("écoute impossible sur 127.0.0.1:" + std::to_string(options.port));
  impl->port = port;
  impl->listening = std::thread([p = impl.get()] { p->http.listen_after_bind(); });
  // stop() only reaches a server whose loop has started.
  for (int attempt = 0; attempt < 5000 && !http.is_running(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const { return impl_->port; }

std::string Server::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void Server::set_scenario(const nlohmann::ordered_json& scenario) {
  auto rules = parse_scenario(scenario);
  if (!rules) {
    // An unreadable scenario leaves no rule at all, unlike POST /admin/scenario, which keeps the
    // old ones.
    std::fprintf(stderr, "services locaux : scénario refusé : %s\n", rules.error().c_str());
    impl_->scenario.replace({});
    return;
  }
  impl_->scenario.replace(std::move(*rules));
}

std::size_t Server::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->counters_mutex);
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  auto it = impl_->counters.find(path);
  return it == impl_->counters.end() ? 0 : it->second;
}

std::size_t Server::held_count() const { return impl_->holds.held(); }

void Server::release_held() { impl_->holds.release_all(); }

std::size_t Server::not_modified_count(std::string_view path) const {
  std::lock_guard lock(impl_->counters_mutex);
  auto it = impl_->not_modified.find(path);
  return it == impl_->not_modified.end() ? 0 : it->second;
}

std::vector<std::string> Server::ranges_asked(std::string_view path) const {
  std::lock_guard lock(impl_->counters_mutex);
  auto it = impl_->ranges_asked.find(path);
  // Returns a copy, taken under the lock, so later requests do not change the caller's list.
  return it == impl_->ranges_asked.end() ? std::vector<std::string>() : it->second;
}

}  // namespace services_locaux
