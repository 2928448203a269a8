// A failed random draw names the generator's own status. The generator cannot
// be made to fail here, so this program's RAND_bytes refuses 16-byte draws
// (the handoff file's name) while the test asks it to, with an error queued as
// OpenSSL's own generator does.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

#include "commun/dossier_temporaire.hpp"
#include "compte/lancement.hpp"

namespace {
std::atomic<bool> refuse_names{false};
}  // namespace

extern "C" int RAND_bytes(unsigned char* buffer, int count) {
  using Real = int (*)(unsigned char*, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "RAND_bytes"));
  if (refuse_names && count == 16) {
    ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_RETRIEVING_ENTROPY);
    return 0;
  }
  return real(buffer, count);
}

TEST(HandoffFile, FailedDrawNamesTheGeneratorStatus) {
  vmr_tests::TempFolder temp;
  vmr_tests::ScopedEnv config("XDG_CONFIG_HOME", (temp.path() / "config").c_str());
  refuse_names = true;
  auto written = compte::write_handoff_file(temp / "donnees", "jeton", [] { return std::int64_t{1861920000}; });
  refuse_names = false;
  ASSERT_FALSE(written);
  char expected[64];
  std::snprintf(expected, sizeof expected, "tirage aléatoire impossible (%#lx)",
                static_cast<unsigned long>(ERR_PACK(ERR_LIB_RAND, 0, RAND_R_ERROR_RETRIEVING_ENTROPY)));
  EXPECT_EQ(written.error(), expected);
  EXPECT_NE(written.error(), "tirage aléatoire impossible (0x1)");
}
