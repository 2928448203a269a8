// Entries of the archive fetched with Range requests, a few at once: each
// inflated as it arrives, checked for size and SHA-256, then renamed into
// place; a cut connection is tried again from the first missing entry.
#include "maj/par_fichiers.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "maj/acces_fichiers.hpp"
#include "maj/par_fichiers_commun.hpp"
#include "net/rythme.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

using commun::fill;
using namespace by_files;

namespace {

// The body of one Range answer, read in pieces with its position kept.
class BodyReader {
 public:
  BodyReader(net::Answer& answer, const std::atomic<bool>& pause) : answer_(answer), pause_(pause), buffer_(read_size) {}

  // Up to `limit` bytes (at least one), or the error.
  std::expected<std::span<const char>, FetchError> next(std::uint64_t limit, const std::string& what) {
    if (begin_ == end_) {
      if (pause_.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
      auto got = answer_.read(std::span<char>(buffer_));
      if (!got) {
        return std::unexpected(plain(UpdateError{UpdateErrorKind::connection, fill("{} : coupure : {}", what, got.error())}));
      }
      if (*got == 0) {
        return std::unexpected(plain(UpdateError{UpdateErrorKind::connection, fill("{} : réponse trop courte", what)}));
      }
      begin_ = 0;
      end_ = *got;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limit, end_ - begin_));
    std::span<const char> out(buffer_.data() + begin_, n);
    begin_ += n;
    return out;
  }

  std::expected<void, FetchError> exactly(char* into, std::size_t size, const std::string& what) {
    while (size > 0) {
      auto piece = next(size, what);
      if (!piece) return std::unexpected(piece.error());
      std::copy(piece->begin(), piece->end(), into);
      into += piece->size();
      size -= piece->size();
    }
    return {};
  }

  std::expected<void, FetchError> skip(std::uint64_t size, const std::string& what) {
    while (size > 0) {
      auto piece = next(size, what);
      if (!piece) return std::unexpected(piece.error());
      size -= piece->size();
    }
    return {};
  }

