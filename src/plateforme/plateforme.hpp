#pragma once
// The thin layer between the launcher and the operating system. Every call the
// rest of the program makes to the system goes through here; the Linux
// implementation lives in linux/, the Windows one in windows/.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace plateforme {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// ---- Single instance and window -------------------------------------------

// Called first thing in main, before any thread: large buffers (decoded
// pictures, downloads) go back to the system when freed instead of staying
// in the allocator's per-thread pools, so that a launcher left open for
// hours keeps the same footprint.
void limit_allocator_retention();

// Takes the launcher's per-logon lock. True when this process now holds it
// for its whole life; false when another launcher holds it or it cannot be made.
bool try_take_instance_lock();

// Restores and raises the top-level window with this title, if one exists.
void bring_existing_window_forward(const std::string& title);

// The game's own single-instance lock (held by the running game).
bool game_is_running();
// Taken by the stand-in game while it runs; false when another holds it.
bool try_take_game_lock();

// ---- Language and folders ---------------------------------------------------

// True when the user's display language is French (any variant).
bool user_language_is_french();

// The per-user local application data folder (LOCALAPPDATA on Windows), if known.
std::optional<fs::path> local_app_data();

// Value of an environment variable: set, valid UTF-8 (empty allowed).
std::optional<std::string> environment_variable(const std::string& name);

// Sets (or, with none, removes) a variable of this process's environment.
bool set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// The program's command-line arguments as UTF-8, the program path first.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// A path from UTF-8 text, and back. On Windows std::filesystem reads a
// narrow string byte by byte (not as UTF-8), so text that names a file goes
// through these.
fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path);

// Full Unicode lower-casing of a UTF-8 text (invalid bytes kept as they are).
std::string lower_case_text(std::string_view text);

// Path of the running executable.
std::expected<fs::path, std::error_code> executable_path();

// The system's font folder (%WINDIR%\Fonts); none where there is no such folder.
std::optional<fs::path> system_fonts_folder();

// ---- Clock --------------------------------------------------------------------

// A wall-clock date and time, broken down (month and day from 1).
struct CalendarTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The same instant read as the user's local time and as UTC.
struct LocalAndUtcTime {
  CalendarTime local;
  CalendarTime utc;
};
// Now, in both forms; safe from any thread.
LocalAndUtcTime current_local_and_utc_time();

// ---- Files ------------------------------------------------------------------

enum class FileErrorKind {
  transient,     // another program holds the file: worth retrying
  disk_full,
  other_volume,  // a rename across volumes
  other,
};
FileErrorKind classify_file_error(const std::error_code& error);

// True where files carry execute permission bits (Unix file systems); on
// Windows a program is known by its name.
bool files_have_execute_bits();

// Bytes the current user may still write on the volume holding `path`.
std::expected<std::uint64_t, std::error_code> free_space_for_user(const fs::path& path);

// Copies a file over any existing target.
std::error_code copy_file_replacing(const fs::path& from, const fs::path& to);
// Renames, replacing an existing target file.
std::error_code rename_replacing(const fs::path& from, const fs::path& to);
// Puts the running program's file aside under `aside` (which must not
// exist). Where the system allows it the program's own path keeps its file
// until something is renamed over it (a second link); elsewhere it is a rename
// and the path stays empty until then.
std::error_code set_aside_running_executable(const fs::path& executable, const fs::path& aside);
// Whether a rename of `file` would be let through now. On Windows another
// program holding it without sharing deletion (an antivirus scanning a new
// program) blocks a rename: that is a sharing violation, worth retrying.
// Elsewhere open files never block a rename: only the file's presence counts.
std::error_code check_renamable(const fs::path& file);
// std::fopen for a path in the system's own form (UTF-16 on Windows).
std::FILE* open_file(const fs::path& path, const char* mode);
// Pushes an open file's data to the disk.
std::error_code flush_to_disk(int file_descriptor);
// Pushes to the disk the files written under a folder and the folders
// themselves (one call for the whole tree where the system has it).
std::error_code flush_tree_to_disk(const fs::path& folder);
// Pushes a folder's own entries (names created, renamed, removed) to the disk.
std::error_code flush_folder_to_disk(const fs::path& folder);
// Starts writing a range of an open file's data to the disk, without waiting
// for it (keeps a long download from piling up dirty pages); where the system
// has no such call, nothing.
void start_writeback(int file_descriptor, std::uint64_t offset, std::uint64_t length);
// Appends the bytes to the file in one write, creating it when missing.
std::error_code append_to_file(const fs::path& path, std::string_view bytes);
// Makes a new, empty folder with a unique name that starts with `prefix`.
std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent, const std::string& prefix);

// ---- Secrets ----------------------------------------------------------------

// Cryptographically strong random bytes.
bool random_bytes(std::span<unsigned char> out);
// The same, with the generator's own status: 0 on success, otherwise its
// error code (NTSTATUS on Windows, OpenSSL's packed error code here; 1 when
// the generator gave none).
std::uint64_t random_bytes_status(std::span<unsigned char> out);

// Data protected for the current user; `entropy` must be given again to open it.
std::expected<Bytes, std::string> protect_for_user(std::span<const unsigned char> data,
                                                   std::span<const unsigned char> entropy);
std::expected<Bytes, std::string> unprotect_for_user(std::span<const unsigned char> blob,
                                                     std::span<const unsigned char> entropy);

// The system credential store: one generic record per target name.
struct Credential {
  std::string user;
  Bytes secret;
};
// Nothing found (or no store) is an empty optional; an error is a text.
std::expected<std::optional<Credential>, std::string> read_credential(const std::string& target);
std::expected<void, std::string> write_credential(const std::string& target, const Credential& credential);
std::expected<void, std::string> delete_credential(const std::string& target);

// ---- Processes and dialogs ---------------------------------------------------

// Starts a program with arguments (not through a shell) in a working folder.
std::expected<void, std::string> start_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const fs::path& working_folder);

// The system's folder picker, modal; none when cancelled or unavailable.
std::optional<fs::path> pick_folder(const fs::path& start, const std::string& title);

// ---- Account: private files and the game's environment ----------------------

// Creates the folder (and its parents); the last one is made reachable by the
// current user only.
std::error_code create_private_folder(const fs::path& folder);
// Creates a new file readable by the current user only and writes all the
// bytes; fails when a file of that name exists.
std::error_code write_new_private_file(const fs::path& path, std::span<const unsigned char> bytes);

// start_process with variables added to (or replacing in) the inherited environment.
std::expected<void, std::string> start_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const fs::path& working_folder,
                                               const std::vector<std::pair<std::string, std::string>>& extra_environment);

}  // namespace plateforme
