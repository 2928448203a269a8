/*
 * Tests download helpers: the small JSON record kept beside a partial download, written compactly
 * and read strictly, and the smoothed speed estimate.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "commun/dossier_temporaire.hpp"
#include "maj/telechargement.hpp"

using namespace std::chrono_literals;
using maj::InfoPartiel;

TEST(InfoPartiel, CompactTextWithKeysInOrder) {
  // No spaces, version before sha256. The version text is kept as given ("01.2.3" is not
  // normalised).
  EXPECT_EQ(maj::partial_info_text({"01.2.3", "abcdef"}), R"({"version":"01.2.3","sha256":"abcdef"})");
}

// Key order and extra keys are accepted. A missing key, a null or a number, a duplicate key, a
// non-object, trailing text and empty input all give nullopt.
TEST(InfoPartiel, ReadingTable) {
  struct Case {
    const char* text;
    std::optional<InfoPartiel> read;
  } cases[] = {
      {R"({"version":"1.0.0","sha256":"ab"})", InfoPartiel{"1.0.0", "ab"}},
      {R"({"sha256":"ab","version":"1.0.0","autre":3})", InfoPartiel{"1.0.0", "ab"}},
      {R"({"version":"1.0.0"})", std::nullopt},
      {R"({"version":"1.0.0","sha256":null})", std::nullopt},
      {R"({"version":1,"sha256":"ab"})", std::nullopt},
      {R"({"version":"1.0.0","sha256":"ab","sha256":"ab"})", std::nullopt},
      {R"(["1.0.0","ab"])", std::nullopt},
      {R"({"version":"1.0.0","sha256":"ab"} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(maj::parse_partial_info(c.text), c.read) << c.text;
}

TEST(InfoPartiel, MissingFileIsUnusable) {
  vmr_tests::TempFolder temp;
  EXPECT_FALSE(maj::read_partial_info(temp / "absent.json"));
  vmr_tests::write_file(temp / "s.json", maj::partial_info_text({"1.0.0", "ab"}));
  EXPECT_EQ(maj::read_partial_info(temp / "s.json"), (InfoPartiel{"1.0.0", "ab"}));
}

// A sample less than 0.5 s after the last counted one is ignored. A drop in bytes done restarts
// the reference and keeps the speed. Otherwise speed = 0.7 × old + 0.3 × measured; at 2000ms, (3e6
// − 1e6) / 1 s = 2e6 gives 1.3e6.
TEST(SpeedEstimate, SamplesSmoothingAndRestart) {
  maj::SpeedEstimate estimate;
  const auto t0 = maj::SpeedEstimate::Clock::time_point{} + 100s;
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t done;
    double speed;
  } steps[] = {
      {0ms, 0, 0},                    // first sample, no estimate yet
      {200ms, 500000, 0},             // closer than 0.5 s: ignored
      {1000ms, 1000000, 1000000},     // first estimate taken as is
      {1400ms, 1100000, 1000000},     // too close again
      {2000ms, 3000000, 1300000},     // seven tenths of 1e6 plus three tenths of 2e6
      {2100ms, 10, 1300000},          // restarted from the beginning: speed kept
      {2300ms, 20, 1300000},          // within 0.5 s of the reset sample
      {3100ms, 1000010, 0.7 * 1300000 + 0.3 * 1000000},
  };
  for (const auto& step : steps) {
    estimate.add_sample(t0 + step.at, step.done);
    EXPECT_NEAR(estimate.bytes_per_second(), step.speed, 0.001) << step.at.count();
  }
  // After clear the speed is 0 again. The next two samples, 100 bytes in 1 s, give a first
  // estimate of 100 taken as is.
  estimate.clear();
  EXPECT_EQ(estimate.bytes_per_second(), 0);
  estimate.add_sample(t0 + 10s, 5);
  estimate.add_sample(t0 + 11s, 105);
  EXPECT_NEAR(estimate.bytes_per_second(), 100, 0.001);
}
