// The Win32 platform layer against the real system (under Wine in CI).
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "compte/remise.hpp"
#include "plateforme/plateforme.hpp"

#ifndef WM_DPICHANGED
// Fallback value for the DPI-change message when the SDK headers in use do not define it, so the
// test below can send it.
#define WM_DPICHANGED 0x02E0
#endif

namespace fs = std::filesystem;
using plateforme::Bytes;
using plateforme::FileErrorKind;
using vmr_tests::TempFolder;

namespace {

// Copies the characters one for one into a byte vector, with no terminator added.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string random_suffix() {
  unsigned char draw[8];
  EXPECT_TRUE(plateforme::random_bytes(draw));
  std::string out;
  // Each of the 8 random bytes becomes two lowercase hex digits, high nibble first, so the suffix
  // is 16 characters long; a byte 0xA7 gives "a7". The comma operator appends both digits in one
  // loop statement.
  for (unsigned char b : draw) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

std::string utf8(const fs::path& path) {
  const std::wstring wide = path.wstring();
  // The first call, with a null buffer, only asks for the UTF-8 length. The second call fills a
  // string of exactly that size, so no terminator is written. A failed or empty conversion (n of
  // 0) yields an empty string.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The probe program is looked for in the test executable's own folder. If that path cannot be
// read, the result is just the bare file name.
fs::path probe() { return plateforme::executable_path().value_or(fs::path()).parent_path() / L"sonde-processus.exe"; }

std::span<const unsigned char> handoff_entropy() {
  // A byte view over the entropy's characters, made without copying, in the form the protection
  // calls take.
  return {reinterpret_cast<const unsigned char*>(compte::handoff_entropy.data()), compte::handoff_entropy.size()};
}

// The toolkit's procedure: its minimum is the old scale's (150 %).
LRESULT CALLBACK toolkit_at_150(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_GETMINMAXINFO) {
    auto* info = reinterpret_cast<MINMAXINFO*>(l);
    // The minimum track size is 1024x640 scaled by 1.5 (1536x960), plus a fixed 24x58 frame
    // allowance. Every other message goes to the default procedure.
    info->ptMinTrackSize.x = 1536 + 24;
    info->ptMinTrackSize.y = 960 + 58;
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

TEST(Win32Instance, LauncherMutexIsTakenOncePerLogon) {
  // The second attempt in the same process must fail because the named lock is already held.
  EXPECT_TRUE(plateforme::try_take_instance_lock());
  EXPECT_FALSE(plateforme::try_take_instance_lock());  // ERROR_ALREADY_EXISTS
}

TEST(Win32Instance, GameMutexIsSeparateAndDetected) {
  // Detection is checked before the lock is taken, so the check must not take the lock itself.
  // Taking the lock then makes detection true, and a second take fails.
  EXPECT_FALSE(plateforme::game_is_running());
  EXPECT_TRUE(plateforme::try_take_game_lock());
  EXPECT_TRUE(plateforme::game_is_running());
  EXPECT_FALSE(plateforme::try_take_game_lock());
}

TEST(Win32Instance, MinimisedWindowIsRestoredByTitle) {
  const std::string title = "Velmora test " + random_suffix();
  // The title is widened byte by byte, which is correct only because it is plain ASCII plus hex
  // digits.
  const std::wstring wide_title(title.begin(), title.end());
  HWND window = ::CreateWindowExW(0, L"STATIC", wide_title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(window));
  // The minimised window is found by its exact title and restored. The second call uses a title no
  // window has and must simply return.
  plateforme::bring_existing_window_forward(title);
  EXPECT_FALSE(::IsIconic(window));
  plateforme::bring_existing_window_forward("Velmora absent " + random_suffix());  // nothing to do
  ::DestroyWindow(window);
}

TEST(Win32Credentials, RoundTripReplaceAndDelete) {
  const std::string target = "Velmora/test-" + random_suffix();
  // Reading an absent target succeeds with an empty optional: the outer layer reports failures,
  // the inner one reports presence.
  ASSERT_TRUE(plateforme::read_credential(target).has_value());
  EXPECT_FALSE(plateforme::read_credential(target)->has_value());

  Bytes secret = bytes_of(R"({"pseudo":"Élise","jeton":"abc","expiration":"2030-01-01T00:00:00Z"})");
  // The trailing zero checks that the secret is stored and returned by length, embedded NUL bytes
  // included.
  secret.push_back(0);  // a blob, not a C string
  ASSERT_TRUE(plateforme::write_credential(target, {"Élise", secret}).has_value());
  auto read = plateforme::read_credential(target);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->user, "Élise");
  EXPECT_EQ((*read)->secret, secret);

  // One record per target: a new user replaces the old one.
  ASSERT_TRUE(plateforme::write_credential(target, {"bob", bytes_of("x")}).has_value());
  read = plateforme::read_credential(target);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->user, "bob");
  EXPECT_EQ((*read)->secret, bytes_of("x"));

  // After deletion the read still succeeds but finds no record.
  EXPECT_TRUE(plateforme::delete_credential(target).has_value());
  read = plateforme::read_credential(target);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(plateforme::delete_credential(target).has_value());  // already gone: not an error
}

// The Credential Manager keeps at most 2 560 bytes per credential: a larger
// secret is refused with a text, and the record already there stays whole.
TEST(Win32Credentials, SecretLargerThanTheManagerKeepsIsRefused) {
  const std::string target = "Velmora/test-" + random_suffix();
  // Within every version's limit (Wine's own check may still be the old 512).
  const Bytes largest(500, 'a');
  auto first = plateforme::write_credential(target, {"demo", largest});
  ASSERT_TRUE(first.has_value()) << first.error();
  // 2561 is one byte over the 2 560-byte limit and 4200 is well above it. Each write must fail
  // with a non-empty message, and the stored secret must still be the 500 'a' bytes.
  for (std::size_t size : {std::size_t{2561}, std::size_t{4200}}) {
    auto written = plateforme::write_credential(target, {"demo", Bytes(size, 'b')});
    ASSERT_FALSE(written.has_value()) << size;
    EXPECT_FALSE(written.error().empty());
    auto read = plateforme::read_credential(target);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->secret, largest) << size;
  }
  EXPECT_TRUE(plateforme::delete_credential(target).has_value());
}

