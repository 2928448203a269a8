/*
 * Downloads the update archive into a partial file, resuming from its size when possible, and
 * checks its SHA-256. download_archive repeats attempt and waits between tries only after
 * connection errors. attempt sizes the partial file, asks for the rest with a Range header, checks
 * the answer and free space, and rehashes kept bytes when resuming. It then streams the body into
 * both the file and a ParallelSha256 while BackgroundFlush syncs in the background. The throttle
 * figure is shared across attempts. A small JSON record names a partial file's version and digest,
 * and SpeedEstimate smooths the transfer rate.
 */
#include "maj/telechargement.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "maj/copie_parallele.hpp"
#include "maj/dossier_cible.hpp"
#include "maj/manifeste.hpp"
#include "maj/versions.hpp"
#include "net/rythme.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

namespace {

// Each read from the body or the kept file fills at most this much of a hash slot (65,536 bytes).
constexpr std::size_t read_buffer_size = 64 * 1024;
constexpr std::uint64_t mebibyte = 1048576;
// Log text only, indexed by the retry count.
constexpr std::array<std::string_view, 3> wait_labels{"2s", "5s", "10s"};

// Callers reset errno before a call. If nothing set it, EIO is reported so that a failure never
// reads as success.
std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

UpdateError connection(std::string detail) { return UpdateError{UpdateErrorKind::connection, std::move(detail)}; }
UpdateError paused() { return UpdateError{UpdateErrorKind::paused, {}}; }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Retries the open through with_file_retries, then turns off stdio buffering on the opened file.
std::expected<File, std::error_code> open_with_retries(const fs::path& path, const char* mode) {
  File file;
  std::error_code error = with_file_retries([&]() -> std::error_code {
    auto opened = plateforme::open_file_no_follow(path, mode);
    if (!opened) return opened.error();
    file.reset(*opened);
    return {};
  });
  if (error) return std::unexpected(error);
  // Our own buffer is the unit of writing; a full disk shows at the write.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

// Stops the background flushes first, then syncs and closes the file. The first error in that
// order is the one returned.
std::error_code sync_and_close(File file, BackgroundFlush& flushes) {
  std::error_code error = flushes.finish();
  if (std::error_code last = plateforme::flush_to_disk(fileno(file.get())); !error) error = last;
  errno = 0;
  if (std::fclose(file.release()) != 0 && !error) error = last_errno();
  return error;
}

void delete_partial(const fs::path& path) { (void)remove_path_with_retries(path); }

// For example, a = max − 5 and b = 10 gives max instead of wrapping.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// With a known total this is a percentage: done 750 of 1000 gives 75. Otherwise it is whole
// mebibytes: 3,500,000 bytes gives 3. The 128-bit product keeps done × 100 from overflowing.
std::int64_t progress_figure(bool size_known, std::uint64_t total, std::uint64_t done) {
  if (size_known && total > 0) {
    __extension__ using Wide = unsigned __int128;
    const Wide figure = static_cast<Wide>(done) * 100 / total;
    return static_cast<std::int64_t>(std::min<Wide>(figure, std::numeric_limits<std::int64_t>::max()));
  }
  return static_cast<std::int64_t>(done / mebibyte);
}

// One request and its body. A connection failure is retried by the caller.
std::expected<void, UpdateError> attempt(net::HttpClient& client, const DownloadJob& job,
                                         const std::atomic<bool>& pause, std::int64_t& throttle,
                                         const std::function<void(const Progress&)>& progress) {
  const fs::path& partial = job.partial_path;
  // The existing partial file's size is where the request resumes; a missing file means starting
  // at 0.
  std::uint64_t offset = 0;
  {
    std::error_code error;
    const auto size = fs::file_size(partial, error);
    if (!error) {
      offset = size;
    } else if (error != std::errc::no_such_file_or_directory) {
      return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), error));
    }
  }

  auto too_long = [&](std::uint64_t bytes) {
    return std::unexpected(UpdateError{
        UpdateErrorKind::damaged_file,
        commun::fill("{} : {} octets ou plus pour une archive de {} octets : arrêt", job.address, bytes, *job.archive_size)});
  };
  // A partial file already larger than the known archive size is refused before any request.
  if (job.archive_size && offset > *job.archive_size) return too_long(offset);

  net::Request request = net::get_request(job.address);
  if (offset > 0) request.headers.emplace_back("Range", commun::fill("bytes={}-", offset));
  auto answer = client.send(request);
  if (!answer) {
    // 416 means the range cannot be served. The partial file is deleted and a connection error is
    // returned, so download_archive tries again from 0.
    if (offset > 0 && answer.error().status == 416) {
      delete_partial(partial);
      return std::unexpected(connection(commun::fill("{} : 416 pour bytes={}-, on recommence", job.address, offset)));
    }
    return std::unexpected(http_error_to_update_error(job.address, answer.error().status, answer.error().text));
  }

  const int status = answer->status();
  auto unexpected_206 = [&] {
    delete_partial(partial);
    return std::unexpected(connection(commun::fill("{}) : réponse 206 inattendue, on recommence", job.address)));
  };
  bool resume = false;
  // A server that ignores Range sends the whole body. offset goes back to 0 and resume stays
  // false, so the file is recreated with "wb".
  if (offset > 0) {
    if (status != 206) {
      journal::log_line(commun::fill("le serveur ne reprend pas (réponse {}) : téléchargement depuis le début", status));
      offset = 0;
    } else {
      const std::string range = commun::ascii_lower(commun::trim(answer->header("content-range").value_or("")));
      // The answer must start at the byte asked for: offset 1000 needs a Content-Range beginning
      // "bytes 1000-", compared after trimming and lowercasing.
      if (!range.starts_with(commun::fill("bytes {}-", offset))) return unexpected_206();
      journal::log_line(commun::fill("reprise du téléchargement à {} octets", offset));
      resume = true;
    }
  } else if (status == 206) {
    return unexpected_206();
  }

  const auto length_header = answer->header("content-length");
  const std::optional<std::uint64_t> remaining = length_header ? parse_content_length(*length_header) : std::nullopt;
  const bool size_known = remaining.has_value();
  // Content-Length counts only the rest of the body, so the total adds the offset and saturates.
  // It stays 0 when the length is unknown.
  const std::uint64_t total = size_known ? add_saturating(offset, *remaining) : 0;

  if (job.archive_size && size_known && total > *job.archive_size) return too_long(total);

  const std::uint64_t needed = space_needed(size_known, remaining.value_or(0), total, job.taille);
  // When the free space cannot be found, the check is skipped.
  if (auto free = free_space_near(partial); free && *free < needed) {
    UpdateError error{UpdateErrorKind::not_enough_space,
                      commun::fill("{} : {} octets libres, {} nécessaires", plateforme::path_to_utf8(partial.parent_path()), *free,
                                   needed)};
    error.needed = needed;
    error.free = *free;
    return std::unexpected(error);
  }

  ParallelSha256 hash;
  File file;
  // The kept bytes are hashed again so that the final digest covers the whole file. The loop ends
  // on the first short read.
  if (resume) {
    auto existing = open_with_retries(partial, "rb");
    if (!existing) return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), existing.error()));
    for (;;) {
      std::span<char> slot = hash.free_slot().first(read_buffer_size);
      const std::size_t n = std::fread(slot.data(), 1, slot.size(), existing->get());
      hash.queue(n);
      if (n < slot.size()) break;
    }
    if (std::ferror(existing->get()) != 0) {
      return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), last_errno()));
    }
    // The read handle is closed before the file is reopened for appending.
    existing->reset();
    auto appended = open_with_retries(partial, "ab");
    if (!appended) return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), appended.error()));
    file = std::move(*appended);
  } else {
    auto created = open_with_retries(partial, "wb");
    if (!created) return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), created.error()));
    file = std::move(*created);
  }
  // Declared after the file: its thread is stopped before the file closes.
  BackgroundFlush flushes(fileno(file.get()), offset);

  std::uint64_t done = offset;
  for (;;) {
    // throttle is held by the caller, so a retry does not report a figure that was already shown.
    if (const std::int64_t figure = progress_figure(size_known, total, done); figure != throttle) {
      throttle = figure;
      if (progress) progress(Progress{size_known, total, done});
    }
    // Pausing keeps the partial file for a later resume, and its close error is ignored.
    if (pause.load()) {
      (void)sync_and_close(std::move(file), flushes);
      return std::unexpected(paused());
    }
    std::span<char> slot = hash.free_slot().first(read_buffer_size);
    auto read = answer->read(slot);
    // The partial file is kept, so the next attempt resumes from its size.
    if (!read) {
      return std::unexpected(
          connection(commun::fill("{} : coupure à {} octets : {}", job.address, done, read.error())));
    }
    if (*read == 0) {
      if (auto error = sync_and_close(std::move(file), flushes)) {
        return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), error));
      }
      // A body shorter than its declared length counts as a cut, so it is retried and resumed.
      if (size_known && done < total) {
        return std::unexpected(connection(commun::fill("{} : coupure à {} octets sur {}", job.address, done, total)));
      }
      const std::string computed = hash.hex();
      // Compared over the whole file, including bytes kept from earlier attempts.
      if (computed != job.expected_digest) {
        return std::unexpected(UpdateError{
            UpdateErrorKind::damaged_file,
            commun::fill("{} : empreinte SHA-256 incorrecte (attendu {}, obtenu {})", job.address,
                         job.expected_digest, computed)});
      }
      return {};
    }
    // Nothing past the archive's size reaches the disk, whatever the server
    // declared (or left out).
    if (job.archive_size && *read > *job.archive_size - done) {
      (void)sync_and_close(std::move(file), flushes);
      return too_long(done + *read);
    }
    // Queued first: the hash reads the slot while the write below does.
    hash.queue(*read);
    errno = 0;
    if (std::fwrite(slot.data(), 1, *read, file.get()) != *read) {
      return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), last_errno()));
    }
    done += *read;
    // Tells the background flush how many bytes the file now holds.
    flushes.written(done);
  }
}

}  // namespace

