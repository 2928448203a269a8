#include "maj/par_fichiers.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "maj/acces_fichiers.hpp"
#include "maj/ecriture.hpp"
#include "maj/extraction.hpp"
#include "net/rythme.hpp"
#include "plateforme/plateforme.hpp"
#include "signature/signature.hpp"

namespace maj {

using commun::fill;

namespace {

constexpr std::size_t list_limit = 64 * 1048576;
constexpr std::size_t read_size = 64 * 1024;
constexpr std::size_t requests_in_flight = 4;
constexpr const char* beside_suffix = temporary_suffixes[0];
constexpr const char* copy_suffix = temporary_suffixes[1];

std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

FetchError road(std::string reason) { return FetchError{true, UpdateError{UpdateErrorKind::invalid_update, std::move(reason)}}; }
FetchError plain(UpdateError error) { return FetchError{false, std::move(error)}; }

struct Sha256 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Sha256() {
    if (context) EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  }
  void add(const void* data, std::size_t size) { EVP_DigestUpdate(context.get(), data, size); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 0x0F];
    }
    return out;
  }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Size and SHA-256 of a file on disk; none when it cannot be read.
struct Hashed {
  std::uint64_t size = 0;
  std::string digest;
};
std::optional<Hashed> hash_file(const fs::path& path, const std::atomic<bool>* pause,
                                const std::function<void(std::uint64_t)>& on_bytes = {}) {
  auto opened = plateforme::open_file_no_follow(path, "rb");
  if (!opened) return std::nullopt;
  File in(*opened);
  Sha256 hash;
  Hashed out;
  std::vector<char> buffer(read_size);
  for (;;) {
    if (pause != nullptr && pause->load()) return std::nullopt;
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0) {
      hash.add(buffer.data(), n);
      out.size += n;
      if (on_bytes) on_bytes(n);
    }
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return std::nullopt;
      break;
    }
  }
  out.digest = hash.hex();
  return out;
}

bool file_matches(const fs::path& path, const EntreeFichier& entry, const std::atomic<bool>* pause,
                  const std::function<void(std::uint64_t)>& on_bytes = {}) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status) || fs::file_size(path, error) != entry.taille || error) return false;
  auto hashed = hash_file(path, pause, on_bytes);
  return hashed && hashed->size == entry.taille && hashed->digest == entry.sha256;
}

fs::path path_of(const fs::path& folder, const std::string& name) {
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  auto relative = entry_relative_path(slashed);
  return relative ? folder / *relative : fs::path();
}

std::string key_of(const std::string& name) {
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  auto relative = entry_relative_path(slashed);
  return relative ? commun::fold_name_case(plateforme::path_to_utf8(relative->generic_string<fs::path::value_type>()))
                  : std::string();
}

std::error_code create_folders(const fs::path& folder) {
  return with_file_retries([&]() -> std::error_code {
    std::error_code error;
    fs::create_directories(folder, error);
    return error;
  });
}

// The folders down to `folder`, none of them a link below `root`: looked at
// before (nothing made through a link) and after (nothing swapped meanwhile).
std::error_code create_real_folders(const fs::path& root, const fs::path& folder) {
  if (auto linked = check_no_link_below(root, folder)) return linked;
  if (auto error = create_folders(folder)) return error;
  return check_no_link_below(root, folder);
}

// ---- The list ---------------------------------------------------------------

struct KeptRecord {
  std::string signature;
  std::string archive;
  std::optional<std::string> version;  // as signed; older records lack it
};

std::string kept_record_text(const KeptRecord& record) {
  commun::Json doc = commun::Json::object();
  doc["signature"] = record.signature;
  doc["archive"] = record.archive;
  if (record.version) doc["version"] = *record.version;
  return commun::json_indented(doc);
}

std::optional<KeptRecord> read_kept_record(std::string_view text) {
  auto parsed = commun::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto signature = parsed->find("signature");
  auto archive = parsed->find("archive");
  if (signature == parsed->end() || archive == parsed->end() || !signature->is_string() || !archive->is_string()) {
    return std::nullopt;
  }
  auto version = commun::optional_string(*parsed, "version");
  if (!version) return std::nullopt;
  return KeptRecord{signature->get<std::string>(), archive->get<std::string>(), *version};
}

constexpr std::size_t kept_record_limit = 64 * 1024;


// ---- Fetching entries -------------------------------------------------------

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

// ---- Public -----------------------------------------------------------------

