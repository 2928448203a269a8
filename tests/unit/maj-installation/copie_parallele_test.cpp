#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "commun/empreinte.hpp"
#include "maj/copie_parallele.hpp"
#include "plateforme/plateforme.hpp"

namespace {

// Feeds `pieces` of the given sizes (cycled) until `total` bytes, each byte a
// function of its position so that a piece hashed twice, skipped or out of
// order changes the digest.
std::string parallel_digest(std::size_t total, std::initializer_list<std::size_t> sizes, std::string& fed) {
  maj::ParallelSha256 hash;
  std::size_t position = 0;
  auto size = sizes.begin();
  while (position < total) {
    std::span<char> slot = hash.free_slot();
    const std::size_t n = std::min({*size, total - position, slot.size()});
    for (std::size_t i = 0; i < n; ++i) slot[i] = static_cast<char>((position + i) * 131 % 251);
    fed.append(slot.data(), n);
    hash.queue(n);
    position += n;
    if (++size == sizes.end()) size = sizes.begin();
  }
  return hash.hex();
}

}  // namespace

TEST(ParallelSha256, SameDigestAsOneShotWhateverThePieces) {
  constexpr std::size_t slot = maj::ParallelSha256::slot_size;
  struct Case {
    std::size_t total;
    std::initializer_list<std::size_t> sizes;
  } cases[] = {
      {0, {slot}},
      {1, {1}},
      {slot, {slot}},
      // Many times round the ring, with pieces shorter than a slot, so the
      // thread catches up and waits often.
      {40 * slot + 17, {slot, 1, 4096, slot - 1}},
      {3 * maj::ParallelSha256::slot_count * slot, {slot}},
  };
  for (const auto& c : cases) {
    std::string fed;
    const std::string digest = parallel_digest(c.total, c.sizes, fed);
    EXPECT_EQ(digest, vmr_tests::sha256_hex(fed)) << c.total;
    EXPECT_EQ(fed.size(), c.total);
  }
  maj::ParallelSha256 abc;
  std::memcpy(abc.free_slot().data(), "abc", 3);
  abc.queue(3);
  EXPECT_EQ(abc.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A download stopped while every slot waits for the hashing thread: the
// destruction must neither crash nor hang (the bound is far above any machine's
// time for 4 MiB of hashing; it only turns a hang into a failure).
TEST(ParallelSha256, DestroyedWithPiecesStillQueued) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread([ended] {
    {
      maj::ParallelSha256 hash;
      for (std::size_t i = 0; i < maj::ParallelSha256::slot_count; ++i) hash.queue(hash.free_slot().size());
    }
    ended->set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "la destruction avec des morceaux en attente ne se termine pas";
}

TEST(BackgroundFlush, FlushesAsTheFileGrowsAndReportsNoFailure) {
  vmr_tests::TempFolder temp;
  std::FILE* file = plateforme::open_file(temp / "archive.zip.partiel", "wb");
  ASSERT_NE(file, nullptr);
  {
    maj::BackgroundFlush flushes(fileno(file), 0, 4096, 3 * 4096);
    std::string block(4096, 'x');
    for (std::uint64_t written = block.size(); written <= 64 * block.size(); written += block.size()) {
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
      ASSERT_EQ(std::fflush(file), 0);
      flushes.written(written);
    }
    EXPECT_FALSE(flushes.finish());
    EXPECT_FALSE(flushes.finish()) << "a second finish gives the same outcome";
  }
  EXPECT_EQ(std::fclose(file), 0);
}

// A flush that fails in the background must reach the download's final check:
// the system reports a failed write-back to one flush only.
TEST(BackgroundFlush, FailureOfABackgroundFlushIsKeptForFinish) {
  maj::BackgroundFlush flushes(-1, 0, 1, 1);
  flushes.written(1);
  EXPECT_EQ(flushes.finish(), std::make_error_code(std::errc::bad_file_descriptor));
}