 private:
  net::Answer& answer_;
  const std::atomic<bool>& pause_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

std::uint64_t little(const char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

// One entry from its local header on: header checked against the list,
// data inflated into a file beside the target, size and digest checked,
// then the rename. `counted` receives the archive bytes consumed.
std::expected<void, FetchError> receive_entry(BodyReader& body, const FetchItem& item, const std::string& address,
                                              const std::function<void(std::uint64_t)>& counted) {
  const EntreeFichier& entry = *item.entry;
  std::vector<char> header(entry.entete);
  if (auto read = body.exactly(header.data(), header.size(), address); !read) return read;
  counted(header.size());
  const std::uint64_t name_length = little(header.data() + 26, 2);
  const std::uint64_t extra_length = little(header.data() + 28, 2);
  if (little(header.data(), 4) != 0x04034b50 || 30 + name_length + extra_length != entry.entete ||
      little(header.data() + 8, 2) != entry.methode ||
      std::string_view(header.data() + 30, name_length) != std::string_view(entry.chemin)) {
    return std::unexpected(road(fill("en-tête local inattendu pour « {} »", entry.chemin)));
  }

  const fs::path beside = fs::path(item.target) += beside_suffix;
  if (auto error = create_real_folders(item.root, item.target.parent_path())) {
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(item.target.parent_path()), error)));
  }
  File out;
  if (auto error = with_file_retries([&]() -> std::error_code {
        auto opened = plateforme::open_file_no_follow(beside, "wb");
        if (!opened) return opened.error();
        out.reset(*opened);
        return {};
      })) {
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(beside), error)));
  }
  const std::string what = fill("réception de {}", plateforme::path_to_utf8(item.target));
  // A failure while receiving leaves no half-written file beside the target.
  auto abandon = [&](FetchError error) {
    out.reset();
    (void)remove_path_with_retries(beside);
    return std::unexpected(std::move(error));
  };
  auto fail_write = [&]() {
    const std::error_code error = last_errno();
    return abandon(plain(file_error_to_update_error(what, error)));
  };

  Sha256 hash;
  std::uint64_t written = 0;
  auto put = [&](const char* data, std::size_t size) -> bool {
    // Never more than the list says: a bigger entry is refused as it comes.
    if (size > entry.taille - written) return false;
    hash.add(data, size);
    written += size;
    errno = 0;
    return std::fwrite(data, 1, size, out.get()) == size;
  };
  const auto too_long = [&] { return abandon(road(fill("entrée plus longue que prévu « {} »", entry.chemin))); };

  std::uint64_t left = entry.tailleCompressee;
  if (entry.methode == 0) {
    while (left > 0) {
      auto piece = body.next(left, address);
      if (!piece) return abandon(piece.error());
      left -= piece->size();
      counted(piece->size());
      if (piece->size() > entry.taille - written) return too_long();
      if (!put(piece->data(), piece->size())) return fail_write();
    }
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      return std::unexpected(plain(UpdateError{UpdateErrorKind::cannot_write, "zlib indisponible"}));
    }
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);
    std::vector<char> inflated(read_size);
    bool finished = false;
    while (!finished) {
      if (left == 0) return abandon(road(fill("données compressées tronquées « {} »", entry.chemin)));
      auto piece = body.next(left, address);
      if (!piece) return abandon(piece.error());
      left -= piece->size();
      counted(piece->size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece->data()));
      stream.avail_in = static_cast<uInt>(piece->size());
      while (stream.avail_in > 0 && !finished) {
        stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
        stream.avail_out = static_cast<uInt>(inflated.size());
        const int code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) {
          return abandon(road(fill("données compressées illisibles « {} »", entry.chemin)));
        }
        const std::size_t produced = inflated.size() - stream.avail_out;
        if (produced > entry.taille - written) return too_long();
        if (produced > 0 && !put(inflated.data(), produced)) return fail_write();
        finished = code == Z_STREAM_END;
        if (!finished && produced == 0 && stream.avail_in > 0 && stream.avail_out != 0) break;
      }
    }
    if (left > 0 || stream.avail_in > 0) return abandon(road(fill("données en trop après « {} »", entry.chemin)));
  }
  errno = 0;
  if (std::fclose(out.release()) != 0) {
    const std::error_code error = last_errno();
    (void)remove_path_with_retries(beside);
    return std::unexpected(plain(file_error_to_update_error(what, error)));
  }
  const std::string digest = hash.hex();
  if (written != entry.taille || digest != entry.sha256) {
    (void)remove_path_with_retries(beside);
    return std::unexpected(road(fill("empreinte SHA-256 incorrecte pour « {} » (attendu {}, obtenu {})", entry.chemin,
                                     entry.sha256, digest)));
  }
  if (entry.executable && plateforme::files_have_execute_bits()) {
    std::error_code error;
    fs::permissions(beside, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
  }
  if (auto error = with_file_retries([&] { return plateforme::rename_replacing(beside, item.target); })) {
    (void)remove_path_with_retries(beside);
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(item.target), error)));
  }
  return {};
}

// Shared by the workers of one fetch.
struct FetchState {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_span = 0;
  std::size_t running = 0;
  std::optional<FetchError> failure;
  std::atomic<std::uint64_t> received{0};
  std::atomic<bool> stop{false};
};

// One span, with the retries of a cut connection; `first` is the first item
// of the span not yet received.
std::expected<void, FetchError> fetch_span(net::HttpClient& client, const std::string& address,
                                           const std::vector<FetchItem>& items, const Span& span,
                                           const std::atomic<bool>& pause, FetchState& state,
                                           const DownloadTiming& timing) {
  std::size_t first = 0;
  std::size_t retries = 0;
  for (;;) {
    const std::uint64_t start = items[span.items[first]].entry->position;
    net::Request request = net::get_request(address);
    request.headers.emplace_back("Range", fill("bytes={}-{}", start, span.end - 1));
    std::optional<FetchError> cut;
    auto answer = client.send(request);
    if (!answer) {
      if (const auto status = answer.error().status) {
        FetchError refused = road(fill("{} : réponse HTTP {} à une requête partielle", address, *status));
        refused.archive_gone = *status == 404 || *status == 410;
        return std::unexpected(std::move(refused));
      }
      cut = plain(http_error_to_update_error(address, std::nullopt, answer.error().text));
    } else if (answer->status() != 206) {
      return std::unexpected(road(fill("le serveur ignore les requêtes partielles (réponse {})", answer->status())));
    } else {
      std::string range = commun::ascii_lower(commun::trim(answer->header("content-range").value_or("")));
      if (!range.starts_with(fill("bytes {}-{}/", start, span.end - 1))) {
        return std::unexpected(road(fill("réponse partielle inattendue ({})", range)));
      }
      BodyReader body(*answer, pause);
      std::uint64_t position = start;
      while (first < span.items.size()) {
        if (state.stop.load()) return {};
        const FetchItem& item = items[span.items[first]];
        const std::uint64_t gap = item.entry->position - position;
        auto skipped = body.skip(gap, address);
        if (!skipped) {
          cut = skipped.error();
          break;
        }
        state.received += gap;
        auto received = receive_entry(body, item, address, [&](std::uint64_t n) { state.received += n; });
        if (!received) {
          cut = received.error();
          break;
        }
        position = item.entry->end();
        ++first;
        retries = 0;
      }
      if (!cut) return {};
    }
    // Only a cut connection is tried again; everything else ends the fetch.
    if (cut->road || cut->error.kind != UpdateErrorKind::connection) return std::unexpected(*cut);
    if (retries >= timing.retry_waits.size()) return std::unexpected(*cut);
    const auto wait = net::spread(timing.retry_waits[retries++], net::random_draw());
    journal::log_line(fill("téléchargement coupé, nouvel essai dans {}s : {}",
                           std::chrono::duration_cast<std::chrono::seconds>(wait).count(), cut->error.detail));
    for (auto waited = std::chrono::milliseconds(0); waited < wait; waited += timing.slice) {
      if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
      std::this_thread::sleep_for(timing.slice);
    }
  }
}

}  // namespace