std::expected<ListeFichiers, std::string> check_signed_list(const std::string& text, const std::string& signature,
                                                           std::string_view version) {
  // The bytes are vouched for before a reader spends anything on them.
  const std::string digest = sha256_hex_of(text);
  if (auto verified = signature::verify_signature(file_list_signed_text(version, digest), signature,
                                                  signature::public_key_text());
      !verified) {
    return std::unexpected(fill("signature de la liste : {}", verified.error()));
  }
  auto list = read_file_list(text);
  if (!list) return std::unexpected(fill("liste illisible : {}", list.error()));
  if (commun::trim(list->version) != commun::trim(version)) {
    return std::unexpected(fill("liste d'une autre version ({})", list->version));
  }
  return list;
}

std::expected<SignedList, std::string> fetch_file_list(net::HttpClient& client, const std::string& update_address,
                                                       const Manifeste& manifeste) {
  if (!manifeste.fichiers || !manifeste.sha256Fichiers || !manifeste.signatureFichiers) {
    return std::unexpected(std::string("pas de liste des fichiers publiée"));
  }
  if (!is_sha256_text(*manifeste.sha256Fichiers)) return std::unexpected(std::string("empreinte de la liste invalide"));
  const std::string address = net::join_address(update_address, *manifeste.fichiers);
  if (auto refusal = config::check_address(address)) return std::unexpected(*refusal);
  auto answer = client.send(net::get_request(address));
  if (!answer) {
    return std::unexpected(update_error_detail(http_error_to_update_error(address, answer.error().status, answer.error().text)));
  }
  auto text = answer->read_text(list_limit);
  if (!text) return std::unexpected(fill("{} : {}", address, text.error().text));
  if (sha256_hex_of(*text) != expected_digest(*manifeste.sha256Fichiers)) {
    return std::unexpected(std::string("empreinte de la liste incorrecte"));
  }
  auto list = check_signed_list(*text, *manifeste.signatureFichiers, commun::trim(manifeste.version));
  if (!list) return std::unexpected(list.error());
  if (list->sha256Archive != expected_digest(manifeste.sha256)) {
    return std::unexpected(std::string("liste d'une autre archive"));
  }
  if (manifeste.tailleZip && *manifeste.tailleZip != list->tailleZip) {
    return std::unexpected(std::string("liste d'une archive d'une autre taille"));
  }
  return SignedList{std::move(*text), commun::trim(*manifeste.signatureFichiers), manifeste.url, std::move(*list)};
}

std::expected<SignedList, std::string> read_kept_list(const fs::path& folder, const VersionNumber& version) {
  auto text = read_whole_file(folder / kept_list_name, list_limit);
  if (!text) return std::unexpected(std::string("liste absente"));
  auto record_text = read_whole_file(folder / kept_signature_name, kept_record_limit);
  if (!record_text) return std::unexpected(std::string("signature de la liste absente"));
  auto record = read_kept_record(*record_text);
  if (!record) return std::unexpected(std::string("signature de la liste illisible"));
  // Signed over the version as published, which the record keeps; the
  // folder's name is its normalised form, the same for records before that.
  auto checked = check_signed_list(*text, record->signature, record->version.value_or(version.text()));
  if (!checked) return std::unexpected(checked.error());
  auto listed = parse_version(checked->version);
  if (!listed || *listed != version) return std::unexpected(fill("liste d'une autre version ({})", checked->version));
  return SignedList{std::move(*text), record->signature, record->archive, std::move(*checked)};
}

std::expected<void, UpdateError> keep_list(const fs::path& folder, const SignedList& list) {
  const fs::path text_path = folder / kept_list_name;
  if (auto error = with_file_retries([&] { return write_synced(text_path, list.text); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(text_path), error));
  }
  const fs::path record_path = folder / kept_signature_name;
  const std::string record =
      kept_record_text(KeptRecord{list.signature, list.archive_url, std::string(commun::trim(list.list.version))});
  if (auto error = with_file_retries([&] { return write_synced(record_path, record); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(record_path), error));
  }
  return {};
}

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

