// User-data protection on Windows: the Data Protection API for the current
// user, with the caller's entropy and never a prompt. Also the private
// folder and file helpers the handoff uses: an explicit, protected access
// list that grants the current user (and the system) alone.
#include <windows.h>
#include <dpapi.h>
#include <sddl.h>

#include <climits>
#include <cstring>
#include <memory>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

// Wraps the thread's last Win32 error as a system_category error_code. It must be called right
// after the failing call, before another call can overwrite that error.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Views the span as a DATA_BLOB without copying, so the blob is only valid while the span is.
// Callers first check that the size fits a DWORD, because the cast would otherwise cut it.
DATA_BLOB as_blob(std::span<const unsigned char> bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = const_cast<BYTE*>(bytes.data());
  return blob;
}

// Copies the system's output and frees it with LocalFree.
Bytes take_blob(DATA_BLOB& blob, bool wipe) {
  Bytes out(blob.pbData, blob.pbData + blob.cbData);
  // Only decrypted output is wiped before it is freed, so plaintext does not stay in released
  // system memory. The copy into out is made first because the buffer is not touched after
  // LocalFree.
  if (wipe) ::SecureZeroMemory(blob.pbData, blob.cbData);
  ::LocalFree(blob.pbData);
  return out;
}

// "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;<user>)": no inherited entries.
class PrivateSecurity {
 public:
  // Builds the descriptor from the user SID in the process token. If any step fails, descriptor_
  // stays null and attributes() reports it.
  PrivateSecurity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first GetTokenInformation call only reports the size needed. The buffer is never
    // zero-sized, and a size of 0 skips the real query.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size > 0 ? size : 1]);
    wchar_t* sid_text = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid_text)) {
      // P protects the list from inherited entries. OICI passes both full-access entries, for the
      // system and the user, to files and folders created inside.
      std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
      ::LocalFree(sid_text);
      // On success the system allocates descriptor_, and the destructor frees it with LocalFree.
      // attributes_ is filled only here, so it exists only together with a descriptor.
      if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr)) {
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
      }
    }
    ::CloseHandle(token);
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  // Copies are refused: two copies would free the same descriptor twice.
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  // Null when the descriptor could not be built: the call then fails closed.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

// Encrypts with DPAPI under the current user's key. Empty entropy is passed as null, so
// unprotect_for_user must be given the same entropy, empty or not, to succeed.
std::expected<Bytes, std::string> protect_for_user(std::span<const unsigned char> data,
                                                   std::span<const unsigned char> entropy) {
  // DATA_BLOB lengths are DWORD, so larger spans are refused before as_blob narrows them.
  if (data.size() > UINT_MAX || entropy.size() > UINT_MAX) return std::unexpected(std::string("données trop grandes"));
  DATA_BLOB in = as_blob(data);
  DATA_BLOB extra = as_blob(entropy);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(win::last_error_text());
  }
  return take_blob(out, false);
}

// Reverses protect_for_user. It fails with the system's text when the blob was altered, was made
// for another user, or was given different entropy.
std::expected<Bytes, std::string> unprotect_for_user(std::span<const unsigned char> blob,
                                                     std::span<const unsigned char> entropy) {
  // Input this large cannot be a blob made by protect_for_user, so it is reported as not
  // recognised.
  if (blob.size() > UINT_MAX || entropy.size() > UINT_MAX) {
    return std::unexpected(std::string("données protégées non reconnues"));
  }
  DATA_BLOB in = as_blob(blob);
  DATA_BLOB extra = as_blob(entropy);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(win::last_error_text());
  }
  return take_blob(out, true);
}

// Parent folders are created with the default access list and only the last component gets the
// private one. A directory that already exists is accepted as it is: its access list is neither
// checked nor changed.
std::error_code create_private_folder(const fs::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return error;
  PrivateSecurity security;
  if (security.attributes() == nullptr) return last_error();
  if (::CreateDirectoryW(folder.c_str(), security.attributes())) return {};
  DWORD code = ::GetLastError();
  if (code != ERROR_ALREADY_EXISTS) return {static_cast<int>(code), std::system_category()};
  DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  // Something that exists but is a file or a reparse point (a junction or symbolic link) is
  // refused, even when it leads to a directory.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

// Share mode 0 keeps every other opener out while the bytes are written, and CREATE_NEW fails if
// the path already exists, so no existing file is overwritten.
std::error_code write_new_private_file(const fs::path& path, std::span<const unsigned char> bytes) {
  // One WriteFile call takes a DWORD count, so the whole span must fit in one.
  if (bytes.size() > UINT_MAX) return std::make_error_code(std::errc::file_too_large);
  PrivateSecurity security;
  if (security.attributes() == nullptr) return last_error();
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  std::error_code error;
  DWORD written = 0;
  if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    error = last_error();
  } else if (written != bytes.size()) {
    error = std::make_error_code(std::errc::io_error);
  }
  // A failure to close also counts as a failure, but an earlier error is kept in preference.
  if (!::CloseHandle(file) && !error) error = last_error();
  if (error) ::DeleteFileW(path.c_str());  // never leave half a file behind
  return error;
}

}  // namespace plateforme
