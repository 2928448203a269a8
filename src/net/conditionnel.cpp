/*
 * Sends a GET with the ETag and Last-Modified held for its address and reuses the held body when
 * the server answers 304. After a 200 it stores the new validators and body; otherwise it drops
 * what was held. The cache is an ordered map guarded by one mutex and shared by threads. Each call
 * on it takes the lock on its own, so a fetch runs find, then send, then keep or forget. A
 * disabled cache finds and keeps nothing.
 */
#include "net/conditionnel.hpp"

#include <algorithm>

#include "commun/langue.hpp"

namespace net {

namespace {

// A few documents per launcher; more means addresses that keep changing
// (news queries), and the oldest knowledge is the least useful.
constexpr std::size_t most_held = 16;
// Longer values are neither kept nor sent back.
constexpr std::size_t longest_validator = 256;

// A missing header and an unusable one both give nullopt, so neither is stored.
std::optional<std::string> usable_header(const Answer& answer, std::string_view name) {
  auto value = answer.header(name);
  if (!value || !is_usable_validator(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<HeldAnswer> ConditionalCache::find(std::string_view address) const {
  if (!enabled_) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = held_.find(address);
  if (it == held_.end()) return std::nullopt;
  return it->second;
}

void ConditionalCache::keep(const std::string& address, HeldAnswer answer) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  // At the limit a new address empties the whole map instead of evicting one entry. With 16 held,
  // a 17th address leaves 1 held. Replacing an address already held never clears.
  if (held_.size() >= most_held && !held_.contains(address)) held_.clear();
  held_.insert_or_assign(address, std::move(answer));
}

void ConditionalCache::forget(std::string_view address) {
  std::lock_guard lock(mutex_);
  if (auto it = held_.find(address); it != held_.end()) held_.erase(it);
}

std::vector<std::pair<std::string, HeldAnswer>> ConditionalCache::held_under(std::string_view prefix) const {
  std::vector<std::pair<std::string, HeldAnswer>> out;
  std::lock_guard lock(mutex_);
  for (const auto& [address, answer] : held_) {
    if (address.starts_with(prefix)) out.emplace_back(address, answer);
  }
  return out;
}

// The local static is initialised once, even when several threads call this first.
ConditionalCache& process_conditional_cache() {
  // Never destroyed: the detached tasks may still use it while the process ends.
  static ConditionalCache* const cache = new ConditionalCache();
  return *cache;
}

bool is_usable_validator(std::string_view value) {
  // Every byte must be printable ASCII, so tabs, control bytes and the bytes of non-ASCII UTF-8
  // all reject the value.
  if (value.empty() || value.size() > longest_validator) return false;
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::expected<Fetched, FetchFailure> fetch_with_validators(HttpClient& client, Request request, std::size_t limit,
                                                           bool text, ConditionalCache& cache) {
  // The URL as given is the key, and the headers added below do not change it.
  const std::string address = request.url;
  const std::optional<HeldAnswer> held = cache.find(address);
  if (held) {
    if (!held->etag.empty()) request.headers.emplace_back("If-None-Match", held->etag);
    if (!held->last_modified.empty()) request.headers.emplace_back("If-Modified-Since", held->last_modified);
  }
  auto answer = client.send(request);
  if (!answer) {
    return std::unexpected(FetchFailure{FetchFailure::Kind::request, answer.error().status, answer.error().text,
                                        answer.error().retry_after, Answer::ReadFailure::transfer});
  }
  // The held copy came from find, so a forget from another thread during send does not take it
  // away.
  if (answer->status() == 304) {
    // This happens, for example, with a disabled cache, or after the entry was cleared or
    // forgotten.
    if (!held) {
      return std::unexpected(FetchFailure{FetchFailure::Kind::not_modified_without_copy, 304,
                                          "réponse HTTP 304 sans document gardé", std::nullopt,
                                          Answer::ReadFailure::transfer});
    }
    return Fetched{held->body, true};
  }
  // A failed read returns before the cache is touched, so the earlier entry stays held.
  std::string body;
  if (text) {
    auto read = answer->read_text(limit);
    if (!read) {
      return std::unexpected(
          FetchFailure{FetchFailure::Kind::read, std::nullopt, read.error().text, std::nullopt, read.error().kind});
    }
    body = std::move(*read);
  } else {
    auto read = answer->read_bytes(limit);
    if (!read) {
      return std::unexpected(
          FetchFailure{FetchFailure::Kind::read, std::nullopt, read.error().text, std::nullopt, read.error().kind});
    }
    body.assign(read->begin(), read->end());
  }
  auto etag = usable_header(*answer, "etag");
  auto last_modified = usable_header(*answer, "last-modified");
  // Only a 200 with at least one usable validator is kept; a missing one is stored as "" and is
  // then not sent. Any other successful status, such as 203, forgets the entry so that stale
  // validators are not sent.
  if (answer->status() == 200 && (etag || last_modified)) {
    cache.keep(address, HeldAnswer{etag.value_or(""), last_modified.value_or(""), body});
  } else {
    cache.forget(address);
  }
  return Fetched{std::move(body), false};
}

}  // namespace net