std::expected<void, FetchError> update_by_files(const fs::path& game_folder, const VersionNumber& version,
                                                const VersionNumber& installed, const std::string& archive_address,
                                                const SignedList& signed_list, const std::atomic<bool>& pause,
                                                const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                const DownloadTiming& timing) {
  const fs::path installed_folder = version_folder(game_folder, installed);
  if (!is_complete(game_folder, installed)) return std::unexpected(road(fill("version installée {} incomplète", installed.text())));
  auto kept = read_kept_list(installed_folder, installed);
  if (!kept) return std::unexpected(road(fill("liste de la version installée {} : {}", installed.text(), kept.error())));

  const fs::path versions = game_folder / "versions";
  const fs::path staging = versions / (version.text() + ".partiel");
  for (const fs::path& folder : {versions, staging}) {
    if (auto link = plateforme::is_link(folder); link && *link) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(folder), plateforme::link_refused_error())));
    }
  }
  std::error_code looked;
  bool resumed = fs::is_directory(staging, looked);
  if (resumed) {
    // Kept from an earlier try, but not trusted: a link, a junction, a device
    // or a FIFO left there would turn a write into one elsewhere.
    auto tree = plateforme::walk_real_tree(staging);
    if (!tree || tree->unexpected) {
      journal::log_line(fill("dossier de préparation {} : {}, repris de zéro", plateforme::path_to_utf8(staging),
                             tree ? fill("« {} » n'est ni un dossier ni un fichier ordinaire",
                                         plateforme::path_to_utf8(tree->unexpected->generic_string<fs::path::value_type>()))
                                  : tree.error().message()));
      if (auto error = remove_path_with_retries(staging)) {
        return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging), error)));
      }
      resumed = false;
    }
  }
  if (auto error = create_folders(staging)) {
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging), error)));
  }

  const ListeFichiers& list = signed_list.list;
  std::unordered_map<std::string, const EntreeFichier*> old_files;
  for (const EntreeFichier& entry : kept->list.fichiers) old_files.emplace(key_of(entry.chemin), &entry);

  std::vector<FetchItem> to_fetch;
  std::vector<std::pair<const EntreeFichier*, const EntreeFichier*>> to_copy;  // new, old
  std::uint64_t room = 0;
  for (const EntreeFichier& entry : list.fichiers) {
    const fs::path target = path_of(staging, entry.chemin);
    if (target.empty()) return std::unexpected(road(fill("chemin refusé « {} »", entry.chemin)));
    // A resumed update keeps what it already wrote and checked.
    if (resumed && file_matches(target, entry, &pause)) continue;
    if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
    room += entry.taille;
    auto old = old_files.find(key_of(entry.chemin));
    if (old != old_files.end() && old->second->sha256 == entry.sha256 && old->second->taille == entry.taille) {
      to_copy.emplace_back(&entry, old->second);
    } else {
      to_fetch.push_back(FetchItem{&entry, target, game_folder});
    }
  }

  // Room for what is written (a clone may need none; counted anyway).
  constexpr std::uint64_t margin = 104857600;
  if (auto free = plateforme::free_space_for_user(staging); free && *free < room + margin) {
    return std::unexpected(plain(UpdateError{
        UpdateErrorKind::not_enough_space,
        fill("{} : {} octets libres, {} nécessaires", plateforme::path_to_utf8(staging), *free, room + margin),
        room + margin, *free}));
  }

  const std::uint64_t list_bytes = signed_list.text.size();
  std::uint64_t total = list_bytes + span_bytes(plan_spans(to_fetch));
  std::uint64_t done_before = list_bytes;
  progress(done_before, total);
  if (auto fetched = fetch_entries(archive_address, to_fetch, pause,
                                   [&](std::uint64_t n) { progress(done_before + n, total); }, timing);
      !fetched) {
    return fetched;
  }
  done_before = total;

  // Unchanged files: cloned or copied, then read back against their digest.
  // One damaged on the installed side is fetched instead.
  std::vector<FetchItem> damaged;
  for (const auto& [entry, old] : to_copy) {
    if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
    const fs::path source = path_of(installed_folder, old->chemin);
    const fs::path target = path_of(staging, entry->chemin);
    if (auto error = create_real_folders(game_folder, target.parent_path())) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(target.parent_path()), error)));
    }
    // Copied beside, read back, then renamed over whatever stands at the
    // target: a link there is replaced, never written through.
    const fs::path beside = fs::path(target) += copy_suffix;
    std::error_code copied = with_file_retries([&]() -> std::error_code {
      if (auto cleared = plateforme::remove_tree_no_follow(beside)) return cleared;
      std::error_code error;
      // A FIFO or device there would hold the copy's opening forever.
      if (!fs::is_regular_file(fs::symlink_status(source, error))) return std::make_error_code(std::errc::invalid_argument);
      return plateforme::copy_file_replacing(source, beside);
    });
    if (!copied && file_matches(beside, *entry, &pause)) {
      copied = with_file_retries([&] { return plateforme::rename_replacing(beside, target); });
      if (!copied) continue;
    }
    (void)remove_path_with_retries(beside);
    if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
    if (copied && plateforme::classify_file_error(copied) != plateforme::FileErrorKind::other) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(target), copied)));
    }
    damaged.push_back(FetchItem{entry, target, game_folder});
  }
  if (!damaged.empty()) {
    total += span_bytes(plan_spans(damaged));
    progress(done_before, total);
    if (auto fetched = fetch_entries(archive_address, damaged, pause,
                                     [&](std::uint64_t n) { progress(done_before + n, total); }, timing);
        !fetched) {
      return fetched;
    }
  }

  // A resumed staging folder may hold files of another list; the walk never
  // goes through a link, and one met now fails the update.
  if (resumed) {
    std::unordered_set<std::string> wanted;
    for (const EntreeFichier& entry : list.fichiers) wanted.insert(key_of(entry.chemin));
    auto tree = plateforme::walk_real_tree(staging);
    if (!tree || tree->unexpected) {
      const std::error_code error = tree ? plateforme::link_refused_error() : tree.error();
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging), error)));
    }
    for (const fs::path& file : tree->files) {
      const std::string relative = plateforme::path_to_utf8(file.generic_string<fs::path::value_type>());
      if (wanted.contains(commun::fold_name_case(relative))) continue;
      if (auto error = remove_entry_with_retries((staging / file).parent_path(), file.filename())) {
        return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging / file), error)));
      }
    }
  }
  for (const std::string& folder : list.dossiers) {
    std::string name = folder;
    while (name.ends_with('/') || name.ends_with('\\')) name.pop_back();
    const fs::path path = path_of(staging, name);
    if (path.empty()) return std::unexpected(road(fill("dossier refusé « {} »", folder)));
    if (auto error = create_folders(path)) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(path), error)));
    }
  }
  if (auto kept_new = keep_list(staging, signed_list); !kept_new) return std::unexpected(plain(kept_new.error()));
  if (auto finished = finish_staging(game_folder, version, staging); !finished) {
    // Not the road's fault: the same end would fail after the full archive.
    return std::unexpected(plain(finished.error()));
  }
  return {};
}

