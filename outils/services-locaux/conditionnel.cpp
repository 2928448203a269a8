// Conditional GET for the local services: an ETag made from the content, and
// 304 when the client already holds it, as a static server or a CDN answers.
#include <cstdio>
#include <fstream>

#include "interne.hpp"

namespace services_locaux::detail {

namespace {

// Larger answers (archives) get no ETag: hashing them at each request would
// cost more than they are ever asked again.
constexpr std::uint64_t largest_tagged = 1024 * 1024;

std::optional<std::string> content_of(const Reply& reply) {
  if (!reply.file) return reply.body;
  std::ifstream in(*reply.file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(reply.length), '\0');
  in.seekg(static_cast<std::streamoff>(reply.first));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The weak comparison of If-None-Match: W/ ignored on both sides.
bool matches(std::string_view if_none_match, std::string_view etag) {
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  while (!if_none_match.empty()) {
    std::size_t comma = if_none_match.find(',');
    std::string_view one = trimmed(if_none_match.substr(0, comma));
    if (one == "*") return true;
    if (one.starts_with("W/")) one.remove_prefix(2);
    if (one == etag) return true;
    if (comma == std::string_view::npos) break;
    if_none_match.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string content_etag(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

void answer_conditionally(Reply& reply, std::optional<std::string_view> if_none_match) {
  if (reply.status != 200 || reply.body_size() > largest_tagged) return;
  auto bytes = content_of(reply);
  if (!bytes) return;
  const std::string etag = content_etag(*bytes);
  reply.headers.emplace_back("ETag", etag);
  if (!if_none_match || !matches(*if_none_match, etag)) return;
  Reply not_modified;
  not_modified.status = 304;
  not_modified.headers.emplace_back("ETag", etag);
  reply = std::move(not_modified);
}

}  // namespace services_locaux::detail
