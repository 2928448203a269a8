// HTTP client over libcurl. One easy handle per request, driven through its own
// multi handle so that the caller pulls the body: the transfer only moves while
// the caller waits in send() or read(), and it is paused when the small buffer
// below is full, so a large body is never held in memory.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "net/limite_lecture.hpp"
#include "net/mandataire.hpp"
#include "net/net.hpp"

namespace resources {
std::span<const unsigned char> root_certificates();
}

namespace net {

std::span<const unsigned char> built_in_root_certificates() { return resources::root_certificates(); }

namespace {

using Clock = std::chrono::steady_clock;

// Body bytes held between the network and the caller before the transfer waits.
constexpr std::size_t buffer_limit = 256 * 1024;
constexpr std::size_t read_piece = 64 * 1024;
constexpr std::size_t receive_size = 128 * 1024;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return commun::fill("{} s", duration.count() / 1000);
  return commun::fill("{} ms", duration.count());
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// An address parsed by curl's own URL parser.
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle parse_url(const char* text) {
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (url && curl_url_set(url.get(), CURLUPART_URL, text, 0) != CURLUE_OK) url.reset();
  return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// "scheme://host:port", port written even when it is the scheme's default.
std::optional<std::string> origin_of(CURLU* url) {
  auto scheme = url_part(url, CURLUPART_SCHEME);
  auto host = url_part(url, CURLUPART_HOST);
  auto port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return commun::ascii_lower(*scheme) + "://" + commun::ascii_lower(*host) + ":" + *port;
}

std::string trim_header_value(std::string_view value) {
  std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = value.find_last_not_of(" \t\r\n");
  return std::string(value.substr(first, last - first + 1));
}

}  // namespace

namespace {
std::atomic<std::chrono::milliseconds::rep> service_read_limit{std::chrono::milliseconds(std::chrono::seconds(20)).count()};
}  // namespace

void set_service_read_limit(std::chrono::milliseconds limit) { service_read_limit = limit.count(); }

ClientProfile service_profile() {
  ClientProfile profile;
  profile.connect_timeout = std::chrono::seconds(8);
  profile.headers_timeout = std::chrono::seconds(15);
  profile.read_timeout = std::chrono::milliseconds(service_read_limit.load());
  profile.max_redirects = 10;
  profile.https_only = false;
  return profile;
}

ClientProfile website_profile() {
  ClientProfile profile;
  profile.connect_timeout = std::chrono::seconds(4);
  profile.total_timeout = std::chrono::seconds(10);
  profile.max_redirects = 3;
  profile.https_only = true;
  return profile;
}

struct Answer::Impl {
  ClientProfile profile;
  // Set for a request with a body: the only origin its redirects may go to.
  std::optional<std::string> body_origin;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  std::string request_body;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Header blocks: one per answer received (redirects, 1xx); the last one that
  // is not a redirect is the final answer's.
  int block_status = 0;
  std::vector<std::pair<std::string, std::string>> block_headers;
  bool headers_done = false;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string buffer;
  std::size_t buffer_start = 0;
  bool paused = false;
  // While read() waits with nothing buffered, the body goes straight into
  // the caller's span instead of through the buffer.
  std::span<char> reader;
  std::size_t reader_filled = 0;

  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<std::string> own_error;  // our own time limits and failures

  Clock::time_point started;
  Clock::time_point last_data;
  Clock::time_point wait_started;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (request_headers != nullptr) curl_slist_free_all(request_headers);
  }

  std::size_t buffered() const { return buffer.size() - buffer_start; }

  std::string error_text() const {
    if (own_error) return *own_error;
    if (error_buffer[0] != '\0') return trim_header_value(error_buffer);
    return curl_easy_strerror(result);
  }

