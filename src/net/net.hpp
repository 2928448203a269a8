#pragma once
// Server access: the two HTTP client profiles, requests, streamed answers,
// and the game services' error body. A client belongs to the thread that
// made it; every background operation makes its own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/langue.hpp"

namespace net {

struct ClientProfile {
  std::chrono::milliseconds connect_timeout{8000};
  std::optional<std::chrono::milliseconds> headers_timeout;  // status line and headers
  std::optional<std::chrono::milliseconds> read_timeout;     // longest wait for any single read
  std::optional<std::chrono::milliseconds> total_timeout;    // whole exchange, redirects included
  long max_redirects = 10;
  bool https_only = false;  // refuses http:// and redirects to it
  // When set, a redirect is followed only to an address it accepts (the
  // website client: the site's own addresses). A refused redirect ends the
  // exchange there: its status is the answer and reading its body fails.
  std::function<bool(std::string_view)> redirect_allowed;
  // Tests only: PEM roots trusted instead of the built-in list, so that a
  // loopback TLS server with its own certificate can be reached. Never set
  // by the launcher's own profiles.
  std::optional<std::string> test_root_certificates;
};

// The roots built into the program (PEM), the only ones any client trusts.
std::span<const unsigned char> built_in_root_certificates();

ClientProfile service_profile();  // 8 s, 15 s, 20 s, none, 10, http allowed
ClientProfile website_profile();  // 4 s, none, none, 10 s, 3, https only

// A request with a body (POST) follows a redirect only to its own scheme,
// host and port: a 307 or 308 would send the body again, wherever it points.
struct Request {
  std::string method = "GET";  // GET, HEAD or POST
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Account requests: every status is an answer, none is a failure.
  bool every_status_is_answer = false;
};

Request get_request(std::string url);
Request head_request(std::string url);
Request post_json_request(std::string url, std::string body);
// Adds `Accept-Language: <code>` (the language's two-letter code).
void add_accept_language(Request& request, std::string_view code);

// A failed exchange: either no answer arrived (status empty, text is the
// client's error text), or a status of 400 or more on a request that keeps
// the default rule (status set, text names it).
struct HttpError {
  std::optional<int> status;
  std::string text;
  // The answer's Retry-After, as written, when a status was refused.
  std::optional<std::string> retry_after = std::nullopt;
};

class Answer;

class HttpClient {
 public:
  explicit HttpClient(ClientProfile profile);
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Returns once the status line and headers have arrived; the body is then
  // read from the answer in pieces.
  std::expected<Answer, HttpError> send(const Request& request);

  const ClientProfile& profile() const;

 private:
  ClientProfile profile_;
};

HttpClient make_service_client();
HttpClient make_website_client();

class Answer {
 public:
  struct Impl;
  explicit Answer(std::unique_ptr<Impl> impl);
  ~Answer();
  Answer(Answer&&) noexcept;
  Answer& operator=(Answer&&) noexcept;

  int status() const;
  // Answer headers of the final response, names compared without case.
  std::optional<std::string> header(std::string_view name) const;

  // Reads up to out.size() bytes (out must not be empty); 0 means the body is
  // complete. A broken transfer or a passed time limit is an error (the
  // client's text). At most a small, bounded part of the body is held here:
  // the transfer waits while it is not read, and dropping the answer ends it.
  std::expected<std::size_t, std::string> read(std::span<char> out);

  enum class ReadFailure { transfer, too_large, not_utf8 };
  struct ReadError {
    ReadFailure kind;
    std::string text;
  };
  // The whole body as UTF-8 text, at most `limit` bytes.
  std::expected<std::string, ReadError> read_text(std::size_t limit);
  // The whole body as bytes, at most `limit` bytes.
  std::expected<std::vector<unsigned char>, ReadError> read_bytes(std::size_t limit);

 private:
  std::unique_ptr<Impl> impl_;
};

// Base address and path joined by the launcher's one rule.
std::string join_address(std::string_view base, std::string_view path);

struct ServerErrorBody {
  std::string erreur;
  std::optional<std::string> code;
};
std::optional<ServerErrorBody> read_server_error(std::string_view body);

enum class AccountState { waiting_list, refused };
std::optional<AccountState> account_state_from_answer(int status, std::string_view body);
// What the player is told while the account is in that state.
commun::BilingualText account_state_text(AccountState state);

}  // namespace net
