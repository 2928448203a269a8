// Used by tests/windows/installation-windows around the installer:
//   sonde-installateur tenir FICHIER REPERE   holds FICHIER open as an antivirus
//       does (no sharing of delete), writes REPERE once it is held, and lets go
//       when the test deletes REPERE;
//   sonde-installateur session ecrire|lue     writes the stored session's record,
//       or tells (exit 0/1) whether it is there.
#include <windows.h>
#include <wincred.h>
#include <shellapi.h>

#include <string>

namespace {

constexpr const wchar_t* session_target = L"Velmora/session";

int hold(const wchar_t* file, const wchar_t* mark) {
  HANDLE held = ::CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  HANDLE marked = ::CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marked == INVALID_HANDLE_VALUE) return 2;
  ::CloseHandle(marked);
  // A bound, so that a test that dies does not leave it behind for ever.
  for (int i = 0; i < 2400 && ::GetFileAttributesW(mark) != INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(50);
  ::CloseHandle(held);
  return 0;
}

int session(const std::wstring& what) {
  if (what == L"lue") {
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(session_target, CRED_TYPE_GENERIC, 0, &found)) return 1;
    ::CredFree(found);
    return 0;
  }
  std::string record = R"({"pseudo":"demo","jeton":"jeton-d-essai","expiration":"2999-01-01T00:00:00Z"})";
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(session_target);
  credential.CredentialBlobSize = static_cast<DWORD>(record.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(record.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = const_cast<wchar_t*>(L"demo");
  return ::CredWriteW(&credential, 0) ? 0 : 2;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return 2;
  int code = 2;
  if (count == 4 && std::wstring(arguments[1]) == L"tenir") code = hold(arguments[2], arguments[3]);
  if (count == 3 && std::wstring(arguments[1]) == L"session") code = session(arguments[2]);
  ::LocalFree(arguments);
  return code;
}