// The request to stay awake holds while the guard lives and is dropped after.
TEST(Win32Power, StayAwakeHoldsTheSystemUntilReleased) {
  {
    // The guard makes its request on construction. Leaving the inner scope destroys it, which
    // drops the request.
    const plateforme::StayAwake awake;
    EXPECT_TRUE(awake.held());
    // Setting the same state again answers the one in force.
    EXECUTION_STATE during = ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_NE(during & ES_SYSTEM_REQUIRED, 0u);
  }
  // With ES_CONTINUOUS alone, the returned previous state must no longer carry ES_SYSTEM_REQUIRED.
  // The call also leaves the thread with no extra request.
  EXECUTION_STATE after = ::SetThreadExecutionState(ES_CONTINUOUS);
  EXPECT_EQ(after & ES_SYSTEM_REQUIRED, 0u);
}

TEST(Win32Protection, RoundTripOnlyWithTheSameEntropy) {
  const Bytes clear = bytes_of(R"({"version":1,"jeton":"t0k3n","expiration":1900000000})");
  auto blob = plateforme::protect_for_user(clear, handoff_entropy());
  ASSERT_TRUE(blob.has_value()) << blob.error();
  // The clear text must not appear anywhere in the blob as a contiguous run of bytes.
  EXPECT_EQ(std::search(blob->begin(), blob->end(), clear.begin(), clear.end()), blob->end());

  auto opened = plateforme::unprotect_for_user(*blob, handoff_entropy());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, clear);

  // This key has the same length as the real entropy, so a failure comes from its content and not
  // its size. The empty span then checks that missing entropy fails too.
  const Bytes wrong = bytes_of("velmora-remise-v1.1");
  ASSERT_EQ(wrong.size(), compte::handoff_entropy.size());
  EXPECT_FALSE(plateforme::unprotect_for_user(*blob, wrong).has_value());
  EXPECT_FALSE(plateforme::unprotect_for_user(*blob, {}).has_value());

  Bytes damaged = *blob;
  // XOR with a nonzero mask always changes the middle byte, so a one-byte alteration must be
  // rejected. Bytes that were never a blob must be rejected as well.
  damaged[damaged.size() / 2] ^= 0x5a;
  EXPECT_FALSE(plateforme::unprotect_for_user(damaged, handoff_entropy()).has_value());
  EXPECT_FALSE(plateforme::unprotect_for_user(bytes_of("pas un blob"), handoff_entropy()).has_value());
}

TEST(Win32Random, DrawsDifferAndFillTheBuffer) {
  std::vector<unsigned char> a(64, 0), b(64, 0);
  ASSERT_TRUE(plateforme::random_bytes(a));
  ASSERT_TRUE(plateforme::random_bytes(b));
  // Two 64-byte draws matching, or a draw staying all zero, has negligible odds, so either result
  // points at a buffer that was not filled. An empty buffer is accepted as a success.
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<unsigned char>(64, 0));
  EXPECT_TRUE(plateforme::random_bytes({}));
}

