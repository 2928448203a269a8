// The allocator set up as main does: a large block freed goes back to the
// system, even after another of the same size was freed before it.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>

#include "plateforme/plateforme.hpp"

namespace {

#if defined(__GLIBC__)
// Each case runs in a process of its own (CTest), so the settings start as
// glibc's defaults.
TEST(AllocatorRetention, LargeBlocksStayMappedAfterOthersWereFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer remplace l'allocateur de glibc";
#endif
  plateforme::limit_allocator_retention();
  constexpr std::size_t picture = 4 * 1024 * 1024;  // a decoded news picture
  for (int round = 0; round < 3; ++round) {
    auto* block = static_cast<unsigned char*>(std::malloc(picture));
    ASSERT_NE(block, nullptr);
    std::memset(block, round, picture);
    asm volatile("" : : "r"(block) : "memory");  // kept: the compiler may drop an unused pair
    // glibc's default would serve the second one from the heap, where it
    // stays once freed.
    EXPECT_GE(mallinfo2().hblkhd, picture) << "bloc " << round << " pris sur le tas";
    std::free(block);
  }
}
#endif

}  // namespace