std::expected<VerifyReport, VerifyError> verify_game(const fs::path& game_folder, const std::atomic<bool>& pause,
                                                     const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  auto installed = installed_version(game_folder);
  if (!installed) return std::unexpected(VerifyError{VerifyFailure::not_installed, UpdateError{UpdateErrorKind::cannot_write, "aucune version installée"}});
  const fs::path folder = version_folder(game_folder, *installed);
  auto kept = read_kept_list(folder, *installed);
  if (!kept) {
    return std::unexpected(VerifyError{VerifyFailure::no_list,
                                       UpdateError{UpdateErrorKind::invalid_update,
                                                   fill("version {} : {}", installed->text(), kept.error())}});
  }
  VerifyReport report{*installed, {}, {}, {}};
  std::uint64_t total = 0;
  for (const EntreeFichier& entry : kept->list.fichiers) total += entry.taille;
  std::uint64_t done = 0;
  progress(0, total);
  std::unordered_set<std::string> listed;
  for (const EntreeFichier& entry : kept->list.fichiers) {
    if (pause.load()) return std::unexpected(VerifyError{VerifyFailure::error, UpdateError{UpdateErrorKind::paused, {}}});
    listed.insert(key_of(entry.chemin));
    const fs::path path = path_of(folder, entry.chemin);
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) {
      report.missing.push_back(entry.chemin);
    } else if (!file_matches(path, entry, &pause, [&](std::uint64_t n) {
                 done += n;
                 progress(std::min(done, total), total);
               })) {
      if (pause.load()) return std::unexpected(VerifyError{VerifyFailure::error, UpdateError{UpdateErrorKind::paused, {}}});
      report.changed.push_back(entry.chemin);
    }
  }
  // Extras are only reported: a walk that stops at a link lists what it saw.
  if (auto tree = plateforme::walk_real_tree(folder)) {
    for (const fs::path& file : tree->files) {
      const std::string relative = plateforme::path_to_utf8(file.generic_string<fs::path::value_type>());
      if (relative == ".vmr-complet" || relative == kept_list_name || relative == kept_signature_name) continue;
      if (!listed.contains(commun::fold_name_case(relative))) report.extra.push_back(relative);
    }
  }
  std::sort(report.extra.begin(), report.extra.end());
  progress(total, total);
  return report;
}