TEST(Win32Files, FreeSpaceOfAnExistingFolderOnly) {
  TempFolder dir;
  // The folder exists, so a positive byte count is expected. An absent child path must give no
  // value.
  auto free = plateforme::free_space_for_user(dir.path());
  ASSERT_TRUE(free.has_value()) << free.error().message();
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(plateforme::free_space_for_user(dir / "absent").has_value());
}

TEST(Win32Files, CopyReplacesAnExistingTarget) {
  TempFolder dir;
  vmr_tests::write_file(dir / "a", "nouveau contenu");
  // The old target is longer than the new content, so an exact read-back shows the target was
  // truncated rather than partly overwritten. An empty error code means success, and the source
  // must stay intact.
  vmr_tests::write_file(dir / "b", "ancien contenu, plus long que le nouveau");
  EXPECT_FALSE(plateforme::copy_file_replacing(dir / "a", dir / "b"));
  EXPECT_EQ(vmr_tests::read_file(dir / "b"), "nouveau contenu");
  EXPECT_EQ(vmr_tests::read_file(dir / "a"), "nouveau contenu");

  std::error_code missing = plateforme::copy_file_replacing(dir / "absent", dir / "c");
  // A missing source reports the system's file-not-found code, which classifies as other, not
  // transient.
  EXPECT_EQ(missing, std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
  EXPECT_EQ(plateforme::classify_file_error(missing), FileErrorKind::other);
}

TEST(Win32Files, RenameReplacesAnExistingTarget) {
  TempFolder dir;
  vmr_tests::write_file(dir / "partiel", "complet");
  vmr_tests::write_file(dir / "cible", "ancien");
  // An empty error code means success: the target is replaced and the source name is gone.
  EXPECT_FALSE(plateforme::rename_replacing(dir / "partiel", dir / "cible"));
  EXPECT_EQ(vmr_tests::read_file(dir / "cible"), "complet");
  EXPECT_FALSE(fs::exists(dir / "partiel"));
}

// A move's copy is made in a folder beside the target and renamed into
// place: a folder goes to a free name whole, and never over another folder.
TEST(Win32Files, RenameMovesAFolderToAFreeNameOnly) {
  TempFolder dir;
  vmr_tests::write_file(dir / ".Velmora.vmr-deplacement" / "versions" / "1.0.0" / "Velmora.exe", "jeu");
  vmr_tests::write_file(dir / ".Velmora.vmr-deplacement" / "actuelle.json", "{}");
  // A whole tree, nested subfolders included, moves to the free name in one rename.
  EXPECT_FALSE(plateforme::rename_replacing(dir / ".Velmora.vmr-deplacement", dir / "Velmora"));
  EXPECT_FALSE(fs::exists(dir / ".Velmora.vmr-deplacement"));
  EXPECT_EQ(vmr_tests::read_file(dir / "Velmora" / "versions" / "1.0.0" / "Velmora.exe"), "jeu");
  EXPECT_EQ(vmr_tests::read_file(dir / "Velmora" / "actuelle.json"), "{}");

  vmr_tests::write_file(dir / "autre" / "fichier", "x");
  // The target folder already exists, so the rename returns an error and both trees stay as they
  // were.
  EXPECT_TRUE(plateforme::rename_replacing(dir / "Velmora", dir / "autre"));
  EXPECT_EQ(vmr_tests::read_file(dir / "Velmora" / "actuelle.json"), "{}");
  EXPECT_EQ(vmr_tests::read_file(dir / "autre" / "fichier"), "x");
}

TEST(Win32Files, RenameOfAFileHeldOpenIsTransient) {
  TempFolder dir;
  vmr_tests::write_file(dir / "tenu", "x");
  // Held the way an antivirus holds a file: no sharing at all.
  HANDLE held = ::CreateFileW((dir / "tenu").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle is closed before the asserts, so a failing assert cannot leave the file locked
  // during the temporary folder's cleanup.
  std::error_code error = plateforme::rename_replacing(dir / "tenu", dir / "ailleurs");
  ::CloseHandle(held);
  ASSERT_TRUE(error);
  EXPECT_EQ(plateforme::classify_file_error(error), FileErrorKind::transient) << error.value();
}

// A rename needs every open handle to share deletion: the check says so
// before anything is renamed.
TEST(Win32Files, RenamableOnlyWhenEveryHolderSharesDeletion) {
  TempFolder dir;
  const fs::path file = dir / "nouveau.exe";
  vmr_tests::write_file(file, "x");
  // With no open handle the check passes.
  EXPECT_FALSE(plateforme::check_renamable(file));
  // None of these sharing modes includes FILE_SHARE_DELETE, so each check must fail with a
  // transient error. The handle is closed before asserting.
  for (DWORD sharing : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::error_code error = plateforme::check_renamable(file);
    ::CloseHandle(held);
    ASSERT_TRUE(error) << sharing;
    EXPECT_EQ(plateforme::classify_file_error(error), FileErrorKind::transient) << error.value();
  }
  // Sharing read, write and delete lets both the check and an actual rename succeed while this
  // handle is still open.
  HANDLE sharing_all = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(sharing_all, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(plateforme::check_renamable(file));
  EXPECT_FALSE(plateforme::rename_replacing(file, dir / "renomme.exe"));
  ::CloseHandle(sharing_all);
  // A missing file is reported with the system's file-not-found code.
  EXPECT_EQ(plateforme::check_renamable(dir / "absent.exe"),
            std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
}

TEST(Win32Files, ErrorClassification) {
  // Each case pairs an error code, with its category, and the kind expected. The value 5 appears
  // under both the system and iostream categories and classifies differently, so the category
  // counts, not just the number.
  struct Case {
    std::error_code error;
    FileErrorKind kind;
  } cases[] = {
      {{5, std::system_category()}, FileErrorKind::transient},
      {{32, std::system_category()}, FileErrorKind::transient},
      {{33, std::system_category()}, FileErrorKind::transient},
      {{145, std::system_category()}, FileErrorKind::transient},
      {{39, std::system_category()}, FileErrorKind::disk_full},
      {{112, std::system_category()}, FileErrorKind::disk_full},
      {{17, std::system_category()}, FileErrorKind::other_volume},
      {{2, std::system_category()}, FileErrorKind::other},
      {{3, std::system_category()}, FileErrorKind::other},
      {{183, std::system_category()}, FileErrorKind::other},
      {{ENOSPC, std::generic_category()}, FileErrorKind::disk_full},
      {{EXDEV, std::generic_category()}, FileErrorKind::other_volume},
      {{ENOENT, std::generic_category()}, FileErrorKind::other},
      {{5, std::iostream_category()}, FileErrorKind::other},
  };
  for (const auto& c : cases) {
    // The failure message names the category and the value, so a wrong case can be identified.
    EXPECT_EQ(plateforme::classify_file_error(c.error), c.kind) << c.error.category().name() << " " << c.error.value();
  }
}

// The runtime's EACCES is a locked file only when the system said so: plain
// access denied (a write-protected medium, a folder) fails at once.
TEST(Win32Files, RuntimeAccessDeniedIsTransientOnlyForSharingViolations) {
  TempFolder dir;
  // A folder opened as a file is refused with plain access denied, even for
  // an administrator; a read-only attribute is not under Wine run as root.
  std::filesystem::create_directory(dir / "un-dossier");
  // errno is cleared first and copied right after the call, so a stale or later value cannot be
  // mistaken for the open's result.
  errno = 0;
  FILE* refused = plateforme::open_file(dir / "un-dossier", "wb");
  const int refused_errno = errno;
  const std::error_code denied(refused_errno, std::generic_category());
  const FileErrorKind denied_kind = plateforme::classify_file_error(denied);
  ASSERT_EQ(refused, nullptr);
  EXPECT_EQ(refused_errno, EACCES);
  // A folder refused with EACCES must not be taken for a locked file.
  EXPECT_EQ(denied_kind, FileErrorKind::other);

  vmr_tests::write_file(dir / "tenu", "x");
  // This handle allows no sharing at all, so the write open below is refused with a sharing
  // violation.
  HANDLE held = ::CreateFileW((dir / "tenu").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  errno = 0;
  FILE* locked = plateforme::open_file(dir / "tenu", "wb");
  const int locked_errno = errno;
  // Classification happens before CloseHandle, so no other system call runs between the failed
  // open and the classification, which depends on what the system reported.
  const FileErrorKind locked_kind = plateforme::classify_file_error({locked_errno, std::generic_category()});
  ::CloseHandle(held);
  ASSERT_EQ(locked, nullptr);
  EXPECT_EQ(locked_errno, EACCES);
  EXPECT_EQ(locked_kind, FileErrorKind::transient);
}

TEST(Win32Files, FlushAppendAndUniqueFolders) {
  TempFolder dir;
  // The stream is opened through the runtime directly, so flush_to_disk can be given the
  // descriptor behind it.
  FILE* file = _wfopen((dir / "f").c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fputs("données", file);
  // fflush moves the runtime's buffer to the system first, and flush_to_disk then works on the
  // descriptor. A descriptor of -1 must be reported as an error.
  std::fflush(file);
  EXPECT_FALSE(plateforme::flush_to_disk(_fileno(file)));
  std::fclose(file);
  EXPECT_TRUE(plateforme::flush_to_disk(-1));

  // The first append creates the file and the second adds after it. A missing parent folder is an
  // error and is not created.
  EXPECT_FALSE(plateforme::append_to_file(dir / "journal.log", "une\n"));
  EXPECT_FALSE(plateforme::append_to_file(dir / "journal.log", "deux\n"));
  EXPECT_EQ(vmr_tests::read_file(dir / "journal.log"), "une\ndeux\n");
  EXPECT_TRUE(plateforme::append_to_file(dir / "absent" / "journal.log", "x"));

  // Two calls with the same prefix must give distinct, existing folders whose names start with
  // that prefix.
  auto a = plateforme::create_unique_folder(dir.path(), "vmr-");
  auto b = plateforme::create_unique_folder(dir.path(), "vmr-");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(fs::is_directory(*a));
  EXPECT_TRUE(a->filename().string().starts_with("vmr-"));
}

TEST(Win32Files, PrivateFolderAndNewFileOnly) {
  TempFolder dir;
  const fs::path folder = dir / "donnees" / "remise";
  // The parent folder does not exist yet, so this call must create the nested path. A second call
  // on the existing folder also succeeds.
  EXPECT_FALSE(plateforme::create_private_folder(folder));
  EXPECT_FALSE(plateforme::create_private_folder(folder));  // already there
  const Bytes content = bytes_of("blob protégé");
  EXPECT_FALSE(plateforme::write_new_private_file(folder / "a.remise", content));
  EXPECT_EQ(vmr_tests::read_file(folder / "a.remise"), "blob protégé");
  // An existing file is refused with the system's file-exists code, and its content is left as
  // first written.
  std::error_code again = plateforme::write_new_private_file(folder / "a.remise", bytes_of("autre"));
  EXPECT_EQ(again, std::error_code(ERROR_FILE_EXISTS, std::system_category()));
  EXPECT_EQ(vmr_tests::read_file(folder / "a.remise"), "blob protégé");

  vmr_tests::write_file(dir / "fichier", "x");
  // A path that is a regular file must not count as an existing folder.
  EXPECT_TRUE(plateforme::create_private_folder(dir / "fichier"));
}

// The frame the launcher leaves room for at opening is the one Windows draws
// around a resizable window at the system's DPI: a window made with that
// inner rectangle has it as its inner area, and the rectangle Windows reports
// is exactly the frame larger.
TEST(Win32Window, FrameAtTheDpiIsTheOneWindowsDraws) {
  // Called with no window, the readings must still include the system DPI, from which the frame
  // margins are computed.
  plateforme::ScaleReadings readings = plateforme::read_scale_sources({});
  ASSERT_TRUE(readings.system_dpi);
  const auto frame = plateforme::frame_for_dpi(*readings.system_dpi);
  ASSERT_TRUE(frame);
  // The frame is four margins. The top margin includes the title bar, so it exceeds the bottom
  // one.
  EXPECT_GT(frame->top, frame->bottom);  // the title bar
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = ::DefWindowProcW;
  type.hInstance = instance;
  type.lpszClassName = L"VmrCadreEssai";
  ASSERT_NE(::RegisterClassW(&type), 0);
  const RECT inner{100, 120, 100 + 1280, 120 + 689};
  // The outer rectangle is the inner one pushed out by each margin. With margins L, T, R and B,
  // the window starts at (100 - L, 120 - T) and measures 1280 + L + R by 689 + T + B.
  HWND window = ::CreateWindowExW(0, L"VmrCadreEssai", L"Cadre", WS_OVERLAPPEDWINDOW, inner.left - frame->left,
                                  inner.top - frame->top, 1280 + frame->left + frame->right,
                                  689 + frame->top + frame->bottom, nullptr, nullptr, instance, nullptr);
  ASSERT_NE(window, nullptr);
  RECT client{};
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  // All measurements are taken before the window is destroyed. The class is unregistered so the
  // name can be registered again.
  const auto drawn = plateforme::system_frame_of({window, nullptr});
  ::DestroyWindow(window);
  ::UnregisterClassW(L"VmrCadreEssai", instance);
  EXPECT_EQ(client.right, 1280);
  EXPECT_EQ(client.bottom, 689);
  EXPECT_EQ(origin.x, inner.left);
  EXPECT_EQ(origin.y, inner.top);
  ASSERT_TRUE(drawn);
  // The frames are compared as a whole, with all eight values in the failure message.
  EXPECT_TRUE(*drawn == *frame) << drawn->left << " " << drawn->top << " " << drawn->right << " " << drawn->bottom << " / "
                                << frame->left << " " << frame->top << " " << frame->right << " " << frame->bottom;
}

// Moving from a monitor at 150 % to one at 100 %: the rectangle Windows
// suggests (the same size on the screen) is below the toolkit's old minimum;
// while it is applied the window answers the new scale's minimum, so the
// window takes it.
TEST(Win32Window, ADpiChangeTakesTheSuggestedRectangleBelowTheOldMinimum) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = toolkit_at_150;
  type.hInstance = instance;
  type.lpszClassName = L"VmrDpiEssai";
  ASSERT_NE(::RegisterClassW(&type), 0);
  // 1920x1140 is 1280x760 at 150 %, plus the same 24x58 allowance, so the window starts 1944 wide.
  HWND window = ::CreateWindowExW(0, L"VmrDpiEssai", L"DPI", WS_OVERLAPPEDWINDOW, 0, 0, 1920 + 24, 1140 + 58, nullptr,
                                  nullptr, instance, nullptr);
  ASSERT_NE(window, nullptr);
  RECT before{};
  ::GetWindowRect(window, &before);
  // 1024x640 is the minimum inner size at 96 dpi, which the window should answer while the
  // suggested rectangle is applied.
  ASSERT_TRUE(plateforme::follow_dpi_changes({window, nullptr}, 1024, 640));
  RECT suggested{40, 30, 40 + 1296, 30 + 799};  // 1280x760 inside a 96 dpi frame
  ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  RECT after{};
  ::GetWindowRect(window, &after);
  ::DestroyWindow(window);
  ::UnregisterClassW(L"VmrDpiEssai", instance);
  // The window started at the large size. Afterwards its position and size must equal the
  // suggestion exactly.
  EXPECT_EQ(before.right - before.left, 1944);
  EXPECT_EQ(after.left, 40);
  EXPECT_EQ(after.top, 30);
  EXPECT_EQ(after.right - after.left, 1296);
  EXPECT_EQ(after.bottom - after.top, 799);
}

// The console tool's French in a console of its own (Wine's, code page 437
// as an English system's): read back from the screen, the characters are the
// text's, not its UTF-8 bytes read in the console's code page.
TEST(Win32Console, FrenchTextReachesAConsoleWhole) {
  ::FreeConsole();
  // FreeConsole detaches any inherited console first, since AllocConsole fails for a process that
  // already has one.
  ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
  // The std handles become the console's: ours are put back after.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // The std handles are saved here and restored after FreeConsole.
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  std::FILE* console = _wfopen(L"CONOUT$", L"w");  // write only, as a redirected stream may be
  // A second handle with read access lets the test read the characters back from the screen
  // buffer.
  HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  // The cursor row before writing is where the line will appear, and reading starts at its first
  // column.
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen, &before));
  const std::wstring expected = L"Version installée : « été » ✓";
  plateforme::write_text(console, "Version installée : « été » ✓\n");
  // Eight extra cells catch anything written past the expected text. The console pads the row with
  // spaces, which are trimmed after the read.
  std::wstring shown(expected.size() + 8, L' ');
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                COORD{0, before.dwCursorPosition.Y}, &read);
  shown.resize(read);
  while (!shown.empty() && shown.back() == L' ') shown.pop_back();
  // Everything is closed and the original std handles restored before the expectation, so a
  // failure leaves the process's streams usable.
  std::fclose(console);
  ::CloseHandle(screen);
  ::FreeConsole();
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::SetStdHandle(STD_ERROR_HANDLE, error);
  // The failure message converts the screen text to UTF-8 for display.
  EXPECT_TRUE(shown == expected) << utf8(fs::path(shown));
}

TEST(Win32Console, AFileGetsTheUtf8Bytes) {
  TempFolder dir;
  const fs::path file = dir.path() / L"sortie.txt";
  std::FILE* out = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(out, nullptr);
  // Written to a regular file, the text must come back as exactly the UTF-8 bytes given. It is
  // read in binary, so no translation intervenes.
  plateforme::write_text(out, "Version installée : « été »\n");
  std::fclose(out);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "Version installée : « été »\n");
  // The NUL device is a character device too, and no console: nothing breaks.
  std::FILE* null_device = _wfopen(L"NUL", L"w");
  ASSERT_NE(null_device, nullptr);
  // Writing to NUL only has to complete without fault.
  plateforme::write_text(null_device, "Version installée\n");
  std::fclose(null_device);
}

TEST(Win32System, EnvironmentInUtf8) {
  const std::string name = "VMR_TEST_" + random_suffix();
  // The random name makes the variable absent at the start.
  EXPECT_FALSE(plateforme::environment_variable(name).has_value());
  ASSERT_TRUE(plateforme::set_environment_variable(name, "C:\\Données\\Élise ✓"));
  EXPECT_EQ(plateforme::environment_variable(name), "C:\\Données\\Élise ✓");
  // An empty value is distinct from an unset one, and nullopt removes the variable.
  ASSERT_TRUE(plateforme::set_environment_variable(name, ""));
  EXPECT_EQ(plateforme::environment_variable(name), "");
  ASSERT_TRUE(plateforme::set_environment_variable(name, std::nullopt));
  EXPECT_FALSE(plateforme::environment_variable(name).has_value());
}

TEST(Win32System, FoldersAndExecutable) {
  auto exe = plateforme::executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  EXPECT_EQ(exe->filename(), fs::path(L"tests_plateforme_windows.exe"));

  {
    vmr_tests::ScopedEnv windir("WINDIR", "C:\\Windows");
    // The fonts folder is derived from WINDIR, so with WINDIR unset there is no answer.
    EXPECT_EQ(plateforme::system_fonts_folder(), fs::path(L"C:\\Windows\\Fonts"));
  }
  {
    vmr_tests::ScopedEnv windir("WINDIR", nullptr);
    EXPECT_FALSE(plateforme::system_fonts_folder().has_value());
  }
  {
    vmr_tests::ScopedEnv local("LOCALAPPDATA", "C:\\Users\\Élise\\AppData\\Local");
    // The expected path spells É by its code point, so the comparison checks that the UTF-8 value
    // was converted to the same UTF-16 path.
    EXPECT_EQ(plateforme::local_app_data(), fs::path(L"C:\\Users\\\u00c9lise\\AppData\\Local"));
  }
  // Called with no count and no vector, the arguments must still start with this executable's
  // name.
  auto arguments = plateforme::command_line_arguments(0, nullptr);
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("tests_plateforme_windows"), std::string::npos);
}