  void end_with(std::string text) {
    own_error = std::move(text);
    done = true;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t length = size * count;
    self->last_data = Clock::now();
    std::string_view line(data, length);
    if (self->headers_done) return length;  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
      self->block_headers.clear();
      self->block_status = 0;
      std::size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        int code = 0;
        for (std::size_t i = space + 1; i < line.size() && commun::is_ascii_digit(line[i]); ++i) {
          code = code * 10 + (line[i] - '0');
          if (code > 999) break;
        }
        self->block_status = code;
      }
      return length;
    }
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
    if (content.empty()) {
      // Returning less than was given stops the transfer before curl follows.
      if (!self->finish_block()) return 0;
      return length;
    }
    if ((content.front() == ' ' || content.front() == '\t') && !self->block_headers.empty()) {
      self->block_headers.back().second += ' ' + trim_header_value(content);
      return length;
    }
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return length;
    self->block_headers.emplace_back(std::string(content.substr(0, colon)),
                                     trim_header_value(content.substr(colon + 1)));
    return length;
  }

  // False when a redirect is refused: that block is then the answer.
  bool finish_block() {
    if (block_status >= 100 && block_status < 200) return true;  // informational, another block follows
    const std::string* location = nullptr;
    for (const auto& [name, value] : block_headers) {
      if (commun::ascii_lower(name) == "location") location = &value;  // the last one, as curl takes it
    }
    // A redirect that the client follows: its headers are not the answer's.
    if (block_status >= 300 && block_status < 400 && block_status != 304 && location != nullptr) {
      if (auto refusal = redirect_refusal(*location)) {
        own_error = std::move(*refusal);
        mark_final();
        return false;
      }
      return true;
    }
    mark_final();
    return true;
  }

  // Why the redirect to `location` must not be followed, if it must not.
  std::optional<std::string> redirect_refusal(const std::string& location) {
    if (!body_origin && !profile.redirect_allowed) return std::nullopt;
    const std::string refused = commun::fill("redirection refusée vers {}", location);
    char* current = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) return refused;
    UrlHandle target = parse_url(current);
    // Resolved against the address being fetched, as curl itself does.
    if (!target || curl_url_set(target.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
                       CURLUE_OK) {
      return refused;
    }
    auto address = url_part(target.get(), CURLUPART_URL);
    if (!address) return refused;
    if (body_origin && origin_of(target.get()) != body_origin) {
      return commun::fill("redirection refusée vers un autre serveur : {}", *address);
    }
    if (profile.redirect_allowed && !profile.redirect_allowed(*address)) {
      return commun::fill("redirection refusée hors du site : {}", *address);
    }
    return std::nullopt;
  }

  void mark_final() {
    headers_done = true;
    status = block_status;
    headers = std::move(block_headers);
    block_headers.clear();
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t length = size * count;
    if (!self->headers_done) self->mark_final();
    if (self->buffered() >= buffer_limit) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and gives them again on resume
    }
    std::size_t taken = 0;
    if (self->buffered() == 0 && self->reader_filled < self->reader.size()) {
      taken = std::min(length, self->reader.size() - self->reader_filled);
      std::memcpy(self->reader.data() + self->reader_filled, data, taken);
      self->reader_filled += taken;
      data += taken;
    }
    if (self->buffer_start > 0 && self->buffer_start >= self->buffer.size() / 2) {
      self->buffer.erase(0, self->buffer_start);
      self->buffer_start = 0;
    }
    self->buffer.append(data, length - taken);
    self->last_data = Clock::now();
    return length;
  }

  // Moves the transfer until `ready` holds, the transfer ends or a time limit
  // of the profile passes.
  template <typename Ready>
  void pump(Ready ready) {
    wait_started = Clock::now();
    while (!done && !ready()) {
      int running = 0;
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK) {
        end_with(curl_multi_strerror(code));
        return;
      }
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          result = message->data.result;
        }
      }
      if (done || ready()) return;

      const auto now = Clock::now();
      std::optional<Clock::time_point> deadline;
      if (!headers_done && profile.headers_timeout) {
        auto limit = started + *profile.headers_timeout;
        if (now >= limit) {
          end_with(commun::fill("délai dépassé : pas de réponse du serveur en {}", duration_text(*profile.headers_timeout)));
          return;
        }
        deadline = limit;
      }
      if (profile.read_timeout) {
        auto limit = std::max(last_data, wait_started) + *profile.read_timeout;
        if (now >= limit) {
          end_with(commun::fill("délai dépassé : aucune donnée reçue pendant {}", duration_text(*profile.read_timeout)));
          return;
        }
        deadline = deadline ? std::min(*deadline, limit) : limit;
      }
      auto wait = std::chrono::milliseconds(1000);
      if (deadline) {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(wait.count(), 1)), nullptr);
    }
  }
};