// A compact JSON object with two string members, read back by parse_partial_info.
std::string partial_info_text(const InfoPartiel& info) {
  commun::Json object = commun::Json::object();
  object["version"] = info.version;
  object["sha256"] = info.sha256;
  return commun::json_compact(object);
}

// Both members must be present and be strings. Other members are not rejected.
std::optional<InfoPartiel> parse_partial_info(std::string_view text) {
  auto parsed = commun::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = parsed->find("version");
  auto sha256 = parsed->find("sha256");
  if (version == parsed->end() || sha256 == parsed->end() || !version->is_string() || !sha256->is_string()) {
    return std::nullopt;
  }
  return InfoPartiel{version->get<std::string>(), sha256->get<std::string>()};
}

std::optional<InfoPartiel> read_partial_info(const fs::path& path) {
  std::string text;
  // Each try clears text, so bytes from a failed try do not pile up.
  std::error_code error = with_file_retries([&]() -> std::error_code {
    auto opened = plateforme::open_file_no_follow(path, "rb");
    if (!opened) return opened.error();
    File file(*opened);
    text.clear();
    char buffer[4096];
    for (;;) {
      const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
      text.append(buffer, n);
      // A short read ends the loop, and ferror then tells a read error from end of file.
      if (n < sizeof buffer) break;
    }
    return std::ferror(file.get()) != 0 ? last_errno() : std::error_code();
  });
  // A file that cannot be opened or read gives nullopt, as a malformed record does.
  if (error) return std::nullopt;
  return parse_partial_info(text);
}