// The probe program writes what it received; an event says it is done.
class Win32Process : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random name under the Local namespace keeps concurrent runs apart. The event is
    // manual-reset and starts unsignalled.
    event_name_ = "Local\\vmr-sonde-" + random_suffix();
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, std::wstring(event_name_.begin(), event_name_.end()).c_str());
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    // event_ stays null if creation failed, so only a real handle is closed.
    if (event_ != nullptr) ::CloseHandle(event_);
  }
  // Starts the probe in folder with the given arguments and extra variables, waits up to 60 s for
  // its event, then returns each line the probe wrote. A failed start returns no lines, so the
  // caller's size check fails as well.
  std::vector<std::string> run(const fs::path& folder, const std::vector<std::string>& arguments,
                               std::vector<std::pair<std::string, std::string>> environment) {
    const fs::path output = dir_ / "sortie.txt";
    // The probe learns from its environment where to write and which event to set. environment is
    // taken by value so these entries can be appended.
    environment.emplace_back("VMR_SONDE_SORTIE", utf8(output));
    environment.emplace_back("VMR_SONDE_EVENEMENT", event_name_);
    auto started = plateforme::start_process(probe(), arguments, folder, environment);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (!started) return {};
    // The output is read only after the event, once the probe has finished writing.
    EXPECT_EQ(::WaitForSingleObject(event_, 60000), WAIT_OBJECT_0);
    std::vector<std::string> lines;
    // Binary mode keeps the bytes as written, and getline splits on newline only.
    std::ifstream in(output, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Each test gets a fresh folder, which holds the probe's output file.
  TempFolder dir_;
  std::string event_name_;
  HANDLE event_ = nullptr;
};

TEST_F(Win32Process, ArgumentsFolderAndEnvironmentArriveIntact) {
  const fs::path folder = dir_ / "versions" / "1.2.3 é";
  fs::create_directories(folder);
  // The list covers the command-line quoting edge cases: an empty argument, embedded quotes,
  // backslashes before a quote and at the end, a tab, and non-ASCII text.
  const std::vector<std::string> arguments = {
      "-remise", "0123456789abcdef0123456789abcdef.remise", "with space", "", "quote\"inside",
      "trailing\\",  "back\\\\\"slash",  "tab\there", "Élise ✓", "C:\\Program Files\\Velmora\\"};
  auto lines = run(folder, arguments, {{"VMR_SONDE_VALEUR", "valeur ✓"}});
  // Two header lines, the folder and then the variable's value, come before one line per argument,
  // in order.
  ASSERT_EQ(lines.size(), arguments.size() + 2);
  EXPECT_EQ(lines[0], "dossier=" + utf8(folder));
  EXPECT_EQ(lines[1], "valeur=valeur ✓");
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(lines[i + 2], "arg=" + arguments[i]);
}

TEST_F(Win32Process, ExtraVariableReplacesAnInheritedOne) {
  vmr_tests::ScopedEnv inherited("VMR_SONDE_VALEUR", "héritée");
  // Windows variable names are case-insensitive, so the lower-case extra variable must override
  // the inherited upper-case one rather than sit beside it.
  auto lines = run(dir_.path(), {}, {{"vmr_sonde_valeur", "remplacée"}});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "valeur=remplacée");
}