HttpClient::HttpClient(ClientProfile profile) : profile_(std::move(profile)) { init_curl_once(); }
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

const ClientProfile& HttpClient::profile() const { return profile_; }

HttpClient make_service_client() { return HttpClient(service_profile()); }
HttpClient make_website_client() { return HttpClient(website_profile()); }

std::expected<Answer, HttpError> HttpClient::send(const Request& request) {
  auto no_answer = [](std::string text) { return std::unexpected(HttpError{std::nullopt, std::move(text)}); };
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    return no_answer(commun::fill("méthode HTTP non prise en charge : {}", request.method));
  }
  if (has_line_break(request.url)) return no_answer("adresse invalide");

  auto impl = std::make_unique<Answer::Impl>();
  impl->profile = profile_;
  if (request.method == "POST") {
    UrlHandle url = parse_url(request.url.c_str());
    // An address curl cannot read is refused by curl itself just after.
    impl->body_origin = url ? origin_of(url.get()) : std::nullopt;
    if (!impl->body_origin) impl->body_origin = std::string();
  }
  impl->multi = curl_multi_init();
  impl->easy = curl_easy_init();
  if (impl->multi == nullptr || impl->easy == nullptr) return no_answer("client HTTP indisponible");
  CURL* easy = impl->easy;

  for (const auto& [name, value] : request.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos) {
      return no_answer("en-tête de requête invalide");
    }
    curl_slist* grown = curl_slist_append(impl->request_headers, (name + ": " + value).c_str());
    if (grown == nullptr) return no_answer("client HTTP indisponible");
    impl->request_headers = grown;
  }

  const char* protocols = profile_.https_only ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  const std::string proxy = detail::apply_system_proxy(easy, request.url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  // A request that starts over https never follows a redirect down to plain
  // http: the address check covers only the first address, and a 307 would
  // resend a sign-in body in the clear to any host.
  const bool starts_secure = request.url.size() >= 8 && commun::ascii_lower(request.url.substr(0, 8)) == "https://";
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, starts_secure ? "https" : protocols);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl->error_buffer);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, profile_.max_redirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(profile_.connect_timeout.count()));
  if (profile_.total_timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(profile_.total_timeout->count()));
  }
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Curl's own 16 KiB would mean eight receives and callbacks for every
  // 128 KiB of a large body (the curl tool itself receives about 100 KiB).
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(receive_size));

  // Roots: the built-in list only. CAPATH must be cleared as well, or the
  // system folder would still be trusted next to the blob.
  curl_blob roots{};
  if (profile_.test_root_certificates) {
    roots.data = const_cast<char*>(impl->profile.test_root_certificates->data());
    roots.len = impl->profile.test_root_certificates->size();
  } else {
    auto bundle = built_in_root_certificates();
    roots.data = const_cast<unsigned char*>(bundle.data());
    roots.len = bundle.size();
  }
  roots.flags = CURL_BLOB_COPY;
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    impl->request_body = request.body;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, impl->request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl->request_body.size()));
  }
  if (impl->request_headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl->request_headers);

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Answer::Impl::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Answer::Impl::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get());

  if (curl_multi_add_handle(impl->multi, easy) != CURLM_OK) return no_answer("client HTTP indisponible");
  impl->started = impl->last_data = Clock::now();
  impl->pump([&] { return impl->headers_done; });

  if (!impl->headers_done && impl->done && !impl->own_error && impl->result == CURLE_OK && impl->block_status != 0) {
    // A redirect status that the client did not follow is the answer itself.
    impl->mark_final();
  }
  if (!impl->headers_done) {
    if (impl->done && !impl->own_error && impl->result == CURLE_OK) return no_answer("réponse sans statut");
    if (impl->done && !impl->own_error) detail::note_proxy_failure(easy, impl->result, request.url, proxy);
    return no_answer(detail::proxy_refusal(easy, proxy, 0).value_or(impl->error_text()));
  }
  const int status = impl->status;
  if (auto refused = detail::proxy_refusal(easy, proxy, status)) return no_answer(*refused);  // the server never answered
  if (!request.every_status_is_answer && status >= 400) {
    Answer refused(std::move(impl));
    return std::unexpected(HttpError{status, commun::fill("réponse HTTP {}", status), refused.header("retry-after")});
  }
  return Answer(std::move(impl));
}

