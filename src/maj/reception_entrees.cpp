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
  // begin_ and end_ mark the unread part of the buffer; both start at zero so the first call
  // reads.
  BodyReader(net::Answer& answer, const std::atomic<bool>& pause) : answer_(answer), pause_(pause), buffer_(read_size) {}

  // Up to `limit` bytes (at least one), or the error.
  std::expected<std::span<const char>, FetchError> next(std::uint64_t limit, const std::string& what) {
    // The buffer is refilled only once empty: a pause is seen between reads, and bytes already
    // buffered are still handed out.
    if (begin_ == end_) {
      if (pause_.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
      auto got = answer_.read(std::span<char>(buffer_));
      if (!got) {
        return std::unexpected(plain(UpdateError{UpdateErrorKind::connection, fill("{} : coupure : {}", what, got.error())}));
      }
      // Zero bytes while more are wanted means the server closed early; it is a connection error,
      // so fetch_span tries again.
      if (*got == 0) {
        return std::unexpected(plain(UpdateError{UpdateErrorKind::connection, fill("{} : réponse trop courte", what)}));
      }
      begin_ = 0;
      end_ = *got;
    }
    // Never more than limit, so a caller cannot read into the next entry: with 100 bytes buffered
    // and limit 10, 10 are given and 90 stay.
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

// Little-endian, as zip headers store their numbers: bytes 0x34 0x12 give 0x1234.
std::uint64_t little(const char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

// One entry from its local header on (or from its checkpoint, `from`):
// header checked against the list, data inflated into a file beside the
// target, size and digest checked, then the rename. `counted` receives the
// archive bytes consumed. With `resumable`, a cut or a pause keeps the file
// beside and records where it can go on.
std::expected<void, FetchError> receive_entry(BodyReader& body, const FetchItem& item, const std::string& address,
                                              const std::function<void(std::uint64_t)>& counted,
                                              const std::optional<Checkpoint>& from, bool resumable) {
  const EntreeFichier& entry = *item.entry;
  if (!from) {
    // entry.entete is the whole local header length: 30 fixed bytes, then the name and the extra
    // field, whose lengths sit at offsets 26 and 28; the method is at offset 8. The header must
    // agree with the list on its length, method and name.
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
  }

  const fs::path beside = fs::path(item.target) += beside_suffix;
  // The folders are made before any data is read; a failure there is a disk error, not a fault of
  // the road.
  if (auto error = create_real_folders(item.root, item.target.parent_path())) {
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(item.target.parent_path()), error)));
  }
  const std::string what = fill("réception de {}", plateforme::path_to_utf8(item.target));

  Sha256 hash;
  std::uint64_t written = 0;
  // The resumed inflation first reproduces what the file already holds
  // past the checkpoint: those bytes are skipped, not written twice.
  std::uint64_t skip = 0;
  std::vector<char> window;
  // Resuming: the file beside is hashed again in full, and the last 32 KiB before the checkpoint's
  // output are kept as the dictionary.
  if (from) {
    // Read back: the digest so far, and the last 32 KiB before the
    // checkpoint, the dictionary that the next block may refer to.
    auto opened = plateforme::open_file_no_follow(beside, "rb");
    bool readable = static_cast<bool>(opened);
    if (readable) {
      File in(*opened);
      std::vector<char> buffer(read_size);
      for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n == 0) {
          readable = !std::ferror(in.get());
          break;
        }
        hash.add(buffer.data(), n);
        if (written < from->out) {
          // Only bytes before from->out go into the window; those past it will be inflated again
          // and skipped.
          const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, from->out - written));
          window.insert(window.end(), buffer.data(), buffer.data() + kept);
          if (window.size() > 32768) window.erase(window.begin(), window.end() - 32768);
        }
        written += n;
      }
    }
    // The error is a connection one, so fetch_span tries again; with the record and the file gone,
    // that try starts from the local header.
    if (!readable || written < from->out || written > entry.taille) {
      // Not what the record says: the entry starts over on the next try.
      drop_checkpoint(item.target);
      (void)remove_path_with_retries(beside);
      return std::unexpected(plain(UpdateError{UpdateErrorKind::connection, fill("{} : reprise impossible", what)}));
    }
    // For example, a record at 1,000,000 inflated bytes and a file of 1,200,000 bytes give 200,000
    // bytes to skip.
    skip = written - from->out;
  }

  File out;
  if (auto error = with_file_retries([&]() -> std::error_code {
        // "ab" appends after the bytes kept on a resume; "wb" starts the file empty.
        auto opened = plateforme::open_file_no_follow(beside, from ? "ab" : "wb");
        if (!opened) return opened.error();
        out.reset(*opened);
        return {};
      })) {
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(beside), error)));
  }

  Checkpoint last = from.value_or(Checkpoint{});
  // recorded_out is the output of the last record written, from which the next one is measured.
  std::uint64_t recorded_out = last.out;
  // A failure while receiving leaves no half-written file beside the target,
  // unless it is a cut or a pause that the checkpoint lets go on from.
  auto abandon = [&](FetchError error) {
    // Kept only when resuming is allowed, the failure is a cut or a pause, and some output lies
    // behind the checkpoint; if flushing or writing the record fails, the file is removed as for
    // any other failure.
    const bool keep = resumable && !error.road &&
                      (error.error.kind == UpdateErrorKind::connection || error.error.kind == UpdateErrorKind::paused) &&
                      last.out > 0;
    // write_checkpoint returns an error code, so a false value means the record was written.
    if (keep && out && std::fflush(out.get()) == 0 && !write_checkpoint(item.target, entry, last)) {
      out.reset();
      return std::unexpected(std::move(error));
    }
    out.reset();
    drop_checkpoint(item.target);
    (void)remove_path_with_retries(beside);
    return std::unexpected(std::move(error));
  };
  auto fail_write = [&]() {
    const std::error_code error = last_errno();
    return abandon(plain(file_error_to_update_error(what, error)));
  };
  // A killed launcher finds a record at most this far behind.
  constexpr std::uint64_t record_every = 8 * 1048576;
  // last moves at every checkpoint, but a record is written only each 8 MiB of output: from
  // recorded_out 0, a boundary at 9 MiB writes one, then one at 12 MiB does not, as it is below 17
  // MiB.
  auto reached = [&](const Checkpoint& checkpoint) {
    last = checkpoint;
    if (!resumable || last.out < recorded_out + record_every) return true;
    // errno is cleared so that fail_write reports EIO when the failing call sets nothing.
    errno = 0;
    if (std::fflush(out.get()) != 0) return false;
    recorded_out = last.out;
    return !write_checkpoint(item.target, entry, last);
  };

  // `out_position` counts every inflated byte, the skipped ones too.
  std::uint64_t out_position = last.out;
  auto put = [&](const char* data, std::size_t size) -> bool {
    out_position += size;
    // The skipped bytes are already in the file and in the hash from the read-back, so they are
    // neither hashed nor written again.
    if (skip > 0) {
      const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, size));
      skip -= skipped;
      data += skipped;
      size -= skipped;
      if (size == 0) return true;
    }
    hash.add(data, size);
    written += size;
    errno = 0;
    return std::fwrite(data, 1, size, out.get()) == size;
  };
  const auto too_long = [&] { return abandon(road(fill("entrée plus longue que prévu « {} »", entry.chemin))); };

  std::uint64_t consumed = last.in;
  // On a resume, the compressed bytes still to read start at the checkpoint's input position.
  std::uint64_t left = entry.tailleCompressee - consumed;
  // Method 0 is stored data, copied as it comes; every byte is a place to resume from, with no
  // bits pending.
  if (entry.methode == 0) {
    while (left > 0) {
      auto piece = body.next(left, address);
      if (!piece) return abandon(piece.error());
      left -= piece->size();
      consumed += piece->size();
      counted(piece->size());
      // Never more than the list says: a bigger entry is refused as it comes.
      if (piece->size() > entry.taille - out_position) return too_long();
      if (!put(piece->data(), piece->size())) return fail_write();
      if (!reached(Checkpoint{consumed, 0, 0, out_position})) return fail_write();
    }
  } else {
    // Negative window bits ask zlib for raw deflate: zip entries carry no zlib header.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      return abandon(plain(UpdateError{UpdateErrorKind::cannot_write, "zlib indisponible"}));
    }
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);
    // The unused bits of the byte before the checkpoint are its high bits: with 3 bits and byte
    // 0xE5, 0xE5 >> 5 gives 7, the value fed back with inflatePrime.
    if (from && ((from->bits > 0 && inflatePrime(&stream, static_cast<int>(from->bits),
                                                  static_cast<int>(from->byte >> (8 - from->bits))) != Z_OK) ||
                 (!window.empty() && inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(window.data()),
                                                          static_cast<uInt>(window.size())) != Z_OK))) {
      return abandon(road(fill("reprise illisible « {} »", entry.chemin)));
    }
    std::vector<char> inflated(read_size);
    unsigned last_byte = last.byte;
    bool finished = false;
    while (!finished) {
      // The entry's compressed bytes ran out before the end of the deflate stream.
      if (left == 0) return abandon(road(fill("données compressées tronquées « {} »", entry.chemin)));
      // next never reads past the entry's compressed data, so the bytes of the next entry stay in
      // the reader.
      auto piece = body.next(left, address);
      if (!piece) return abandon(piece.error());
      left -= piece->size();
      counted(piece->size());
      const auto* first = reinterpret_cast<const Bytef*>(piece->data());
      stream.next_in = const_cast<Bytef*>(first);
      stream.avail_in = static_cast<uInt>(piece->size());
      // Until this piece is used up and nothing more waits inside zlib: two
      // calls in a row without progress (one may only change its state).
      int idle = 0;
      for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
        stream.avail_out = static_cast<uInt>(inflated.size());
        const uInt before = stream.avail_in;
        // Stops at each block's end: the places an interrupted entry resumes from.
        const int code = inflate(&stream, Z_BLOCK);
        // Z_BUF_ERROR only says no progress was possible this call; the idle count below decides
        // what it means.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
          return abandon(road(fill("données compressées illisibles « {} »", entry.chemin)));
        }
        const std::size_t produced = inflated.size() - stream.avail_out;
        // Output past the list's size is refused before anything is written.
        if (produced > entry.taille - out_position) return too_long();
        if (produced > 0 && !put(inflated.data(), produced)) return fail_write();
        // When this piece gave up at least one byte, the last one consumed is the byte a
        // checkpoint must record.
        if (stream.next_in != first) last_byte = stream.next_in[-1];
        consumed += before - stream.avail_in;
        finished = code == Z_STREAM_END;
        if (finished) break;
        // With Z_BLOCK, bit 128 of data_type marks a block's end and bit 64 the last block; the
        // low three bits count the unused bits. Checkpoints are taken only at the end of a block
        // that is not the last.
        if ((stream.data_type & 128) != 0 && (stream.data_type & 64) == 0 &&
            !reached(Checkpoint{consumed, static_cast<unsigned>(stream.data_type & 7), last_byte, out_position})) {
          return fail_write();
        }
        // Two calls in a row with no input taken and no output made: with the piece used up it is
        // time to read the next; with input left, zlib is stuck and the data is refused.
        if (produced > 0 || before != stream.avail_in) {
          idle = 0;
        } else if (++idle >= 2) {
          if (stream.avail_in == 0) break;
          return abandon(road(fill("données compressées illisibles « {} »", entry.chemin)));
        }
      }
    }
    // The deflate stream ended but compressed bytes of the entry remain, in this piece or still to
    // come.
    if (left > 0 || stream.avail_in > 0) return abandon(road(fill("données en trop après « {} »", entry.chemin)));
  }
  errno = 0;
  // release hands the stream to fclose, so out no longer closes it; a failing close also removes
  // the file.
  if (std::fclose(out.release()) != 0) {
    const std::error_code error = last_errno();
    drop_checkpoint(item.target);
    (void)remove_path_with_retries(beside);
    return std::unexpected(plain(file_error_to_update_error(what, error)));
  }
  // The record goes before the digest check: whatever the outcome, none is left beside the target.
  drop_checkpoint(item.target);
  const std::string digest = hash.hex();
  if (written != entry.taille || digest != entry.sha256) {
    (void)remove_path_with_retries(beside);
    // A connection error, not a road fault, so fetch_span tries again from the local header, the
    // kept file and record being gone.
    if (from) {
      // What was kept may be what went wrong: the entry starts over.
      return std::unexpected(plain(UpdateError{UpdateErrorKind::connection, fill("{} : reprise refusée par l'empreinte", what)}));
    }
    return std::unexpected(road(fill("empreinte SHA-256 incorrecte pour « {} » (attendu {}, obtenu {})", entry.chemin,
                                     entry.sha256, digest)));
  }
  // Execute bits are added only where the platform uses them; a failure to add them is not
  // reported.
  if (entry.executable && plateforme::files_have_execute_bits()) {
    std::error_code error;
    fs::permissions(beside, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
  }
  // The rename comes only after size and digest matched, so the target never holds an unchecked
  // file.
  if (auto error = with_file_retries([&] { return plateforme::rename_replacing(beside, item.target); })) {
    (void)remove_path_with_retries(beside);
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(item.target), error)));
  }
  return {};
}