TEST(Win32ProcessStart, FailuresAreReported) {
  TempFolder dir;
  // Each call has exactly one fault: a missing program, a missing working folder, an argument with
  // an embedded NUL (a 3-byte string), or a variable name containing '='.
  EXPECT_FALSE(plateforme::start_process(dir / "absent.exe", {}, dir.path()).has_value());
  EXPECT_FALSE(plateforme::start_process(probe(), {}, dir / "absent").has_value());
  EXPECT_FALSE(plateforme::start_process(probe(), {std::string("a\0b", 3)}, dir.path()).has_value());
  EXPECT_FALSE(plateforme::start_process(probe(), {}, dir.path(), {{"A=B", "x"}}).has_value());
}

namespace {

// A private entry below HKCU, removed at the end.
struct TestEntry {
  // A random key name per instance keeps each case and each run apart.
  std::wstring path = L"Software\\VelmoraTests\\Desinstallation-" + fs::path(random_suffix()).wstring();
  std::string path_utf8() const { return utf8(fs::path(path)); }
  void set(const wchar_t* name, const std::wstring& value) const {
    HKEY key = nullptr;
    // KEY_SET_VALUE suffices for writing a value. The stored byte count includes the terminating
    // NUL.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  std::optional<std::wstring> get(const wchar_t* name) const {
    wchar_t buffer[512] = {};
    // RegGetValueW takes and returns sizes in bytes, not characters.
    DWORD size = sizeof(buffer);
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }
  // Removes the key and everything under it when the instance ends.
  ~TestEntry() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }
};

}  // namespace