Answer::Answer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Answer::~Answer() = default;
Answer::Answer(Answer&&) noexcept = default;
Answer& Answer::operator=(Answer&&) noexcept = default;

int Answer::status() const { return impl_ ? impl_->status : 0; }

std::optional<std::string> Answer::header(std::string_view name) const {
  if (!impl_) return std::nullopt;
  const std::string wanted = commun::ascii_lower(name);
  for (const auto& [key, value] : impl_->headers) {
    if (commun::ascii_lower(key) == wanted) return value;
  }
  return std::nullopt;
}

std::expected<std::size_t, std::string> Answer::read(std::span<char> out) {
  if (!impl_) return std::unexpected(std::string("réponse indisponible"));
  if (out.empty()) return 0;
  Impl& s = *impl_;
  while (true) {
    if (s.buffered() > 0) {
      std::size_t n = std::min(out.size(), s.buffered());
      std::memcpy(out.data(), s.buffer.data() + s.buffer_start, n);
      s.buffer_start += n;
      if (s.buffer_start == s.buffer.size()) {
        s.buffer.clear();
        s.buffer_start = 0;
      }
      return n;
    }
    if (s.done) {
      if (s.own_error || s.result != CURLE_OK) return std::unexpected(s.error_text());
      return 0;
    }
    if (s.paused) {
      s.paused = false;
      // May hand over the held bytes at once, through on_body.
      CURLcode code = curl_easy_pause(s.easy, CURLPAUSE_CONT);
      if (code != CURLE_OK) {
        s.result = code;
        s.done = true;
      }
      continue;
    }
    s.reader = out;
    s.reader_filled = 0;
    s.pump([&] { return s.reader_filled > 0 || s.buffered() > 0 || s.paused; });
    s.reader = {};
    if (s.reader_filled > 0) return s.reader_filled;
  }
}

namespace {

template <typename Container>
std::expected<void, Answer::ReadError> read_all(Answer& answer, std::size_t limit, Container& out) {
  using Failure = Answer::ReadFailure;
  auto too_large = [&] {
    return std::unexpected(Answer::ReadError{Failure::too_large, commun::fill("réponse de plus de {} octets", limit)});
  };
  if (auto declared = answer.header("content-length")) {
    // A declared length over the limit is refused before any byte is read.
    std::uint64_t length = 0;
    const char* end = declared->data() + declared->size();
    auto [stop, error] = std::from_chars(declared->data(), end, length);
    if (error == std::errc() && stop == end && length > limit) return too_large();
  }
  std::vector<char> piece(read_piece);
  while (true) {
    auto got = answer.read(piece);
    if (!got) return std::unexpected(Answer::ReadError{Failure::transfer, got.error()});
    if (*got == 0) return {};
    if (out.size() + *got > limit) return too_large();
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

}  // namespace

std::expected<std::string, Answer::ReadError> Answer::read_text(std::size_t limit) {
  std::string text;
  if (auto read = read_all(*this, limit, text); !read) return std::unexpected(read.error());
  if (!commun::is_valid_utf8(text)) {
    return std::unexpected(ReadError{ReadFailure::not_utf8, "réponse qui n'est pas du texte UTF-8"});
  }
  return text;
}

std::expected<std::vector<unsigned char>, Answer::ReadError> Answer::read_bytes(std::size_t limit) {
  std::vector<unsigned char> bytes;
  if (auto read = read_all(*this, limit, bytes); !read) return std::unexpected(read.error());
  return bytes;
}

}  // namespace net
