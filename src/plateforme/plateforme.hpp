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

// Held by velmora-maj-console for its whole run: the installer does not
// replace the programs under a running one (it looks for it by name).
void mark_console_tool_running();
bool console_tool_is_running();

// Restores and raises the top-level window with this title, if one exists.
void bring_existing_window_forward(const std::string& title);

// ---- Display scale ---------------------------------------------------------

// Where the scale of the monitor came from, in the order they are believed.
enum class ScaleSource {
  forced,       // VMR_ECHELLE, for tests and benchmarks
  window_dpi,   // Windows: the DPI of the window's monitor
  system_dpi,   // Windows: the system's DPI, before the window exists
  gdk_scale,    // GDK_SCALE, where the desktop sets it
  xft_dpi,      // Xft.dpi in the display's X resources
  toolkit_dpi,  // the display's DPI as the window toolkit reports it
  none,         // nothing said otherwise: 1
};

// What each source says (DPI, or a factor for the forced value and GDK_SCALE);
// none when it is silent.
struct ScaleReadings {
  std::optional<double> forced;
  std::optional<double> window_dpi;
  std::optional<double> system_dpi;
  std::optional<double> gdk_scale;
  std::optional<double> xft_dpi;
  std::optional<double> toolkit_dpi;
};

struct DisplayScale {
  float scale = 1;  // pixels per logical point
  ScaleSource source = ScaleSource::none;
  double reading = 0;  // what the source said, for the log
};

// Rounded to the nearest quarter, within 1 to 4.
float round_scale(double factor);
// The first source that says something sensible, rounded; 1 when none does.
DisplayScale choose_display_scale(const ScaleReadings& readings);
// The value of "Xft.dpi" in an X resource manager string.
std::optional<double> xft_dpi_from_resources(std::string_view resources);
// The source and its reading in French, for the start-up log line.
std::string describe_scale_source(const DisplayScale& scale);

// Handles of the toolkit's window, for the scale of its monitor: the window
// (HWND on Windows) and the display connection (X11 Display* on Linux); both
// null before the window exists.
struct NativeWindow {
  void* window = nullptr;
  void* display = nullptr;
};

// Reads the system's sources (the toolkit's DPI is the caller's to add).
// Windows: declares the process per-monitor DPI aware first, so that no
// reading is virtualised.
ScaleReadings read_scale_sources(const NativeWindow& native);

// The frame the system draws around the window's inner area (title bar and
// borders), in pixels on each side.
struct WindowFrame {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowFrame&) const = default;
};

// Windows: the frame of the launcher's resizable window at `dpi`, before the
// window exists. Elsewhere none: the window manager tells only once the
// window is shown.
std::optional<WindowFrame> frame_for_dpi(double dpi);

// Windows: the frame of the window as the system reports it (its rectangle
// around its inner area). Elsewhere none.
std::optional<WindowFrame> system_frame_of(const NativeWindow& native);

struct OuterSize {
  int width = 0, height = 0;
};

// The smallest outer size of the window at `scale`: the logical minimum in
// pixels, no larger than what the work area holds once the frame is drawn,
// plus the frame. The same rule as the window's opening geometry.
OuterSize minimum_outer_size(int logical_min_width, int logical_min_height, float scale, const WindowFrame& frame,
                             int work_width, int work_height);

// Windows: WM_DPICHANGED moves and sizes the window to the rectangle the
// system suggests, and the window's minimum during that move is the one of
// the new scale (`logical_min_*` in points); true when installed. Elsewhere
// nothing, false.
bool follow_dpi_changes(const NativeWindow& native, int logical_min_width, int logical_min_height);

// The game's own single-instance lock (held by the running game).
bool game_is_running();
// Taken by the stand-in game while it runs; false when another holds it.
bool try_take_game_lock();

// UTF-8 text to `stream` (stdout or stderr), flushed. Windows: written as
// UTF-16 when the stream is a console, whose code page is not the program's;
// otherwise (a file, a pipe, Linux) the bytes as they are.
void write_text(std::FILE* stream, std::string_view text);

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
// The credential store as the player's texts name it, the subject of a
// sentence (French, English): Windows there, the system's keyring on Linux.
std::pair<std::string_view, std::string_view> credential_store_subject();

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

// ---- The installer's uninstall entry -----------------------------------------

