#pragma once
// Conditional requests: what a server said last time about a document (its
// ETag and Last-Modified, with the body), sent back as If-None-Match and
// If-Modified-Since, so that an unchanged document costs a 304 and no body.
#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/net.hpp"

namespace net {

struct HeldAnswer {
  std::string etag;           // as the server wrote it, quotes and W/ included
  std::string last_modified;  // as the server wrote it
  std::string body;
};

// Held answers by address, shared by the threads of one launcher.
class ConditionalCache {
 public:
  // A disabled cache holds nothing and sends no validator: the launcher as
  // it was before conditional requests (the load simulator's reference).
  explicit ConditionalCache(bool enabled = true) : enabled_(enabled) {}
  ConditionalCache(const ConditionalCache&) = delete;
  ConditionalCache& operator=(const ConditionalCache&) = delete;

  std::optional<HeldAnswer> find(std::string_view address) const;
  void keep(const std::string& address, HeldAnswer answer);
  void forget(std::string_view address);
  // The held answers whose address starts with `prefix`, in address order.
  std::vector<std::pair<std::string, HeldAnswer>> held_under(std::string_view prefix) const;
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  mutable std::mutex mutex_;
  std::map<std::string, HeldAnswer, std::less<>> held_;
};

// The launcher's one cache: version.json, the status document, the news routes.
ConditionalCache& process_conditional_cache();

// A validator worth keeping and sending back: printable ASCII, not too long.
bool is_usable_validator(std::string_view value);

struct FetchFailure {
  // No answer, or a status of 400 or more (HttpError's rule), or a 304 while
  // nothing is held: status set, and `retry_after` when the server gave one.
  enum class Kind { request, read, not_modified_without_copy } kind = Kind::request;
  std::optional<int> status;
  std::string text;
  std::optional<std::string> retry_after;
  Answer::ReadFailure read_failure = Answer::ReadFailure::transfer;
};

struct Fetched {
  std::string body;
  bool reused = false;  // a 304: the held body
};

// GET `request` with the validators held for its address; reads at most
// `limit` bytes (UTF-8 text when `text`), keeps the new answer's validators
// and body, or reuses the held body on a 304. A 304 with nothing held is a
// failure, never an empty document.
std::expected<Fetched, FetchFailure> fetch_with_validators(HttpClient& client, Request request, std::size_t limit,
                                                           bool text, ConditionalCache& cache);

}  // namespace net