std::expected<void, UpdateError> repair_game(const fs::path& game_folder, const std::string& update_address,
                                             const VerifyReport& report, const std::atomic<bool>& pause,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                             const DownloadTiming& timing) {
  if (report.intact()) return {};
  const fs::path folder = version_folder(game_folder, report.version);
  auto kept = read_kept_list(folder, report.version);
  if (!kept) {
    return std::unexpected(UpdateError{UpdateErrorKind::invalid_update, fill("version {} : {}", report.version.text(), kept.error())});
  }
  const std::string address = net::join_address(update_address, kept->archive_url);
  if (auto refusal = config::check_address(address)) return std::unexpected(UpdateError{UpdateErrorKind::unexpected_answer, *refusal});
  std::unordered_set<std::string> wanted;
  for (const std::string& name : report.missing) wanted.insert(key_of(name));
  for (const std::string& name : report.changed) wanted.insert(key_of(name));
  std::vector<FetchItem> items;
  for (const EntreeFichier& entry : kept->list.fichiers) {
    if (wanted.contains(key_of(entry.chemin))) items.push_back(FetchItem{&entry, path_of(folder, entry.chemin), game_folder});
  }
  const std::uint64_t total = span_bytes(plan_spans(items));
  progress(0, total);
  auto fetched = fetch_entries(address, items, pause, [&](std::uint64_t n) { progress(n, total); }, timing);
  if (!fetched) {
    if (fetched.error().archive_gone) {
      return std::unexpected(UpdateError{UpdateErrorKind::version_withdrawn,
                                         fill("réparation impossible : l'archive de la version {} n'est plus servie ({})",
                                              report.version.text(), fetched.error().error.detail)});
    }
    if (fetched.error().road) {
      return std::unexpected(UpdateError{UpdateErrorKind::invalid_update, fill("réparation impossible : {}", fetched.error().error.detail)});
    }
    return std::unexpected(fetched.error().error);
  }
  return {};
}

void run_verification_task(fs::path game_folder, std::string update_address, std::shared_ptr<std::atomic<bool>> pause,
                           commun::Sender<UpdateEvent> sender, commun::RepaintHandle repaint, DownloadTiming timing) {
  const plateforme::StayAwake awake;
  if (!pause) pause = std::make_shared<std::atomic<bool>>(false);
  auto send = [&](UpdateEvent event) {
    (void)sender.send(std::move(event));
    repaint.request_repaint();
  };
  std::int64_t throttle = -1;
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    const std::int64_t figure = total > 0 ? static_cast<std::int64_t>(done * 100 / total) : 0;
    if (figure == throttle) return;
    throttle = figure;
    send(Progress{true, total, done});
  };
  InstallFinished finished;
  try {
    send(Phase{commun::pick("Vérification des fichiers", "Verifying files")});
    auto report = verify_game(game_folder, *pause, progress);
    if (!report) {
      if (report.error().error.kind == UpdateErrorKind::paused) {
        finished.outcome = InstallPaused{};
      } else {
        journal::log_line(fill("vérification des fichiers impossible : {}", update_error_detail(report.error().error)));
        const bool no_list = report.error().failure == VerifyFailure::no_list;
        finished.outcome = FailureTexts{
            commun::pick("Vérification impossible", "Cannot verify the files"),
            no_list ? commun::pick("Cette version n'a pas de liste de ses fichiers : seule une réinstallation complète "
                                   "peut la réparer.",
                                   "This version has no list of its files: only a full reinstall can repair it.")
                    : update_error_texts(report.error().error),
            update_error_detail(report.error().error)};
      }
    } else {
      journal::log_line(fill("vérification des fichiers de {} : {} manquants, {} modifiés, {} en trop",
                             report->version.text(), report->missing.size(), report->changed.size(),
                             report->extra.size()));
      std::expected<void, UpdateError> repaired;
      if (!report->intact()) {
        send(Phase{commun::pick("Réparation des fichiers", "Repairing files")});
        throttle = -1;
        repaired = repair_game(game_folder, update_address, *report, *pause, progress, timing);
      }
      if (repaired) {
        if (!report->intact()) journal::log_line(fill("fichiers de {} réparés", report->version.text()));
        finished.outcome = report->version;
      } else if (repaired.error().kind == UpdateErrorKind::paused) {
        finished.outcome = InstallPaused{};
      } else {
        journal::log_line(fill("réparation des fichiers impossible : {}", update_error_detail(repaired.error())));
        finished.outcome = FailureTexts{commun::pick("Réparation impossible", "Repair failed"),
                                        update_error_texts(repaired.error()), update_error_detail(repaired.error())};
      }
    }
  } catch (...) {
    finished.outcome = FailureTexts{commun::pick("Réparation impossible", "Repair failed"),
                                    update_error_texts(UpdateError{UpdateErrorKind::cannot_write, {}}), {}};
  }
  send(std::move(finished));
}

}  // namespace maj
