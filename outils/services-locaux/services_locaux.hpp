#pragma once
// The local game services and website stand-in, on 127.0.0.1 only: the update
// files, the account service, the status service and the WordPress REST routes
// the launcher reads, all served from one folder. Started in-process by tests
// or by the velmora-services-locaux program.
//
// Folder layout (every part optional):
//   maj/            served under /maj/ (version.json, archives, launchers)
//   comptes.json    accounts; three demo accounts when absent (see README.md)
//   etat.json       the status document, read at each request
//   site/site.json  website categories and posts; site/images/ under /site/images/
//
// Misbehaviour scenario (JSON), from Options::scenario, set_scenario or
// POST /admin/scenario:
//   {"regles": [{"chemin": "/maj/", "fois": 1, "couperApresOctets": 1000}, ...]}
// Each request takes the first rule whose `chemin` is a prefix of its target
// (path and query as sent) and, when given, whose `methode` matches; a rule
// with `fois` applies to that many requests only. Rule keys:
//   chemin (string, required), methode (string), fois (integer >= 0),
//   statut (100-599, replaces the route's answer) with corps (string),
//   delaiMs (wait before the status line), bloquerApresOctets (stop sending
//   after N body bytes) with bloquerMs (resume after that long; without it
//   the answer stays stalled until the server stops), couperApresOctets
//   (close the connection after N body bytes), octetsParSeconde (slow body),
//   ignorerRange (200 with the whole file), contentRangeFaux (206 whose
//   Content-Range names another start), forcer416 (416 to any Range request),
//   corpsGenere (200 with N bytes of generated_byte instead of the route's
//   answer, made as they are sent) with sansLongueur (no Content-Length),
//   entetes (object: headers added to the answer, e.g. Retry-After),
//   retenirApresOctets (hold the body after N bytes until release_held or
//   POST /admin/liberer: a Pause that lands while the download is surely
//   running, with no race against a slowed body).
// GET and HEAD answers of at most 1 MiB that no rule touches carry an ETag
// made from their content and are answered 304 when If-None-Match names it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace services_locaux {

// Password of the three demo accounts used when the folder has no
// comptes.json. A development fixture for the local services only: it opens
// nothing but these stand-in accounts on 127.0.0.1.
inline constexpr std::string_view demo_password = "demo-velmora";

// Byte `position` of a generated body (scenario key corpsGenere), so that a
// test can hash or sign the same bytes without storing them.
inline unsigned char generated_byte(std::uint64_t position) {
  std::uint64_t x = position / 8 * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<unsigned char>(x >> (8 * (position % 8)));
}

struct Options {
  std::filesystem::path folder{};
  int port = 0;  // 0 = ephemeral
  std::optional<std::filesystem::path> scenario{};
};

class Server {
 public:
  static std::expected<std::unique_ptr<Server>, std::string> start(const Options& options);
  ~Server();  // stops and joins
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  std::string base() const;  // "http://127.0.0.1:<port>"
  // Replaces the misbehaviour rules while running. A scenario that does not
  // read leaves no rule at all (and is reported on stderr).
  void set_scenario(const nlohmann::ordered_json& scenario);
  // How many requests hit that path (query string not included).
  std::size_t request_count(std::string_view chemin) const;
  // How many of them were answered 304 (the client held the document).
  std::size_t not_modified_count(std::string_view chemin) const;
  // The Range header of each request to that path, in arrival order (empty
  // text for a request without one).
  std::vector<std::string> ranges_asked(std::string_view chemin) const;
  // Answers held now at their rule's retenirApresOctets byte; release_held
  // lets all of them go on (also GET /admin/retenues, POST /admin/liberer).
  std::size_t held_count() const;
  void release_held();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace services_locaux