// Shared by the workers of one fetch.
struct FetchState {
  // The mutex guards next_span, running and failure; received and stop are atomics read without
  // it, and changed is notified as each worker ends.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_span = 0;
  std::size_t running = 0;
  std::optional<FetchError> failure;
  std::atomic<std::uint64_t> received{0};
  std::atomic<bool> stop{false};
};

// One span, with the retries of a cut connection; `first` is the first item
// of the span not yet received, resumed from its checkpoint when it has one.
std::expected<void, FetchError> fetch_span(net::HttpClient& client, const std::string& address,
                                           const std::vector<FetchItem>& items, const Span& span,
                                           const std::atomic<bool>& pause, FetchState& state,
                                           const DownloadTiming& timing, bool resumable) {
  // first indexes span.items; retries goes back to zero after each entry received, so the retry
  // budget applies per entry.
  std::size_t first = 0;
  std::size_t retries = 0;
  // The bytes counted for the entry being received: counted again, or
  // skipped, by the next try.
  std::uint64_t counted_in_entry = 0;
  for (;;) {
    const FetchItem& resumed_item = items[span.items[first]];
    std::optional<Checkpoint> resume;
    if (resumable) resume = read_checkpoint(resumed_item.target, *resumed_item.entry);
    // The bytes already counted for an entry cut part-way are taken back, so a new try never
    // counts them twice.
    state.received -= counted_in_entry;
    counted_in_entry = 0;
    std::uint64_t start = resumed_item.entry->position;
    if (resume) {
      // For example, an entry at 1000 with a 60-byte header and a checkpoint at 5000 compressed
      // bytes asks from 6060 and counts 5060 as received.
      start += resumed_item.entry->entete + resume->in;
      // What the checkpoint spares is counted as received.
      state.received += start - resumed_item.entry->position;
      counted_in_entry = start - resumed_item.entry->position;
    }
    net::Request request = net::get_request(address);
    // Range ends are inclusive, hence span.end - 1.
    request.headers.emplace_back("Range", fill("bytes={}-{}", start, span.end - 1));
    std::optional<FetchError> cut;
    auto answer = client.send(request);
    if (!answer) {
      // An answer with an HTTP status is a road fault, not retried; only a failure with no status,
      // a cut, is retried as a connection error.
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
      // Only the start and end of the range are compared, lower-cased and trimmed; the total after
      // the slash is not.
      if (!range.starts_with(fill("bytes {}-{}/", start, span.end - 1))) {
        return std::unexpected(road(fill("réponse partielle inattendue ({})", range)));
      }
      if (resume) {
        journal::log_line(fill("reprise de « {} » à {} octets reçus sur {}", resumed_item.entry->chemin, resume->in,
                               resumed_item.entry->tailleCompressee));
      }
      BodyReader body(*answer, pause);
      std::uint64_t position = start;
      while (first < span.items.size()) {
        // stop is set when another worker failed; its failure is already recorded, so this one
        // just returns.
        if (state.stop.load()) return {};
        const FetchItem& item = items[span.items[first]];
        if (!resume) {
          // The gap from the previous entry's end is read and dropped; on a fresh request the
          // first item starts at start, so its gap is zero, and a resumed item skips nothing.
          const std::uint64_t gap = item.entry->position - position;
          auto skipped = body.skip(gap, address);
          if (!skipped) {
            cut = skipped.error();
            break;
          }
          state.received += gap;
          counted_in_entry = 0;
        }
        auto received = receive_entry(
            body, item, address,
            [&](std::uint64_t n) {
              state.received += n;
              counted_in_entry += n;
            },
            resume, resumable);
        // The checkpoint applies to the first item of this request only.
        resume.reset();
        if (!received) {
          cut = received.error();
          break;
        }
        counted_in_entry = 0;
        position = item.entry->end();
        ++first;
        retries = 0;
      }
      if (!cut) return {};
    }
    // Only a cut connection is tried again; everything else ends the fetch.
    if (cut->road || cut->error.kind != UpdateErrorKind::connection) return std::unexpected(*cut);
    if (retries >= timing.retry_waits.size()) return std::unexpected(*cut);
    // Each wait is taken from timing.retry_waits in turn and spread by a random draw; when the
    // list is used up, the cut is returned.
    const auto wait = net::spread(timing.retry_waits[retries++], net::random_draw());
    journal::log_line(fill("téléchargement coupé, nouvel essai dans {}s : {}",
                           std::chrono::duration_cast<std::chrono::seconds>(wait).count(), cut->error.detail));
    // Sleeping in slices lets a pause end the wait within one slice.
    for (auto waited = std::chrono::milliseconds(0); waited < wait; waited += timing.slice) {
      if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
      std::this_thread::sleep_for(timing.slice);
    }
  }
}

