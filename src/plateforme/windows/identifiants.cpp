// The credential store on Windows: one generic record of the Credential
// Manager per target, kept for this user on this computer.
#include <windows.h>
#include <wincred.h>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

// The result has three outcomes: a credential, an empty optional when the record is absent or the
// logon session has no credential store, and an error text for anything else, including a target
// that is not valid UTF-8.
std::expected<std::optional<Credential>, std::string> read_credential(const std::string& target) {
  auto wide_target = win::widen(target);
  if (!wide_target) return std::unexpected(std::string("nom de cible invalide"));
  CREDENTIALW* found = nullptr;
  if (!::CredReadW(wide_target->c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND || code == ERROR_NO_SUCH_LOGON_SESSION) return std::optional<Credential>();
    return std::unexpected(win::error_text(code));
  }
  Credential credential;
  // A user name that cannot be narrowed becomes an empty string rather than failing the whole
  // read.
  if (found->UserName != nullptr) credential.user = win::narrow(found->UserName).value_or(std::string());
  if (found->CredentialBlob != nullptr) {
    // The secret is copied byte for byte, then the system's buffer is zeroed before CredFree, so
    // the returned Credential holds the only remaining copy.
    credential.secret.assign(found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize);
    ::SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
  }
  ::CredFree(found);
  return std::optional<Credential>(std::move(credential));
}

std::expected<void, std::string> write_credential(const std::string& target, const Credential& credential) {
  auto wide_target = win::widen(target);
  auto wide_user = win::widen(credential.user);
  if (!wide_target || !wide_user) return std::unexpected(std::string("texte invalide (UTF-8)"));
  // Windows 7 and later keep 5 × 512 bytes; mingw's header still says 512,
  // the older systems' figure, which would refuse most sessions.
  constexpr std::size_t credential_blob_limit = 5 * 512;
  // The limit is checked before calling the system: 2560 bytes pass, 2561 bytes get the
  // ERROR_BAD_LENGTH text.
  if (credential.secret.size() > credential_blob_limit) {
    return std::unexpected(win::error_text(ERROR_BAD_LENGTH));
  }
  CREDENTIALW record{};
  record.Type = CRED_TYPE_GENERIC;
  record.Flags = 0;
  record.TargetName = wide_target->data();
  // Local-machine persistence keeps the record for this user across logon sessions on this
  // computer.
  record.Persist = CRED_PERSIST_LOCAL_MACHINE;
  record.UserName = wide_user->data();
  record.CredentialBlobSize = static_cast<DWORD>(credential.secret.size());
  // CREDENTIALW declares the blob as non-const; CredWriteW only reads it.
  record.CredentialBlob = const_cast<BYTE*>(credential.secret.data());
  if (!::CredWriteW(&record, 0)) return std::unexpected(win::last_error_text());
  return {};
}

std::expected<void, std::string> delete_credential(const std::string& target) {
  auto wide_target = win::widen(target);
  if (!wide_target) return std::unexpected(std::string("nom de cible invalide"));
  if (!::CredDeleteW(wide_target->c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = ::GetLastError();
    // Deleting a record that does not exist counts as success, so repeated deletes do not fail.
    if (code == ERROR_NOT_FOUND) return {};
    return std::unexpected(win::error_text(code));
  }
  return {};
}

std::pair<std::string_view, std::string_view> credential_store_subject() { return {"Windows", "Windows"}; }

}  // namespace plateforme
