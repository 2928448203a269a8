#pragma once
// Updating a version folder file by file: the signed list of the new
// version against the installed one's, unchanged files copied from the
// installed folder, changed and new entries fetched from the new archive
// with HTTP Range requests. Any fault of this road sends the installation
// back to the full archive; the list itself is kept in each version folder.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "maj/erreurs.hpp"
#include "maj/evenements.hpp"
#include "maj/liste_fichiers.hpp"
#include "maj/manifeste.hpp"
#include "maj/telechargement.hpp"
#include "maj/versions.hpp"
#include "net/net.hpp"

namespace maj {

namespace fs = std::filesystem;

// A list with what proves it: its exact bytes, its signature, and the
// address of the archive it describes (as version.json gave it).
struct SignedList {
  std::string text;
  std::string signature;
  std::string archive_url;
  ListeFichiers list;
};

// Kept in every version folder installed with a list.
inline constexpr const char* kept_list_name = ".vmr-fichiers.json";
inline constexpr const char* kept_signature_name = ".vmr-signature-fichiers.json";

// The list's bytes checked against a signature by the built-in key over
// `version`, and only then read: the version it names must be that one
// (trimmed text).
std::expected<ListeFichiers, std::string> check_signed_list(const std::string& text, const std::string& signature,
                                                           std::string_view version);

// Fetches the list that version.json names and checks it: its SHA-256, its
// signature, its version and the archive's digest. The error is a French
// reason for the log.
std::expected<SignedList, std::string> fetch_file_list(net::HttpClient& client, const std::string& update_address,
                                                       const Manifeste& manifest);

// The list kept in a version folder, checked again against its signature.
std::expected<SignedList, std::string> read_kept_list(const fs::path& folder, const VersionNumber& version);
std::expected<void, UpdateError> keep_list(const fs::path& folder, const SignedList& list);

// A failure of the fetch: either a fault of the file road (`road`, the
// reason in the error's detail: the caller goes back to the full archive)
// or an ordinary update error (connection after its retries, paused, disk).
struct FetchError {
  bool road = false;
  UpdateError error;
  bool archive_gone = false;  // the archive itself answered 404 or 410
};

struct FetchItem {
  const EntreeFichier* entry = nullptr;
  fs::path target;  // written beside it first, renamed once its digest matched
  fs::path root;    // no folder below it on the way to the target may be a link
};

// Contiguous spans of the archive to ask for: entries closer than
// `merge_gap` bytes share one request, no request above `longest` bytes
// unless one entry alone is longer.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // one past the last byte
  std::vector<std::size_t> items;  // indexes into the items, by position
};
struct SpanShape {
  std::uint64_t merge_gap = 16 * 1024;
  std::uint64_t longest = 8 * 1048576;
};
std::vector<Span> plan_spans(const std::vector<FetchItem>& items, SpanShape shape = {});
std::uint64_t span_bytes(const std::vector<Span>& spans);
// When the entries make up most of the archive (three quarters), it is read
// through in long spans over the small gaps: fewer requests, writes in order.
SpanShape shape_for(const std::vector<FetchItem>& items, std::uint64_t archive_size);

// Fetches the items' entries from the archive (a few requests at once, each
// with its own client), inflates them and checks size and SHA-256 before
// each file is renamed into place. `on_bytes` is called (from the calling
// thread) with the archive bytes received so far. With `resumable`, an entry
// cut off part-way keeps what it received for the next try or run.
std::expected<void, FetchError> fetch_entries(const std::string& archive_address, const std::vector<FetchItem>& items,
                                              const std::atomic<bool>& pause,
                                              const std::function<void(std::uint64_t)>& on_bytes,
                                              const DownloadTiming& timing = {}, SpanShape shape = {},
                                              bool resumable = false);

// The road itself, for the plan's version over the installed one: ends with
// a complete `versions\<v>` (not yet current). Progress is the bytes really
// fetched against those to fetch (the list's included).
std::expected<void, FetchError> update_by_files(const fs::path& game_folder, const VersionNumber& version,
                                                const VersionNumber& installed, const std::string& archive_address,
                                                const SignedList& list, const std::atomic<bool>& pause,
                                                const std::function<void(std::uint64_t done, std::uint64_t total)>& progress,
                                                const DownloadTiming& timing = {}, const InstallHook& hook = {});

// A first installation streamed into `versions\<v>.partiel`: every entry
// fetched in order, checked against the list and written as it arrives, no
// archive on the disk; ends with a complete `versions\<v>` (not yet
// current). Faults of the road send the caller to the full archive.
std::expected<void, FetchError> install_by_stream(const fs::path& game_folder, const VersionNumber& version,
                                                  const std::string& archive_address, const SignedList& list,
                                                  const std::atomic<bool>& pause,
                                                  const std::function<void(std::uint64_t done, std::uint64_t total)>& progress,
                                                  const DownloadTiming& timing = {}, const InstallHook& hook = {});

// The installed version's files against its list.
struct VerifyReport {
  VersionNumber version;
  std::vector<std::string> missing;
  std::vector<std::string> changed;
  std::vector<std::string> extra;  // reported, never deleted: they may be the player's
  bool intact() const { return missing.empty() && changed.empty(); }
};
enum class VerifyFailure { not_installed, no_list, error };
struct VerifyError {
  VerifyFailure failure = VerifyFailure::error;
  UpdateError error;
};
// `progress` gets the bytes hashed so far and the total.
std::expected<VerifyReport, VerifyError> verify_game(const fs::path& game_folder, const std::atomic<bool>& pause,
                                                     const std::function<void(std::uint64_t, std::uint64_t)>& progress);
// Fetches the missing and changed files of the report into the version
// folder, each renamed into place once checked.
std::expected<void, UpdateError> repair_game(const fs::path& game_folder, const std::string& update_address,
                                             const VerifyReport& report, const std::atomic<bool>& pause,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                             const DownloadTiming& timing = {});

// The task behind "Vérifier les fichiers": Phase and Progress while it
// hashes then fetches, and one InstallFinished at the end (the version, the
// pause, or the failure's texts; a version without a list says that only a
// full reinstall can repair it).
void run_verification_task(fs::path game_folder, std::string update_address, std::shared_ptr<std::atomic<bool>> pause,
                           commun::Sender<UpdateEvent> sender, commun::RepaintHandle repaint,
                           DownloadTiming timing = {});

}  // namespace maj
