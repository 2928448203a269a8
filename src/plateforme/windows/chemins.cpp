#include "plateforme/chemins.hpp"

#include <windows.h>

namespace plateforme {

std::size_t longest_file_path() {
  // Windows 10 1607 and later answer for the process: the system's setting
  // and the manifest together. Older systems (and Wine 8) do not have it.
  static const std::size_t longest = [] {
    using AreLongPathsEnabled = BOOLEAN(WINAPI*)();
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto enabled = ntdll == nullptr ? nullptr
                                    : reinterpret_cast<AreLongPathsEnabled>(
                                          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlAreLongPathsEnabled")));
    return enabled != nullptr && enabled() ? std::size_t{32767} : std::size_t{MAX_PATH - 1};
  }();
  return longest;
}

}  // namespace plateforme
