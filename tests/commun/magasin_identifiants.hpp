#pragma once
// The credential store as the player's texts name it: Windows there, the
// system's keyring here.
namespace vmr_tests {
#ifdef _WIN32
inline constexpr const char* kStoreFr = "Windows";
inline constexpr const char* kStoreEn = "Windows";
#else
inline constexpr const char* kStoreFr = "le trousseau de clés du système";
inline constexpr const char* kStoreEn = "the system keyring";
#endif
}  // namespace vmr_tests