std::vector<Span> plan_spans(const std::vector<FetchItem>& items, std::uint64_t merge_gap, std::uint64_t longest) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return items[a].entry->position < items[b].entry->position; });
  std::vector<Span> spans;
  for (std::size_t index : order) {
    const EntreeFichier& entry = *items[index].entry;
    if (!spans.empty()) {
      Span& last = spans.back();
      if (entry.position >= last.end && entry.position - last.end <= merge_gap && entry.end() - last.start <= longest) {
        last.end = entry.end();
        last.items.push_back(index);
        continue;
      }
    }
    spans.push_back(Span{entry.position, entry.end(), {index}});
  }
  return spans;
}

std::uint64_t span_bytes(const std::vector<Span>& spans) {
  std::uint64_t total = 0;
  for (const Span& span : spans) total += span.end - span.start;
  return total;
}

std::expected<void, FetchError> fetch_entries(const std::string& address, const std::vector<FetchItem>& items,
                                              const std::atomic<bool>& pause,
                                              const std::function<void(std::uint64_t)>& on_bytes,
                                              const DownloadTiming& timing) {
  const std::vector<Span> spans = plan_spans(items);
  if (spans.empty()) return {};
  FetchState state;
  auto worker = [&] {
    try {
      net::HttpClient client = net::make_service_client();
      for (;;) {
        std::size_t index = 0;
        {
          std::lock_guard lock(state.mutex);
          if (state.failure || state.next_span >= spans.size()) break;
          index = state.next_span++;
        }
        auto fetched = fetch_span(client, address, items, spans[index], pause, state, timing);
        if (!fetched) {
          std::lock_guard lock(state.mutex);
          // A fault of the road wins over a pause or a cut seen meanwhile:
          // it decides the fallback.
          if (!state.failure || (fetched.error().road && !state.failure->road)) state.failure = fetched.error();
          state.stop = true;
          break;
        }
      }
    } catch (const std::exception& error) {
      std::lock_guard lock(state.mutex);
      if (!state.failure) state.failure = plain(UpdateError{UpdateErrorKind::cannot_write, fill("erreur inattendue : {}", error.what())});
      state.stop = true;
    }
    {
      std::lock_guard lock(state.mutex);
      --state.running;
    }
    state.changed.notify_all();
  };
  const std::size_t count = std::min(requests_in_flight, spans.size());
  std::vector<std::thread> workers;
  state.running = count;
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  {
    std::unique_lock lock(state.mutex);
    std::uint64_t reported = 0;
    while (state.running > 0) {
      state.changed.wait_for(lock, std::chrono::milliseconds(100));
      const std::uint64_t now = state.received.load();
      if (now != reported && on_bytes) {
        reported = now;
        lock.unlock();
        on_bytes(now);
        lock.lock();
      }
    }
  }
  for (std::thread& thread : workers) thread.join();
  if (on_bytes) on_bytes(state.received.load());
  if (state.failure) return std::unexpected(*state.failure);
  return {};
}

}  // namespace maj