// A span is cut before each entry that resumes from a checkpoint, so that
// its request starts there.
std::vector<Span> split_at_checkpoints(std::vector<Span> spans, const std::vector<FetchItem>& items) {
  // The first item of a span is never split off: fetch_span resumes it itself. A later
  // checkpointed item ends the span at the previous item's end and starts a new one at its own
  // position.
  std::vector<Span> out;
  for (Span& span : spans) {
    Span current{span.start, span.end, {}};
    for (std::size_t index : span.items) {
      const FetchItem& item = items[index];
      if (!current.items.empty() && read_checkpoint(item.target, *item.entry)) {
        current.end = items[current.items.back()].entry->end();
        out.push_back(std::move(current));
        current = Span{item.entry->position, span.end, {}};
      }
      current.items.push_back(index);
    }
    out.push_back(std::move(current));
  }
  return out;
}

}  // namespace

// Items are taken in archive order, so the indexes in each span are ordered by position.
std::vector<Span> plan_spans(const std::vector<FetchItem>& items, SpanShape shape) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return items[a].entry->position < items[b].entry->position; });
  std::vector<Span> spans;
  for (std::size_t index : order) {
    const EntreeFichier& entry = *items[index].entry;
    if (!spans.empty()) {
      Span& last = spans.back();
      // An entry joins the last span when it starts at or past its end, the gap is at most
      // merge_gap and the whole span stays within longest: with defaults, [0,100) and
      // [10000,20000) become one span [0,20000). An overlapping entry, or one longer than longest,
      // starts its own span.
      if (entry.position >= last.end && entry.position - last.end <= shape.merge_gap &&
          entry.end() - last.start <= shape.longest) {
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
  // The gaps between entries are counted too: they are carried by the requests.
  for (const Span& span : spans) total += span.end - span.start;
  return total;
}

SpanShape shape_for(const std::vector<FetchItem>& items, std::uint64_t archive_size) {
  std::uint64_t wanted = 0;
  for (const FetchItem& item : items) wanted += item.entry->end() - item.entry->position;
  // The quarter is taken before multiplying: an archive of 1000 bytes gives 750, and more than 750
  // bytes of entries get 256 KiB gaps and 32 MiB spans. An unknown size (zero) keeps the defaults.
  if (archive_size == 0 || wanted <= archive_size / 4 * 3) return {};
  return SpanShape{256 * 1024, 32 * 1048576};
}

std::expected<void, FetchError> fetch_entries(const std::string& address, const std::vector<FetchItem>& items,
                                              const std::atomic<bool>& pause,
                                              const std::function<void(std::uint64_t)>& on_bytes,
                                              const DownloadTiming& timing, SpanShape shape, bool resumable) {
  // Spans are split at checkpoints only when resuming is allowed.
  const std::vector<Span> spans =
      resumable ? split_at_checkpoints(plan_spans(items, shape), items) : plan_spans(items, shape);
  if (spans.empty()) return {};
  FetchState state;
  // Each worker has its own client and takes the next span index under the lock until a failure is
  // recorded or no span is left.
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
        auto fetched = fetch_span(client, address, items, spans[index], pause, state, timing, resumable);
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
      // An exception, from making the client or during the fetch, is recorded as cannot_write
      // unless a failure is already there.
      std::lock_guard lock(state.mutex);
      if (!state.failure) state.failure = plain(UpdateError{UpdateErrorKind::cannot_write, fill("erreur inattendue : {}", error.what())});
      state.stop = true;
    }
    {
      // running drops under the lock, then the notify wakes the waiting loop, which ends once it
      // reaches zero.
      std::lock_guard lock(state.mutex);
      --state.running;
    }
    state.changed.notify_all();
  };
  // At most requests_in_flight threads, and no more than there are spans.
  const std::size_t count = std::min(requests_in_flight, spans.size());
  std::vector<std::thread> workers;
  state.running = count;
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  {
    std::unique_lock lock(state.mutex);
    std::uint64_t reported = 0;
    while (state.running > 0) {
      // The loop wakes every 100 ms or when a worker ends, and reports received bytes only when
      // they changed; the lock is released around on_bytes so workers are not held up by it.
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
  // One last report after the joins, so the final bytes are counted.
  if (on_bytes) on_bytes(state.received.load());
  if (state.failure) return std::unexpected(*state.failure);
  return {};
}

}  // namespace maj