std::expected<void, UpdateError> download_archive(net::HttpClient& client, const DownloadJob& job,
                                                  const std::atomic<bool>& pause, std::int64_t& throttle,
                                                  const std::function<void(const Progress&)>& progress,
                                                  const DownloadTiming& timing) {
  // retries counts the waits taken. With three waits there are at most four attempts. Only
  // connection errors are retried; every other result is returned at once.
  for (std::size_t retries = 0;; ++retries) {
    auto result = attempt(client, job, pause, throttle, progress);
    if (result || result.error().kind != UpdateErrorKind::connection || retries == timing.retry_waits.size()) {
      return result;
    }
    journal::log_line(commun::fill("téléchargement coupé, nouvel essai dans {} : {}", wait_labels[retries],
                                   update_error_detail(result.error())));
    // Spread like every retry, so that launchers cut together do not come back together.
    const auto until = std::chrono::steady_clock::now() + net::spread(timing.retry_waits[retries], net::random_draw());
    // Sleeps in slices of timing.slice so that a pause is noticed during the wait.
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(timing.slice, until - now));
      if (pause.load()) return std::unexpected(paused());
    }
  }
}

// After clear, the next sample only sets the reference point.
void SpeedEstimate::clear() {
  sample_time_.reset();
  sample_done_ = 0;
  speed_ = 0;
}

// Samples less than 0.5 s apart are ignored and do not move the reference. A lower done resets the
// reference without changing the speed. Later rates are smoothed 0.7 old to 0.3 new: a speed of
// 1000 with an instant rate of 2000 becomes 1300.
void SpeedEstimate::add_sample(Clock::time_point now, std::uint64_t done) {
  if (sample_time_ && done >= sample_done_) {
    const double elapsed = std::chrono::duration<double>(now - *sample_time_).count();
    if (elapsed < 0.5) return;
    const double instant = static_cast<double>(done - sample_done_) / elapsed;
    speed_ = speed_ == 0 ? instant : 0.7 * speed_ + 0.3 * instant;
  }
  sample_time_ = now;
  sample_done_ = done;
}

}  // namespace maj