TEST(Win32UninstallEntry, VersionFollowsOnlyForTheInstalledPlace) {
  const std::wstring here = plateforme::executable_path().value().parent_path().wstring();
  std::wstring here_upper_slash = here + L"\\";
  ::CharUpperBuffW(here_upper_slash.data(), static_cast<DWORD>(here_upper_slash.size()));
  struct Case {
    const char* what;
    std::optional<std::wstring> location;  // none: no entry at all
    std::wstring version_before;
    bool written;
  };
  // Only an entry whose location is this folder and whose version differs gets the new version
  // written.
  const std::vector<Case> cases = {
      {"no entry", std::nullopt, L"", false},
      {"entry of this folder, older version", here, L"0.6.0", true},
      {"same folder, other case and a final separator", here_upper_slash, L"0.6.0", true},
      {"entry of another folder", L"C:\\Ailleurs\\Velmora", L"0.6.0", false},
      {"already this version", here, L"9.8.7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh entry, removed when the loop body ends.
    TestEntry entry;
    if (c.location) {
      entry.set(L"InstallLocation", *c.location);
      entry.set(L"DisplayVersion", c.version_before);
    }
    // Success with false means nothing was written, which is the expected outcome for three of the
    // five cases.
    auto result = plateforme::update_uninstall_entry_version(entry.path_utf8(), "9.8.7");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.written);
    if (!c.location) {
      EXPECT_FALSE(entry.get(L"DisplayVersion").has_value()) << "the entry must not be created";
    } else {
      EXPECT_EQ(entry.get(L"DisplayVersion"), c.written ? std::wstring(L"9.8.7") : c.version_before);
    }
  }
}