// Where the Windows installer writes its entry, below HKEY_CURRENT_USER.
inline constexpr std::string_view uninstall_entry_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmoraOnline";

// Sets the entry's DisplayVersion to `version` when the entry exists, names
// the running executable's folder as its InstallLocation (a launcher run from
// elsewhere leaves an installed one's entry alone) and holds another version.
// True when it wrote; always false where there is no such entry (Linux).
std::expected<bool, std::string> update_uninstall_entry_version(std::string_view key, std::string_view version);

}  // namespace plateforme

// ---- Network: the system's proxy ---------------------------------------------

namespace plateforme {

// How the user's settings say one address is to be reached.
struct ProxyRoute {
  // "scheme://host:port"; empty: straight to the server.
  std::string proxy;
  // A list for libcurl's no-proxy setting ("" when none), for the hosts that
  // later redirects reach.
  std::string bypass;
  // Where the setting came from, for the log ("Windows", "PAC", "https_proxy"...).
  std::string source;
  // Answer a proxy's authentication request with the logged-on user's own
  // credentials (NTLM/Negotiate through the system's security package).
  bool logon_credentials = false;
};
// None: the user has no proxy setting at all (libcurl's defaults stand).
// Windows: the Internet settings (static proxy and bypass list, or automatic
// configuration resolved for this address); Linux: the variables libcurl
// itself reads (https_proxy, http_proxy, all_proxy, no_proxy).
std::optional<ProxyRoute> proxy_for_address(const std::string& url);
// The request to `url` could not reach `proxy`: Windows' automatic
// configuration gives that address its list's next proxy from now on.
// Elsewhere nothing.
void note_proxy_unreachable(const std::string& url, const std::string& proxy);

}  // namespace plateforme

// ---- Power: staying awake during a long task ---------------------------------

namespace plateforme {

// While it lives, asks the system not to sleep (the screen may still turn
// off): Windows' execution state of the creating thread; on Linux a logind
// "sleep" inhibitor over the system bus where one answers, else nothing.
// Released by the destructor, whatever way the task ends. Create and destroy
// it on the same thread.
class StayAwake {
 public:
  StayAwake();
  ~StayAwake();
  StayAwake(const StayAwake&) = delete;
  StayAwake& operator=(const StayAwake&) = delete;
  // True when the system granted the request.
  bool held() const { return held_; }

 private:
  bool held_ = false;
  int inhibitor_ = -1;  // Linux: the inhibitor's descriptor
};

// ---- Links inside the game folder --------------------------------------------
// Another local user who can write to the game folder can put there a symbolic
// link (or, on Windows, a junction, which needs no privilege) where the
// launcher empties or writes: these calls never go through one.

// The failure of a call below that met a link (a symbolic link, or on Windows
// a junction or any other reparse point) or a file with a second name (hard
// link): errc::too_many_symbolic_link_levels on every system.
std::error_code link_refused_error();
bool is_link_refusal(const std::error_code& error);

// Whether `path` itself is such a link (what it points to is not looked at);
// false when nothing is there.
std::expected<bool, std::error_code> is_link(const fs::path& path);

// std::fopen's "rb", "wb" and "ab" for a regular file whose own name is not a
// link; a write refuses a file that has other names too. The folders above
// are followed.
std::expected<std::FILE*, std::error_code> open_file_no_follow(const fs::path& path, const char* mode);

// Deletes `path`: a link is deleted itself, a folder with its content, never
// going through a link inside it. Nothing there is success.
std::error_code remove_tree_no_follow(const fs::path& path);

// The names in `folder`, which must be a real folder, not a link to one.
std::expected<std::vector<fs::path>, std::error_code> list_real_folder(const fs::path& folder);

// remove_tree_no_follow of `folder / name`, where `folder` must be a real
// folder; it is held so that it cannot become a link meanwhile.
std::error_code remove_entry_of_real_folder(const fs::path& folder, const fs::path& name);

// The regular files below `folder` (paths relative to it), walked without
// ever going through a link. `unexpected` names the first entry that is
// neither a real folder nor a regular file with one name (a link, a
// junction, a device, a FIFO); the walk stops there.
struct RealTree {
  std::vector<fs::path> files;
  std::optional<fs::path> unexpected;
};
std::expected<RealTree, std::error_code> walk_real_tree(const fs::path& folder);

}  // namespace plateforme
