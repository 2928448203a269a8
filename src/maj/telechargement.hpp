#pragma once
// The resumable archive download: a partial file and its sidecar remember
// what was fetched, a range request continues it, every byte is hashed on
// the way, and a cut connection is retried after growing waits.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "maj/erreurs.hpp"
#include "maj/progression.hpp"
#include "net/net.hpp"

namespace maj {

namespace fs = std::filesystem;

// The sidecar `client-<v>.zip.partiel.json`: which version and which digest
// the partial file belongs to.
struct InfoPartiel {
  std::string version;  // the plan's text, trimmed
  std::string sha256;   // lower case
  bool operator==(const InfoPartiel&) const = default;
};
std::string partial_info_text(const InfoPartiel& info);  // compact JSON
std::optional<InfoPartiel> parse_partial_info(std::string_view text);
std::optional<InfoPartiel> read_partial_info(const fs::path& path);

struct DownloadTiming {
  std::array<std::chrono::milliseconds, 3> retry_waits{std::chrono::seconds(2), std::chrono::seconds(5),
                                                       std::chrono::seconds(10)};
  std::chrono::milliseconds slice{10};
};

struct DownloadJob {
  std::string address;  // joined and checked
  fs::path partial_path;
  std::string expected_digest;  // 64 lower-case hexadecimal digits
  std::optional<std::uint64_t> taille;
  // The archive's size as the check learnt it (tailleZip, else the HEAD
  // answer): no byte past it is written; a longer answer is a damaged file.
  std::optional<std::uint64_t> archive_size;
};

// Ends with success once the partial file holds the whole archive with the
// expected digest. `throttle` holds the last progress figure sent (whole
// percent, or whole MiB when the size is unknown) and is shared by every
// attempt of one task; start it at -1. The partial file is left as it is on
// every failure (never longer than `archive_size`, when known, by this
// call's doing): the caller decides what a failure discards. The partial file
// is opened without following a link (plateforme::open_file_no_follow).
std::expected<void, UpdateError> download_archive(net::HttpClient& client, const DownloadJob& job,
                                                  const std::atomic<bool>& pause, std::int64_t& throttle,
                                                  const std::function<void(const Progress&)>& progress,
                                                  const DownloadTiming& timing = {});

// Download speed for display: samples at least 0.5 s apart, smoothed 0.7 old
// / 0.3 new; a download that restarts from the beginning resets the sample.
class SpeedEstimate {
 public:
  using Clock = std::chrono::steady_clock;

  void clear();
  void add_sample(Clock::time_point now, std::uint64_t done);
  // Bytes per second; 0 while there is no estimate yet.
  double bytes_per_second() const { return speed_; }

 private:
  std::optional<Clock::time_point> sample_time_;
  std::uint64_t sample_done_ = 0;
  double speed_ = 0;
};

}  // namespace maj
