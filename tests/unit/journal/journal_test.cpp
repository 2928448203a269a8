/*
 * Tests the launcher log: redact_addresses replaces host names, IP addresses and URLs with a
 * marker and leaves versions, clock times, paths and file names alone; append_line stamps, scrubs
 * and flattens each line and rotates the file; log_line writes only once the first set_log_path
 * has been given and keeps lines from several threads whole.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "journal/journal.hpp"

using journal::redact_addresses;

// Rows whose output has no marker are the look-alikes that must stay: versions, clock times, drive
// paths, archive and file names, and last labels of one letter or not all letters.
TEST(Scrubber, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"échec sur https://cdn.example.com/maj/version.json : délai", "échec sur [adresse] : délai"},
      {"connexion à services.example.org:443.", "connexion à [adresse]."},
      {"lecture de launcher.json", "lecture de launcher.json"},
      {"hôte serveur.example.fr refusé", "hôte [adresse] refusé"},
      {"hôte 192.168.1.20 refusé", "hôte [adresse] refusé"},
      {"version 1.2.3 installée", "version 1.2.3 installée"},
      {"à 12:30 précises", "à 12:30 précises"},
      {"écoute sur [::1]:8080", "écoute sur [adresse]"},
      {"chemin C:\\Users\\x\\AppData\\Local\\Velmora\\launcher.log", "chemin C:\\Users\\x\\AppData\\Local\\Velmora\\launcher.log"},
      {"(localhost:9000)", "([adresse])"},
      {"«services.velmora-online.example»", "«[adresse]»"},
      {"velmora-online", "[adresse]"},
      {"archive client-1.2.3.zip", "archive client-1.2.3.zip"},
      {"fichier a.remise!", "fichier a.remise!"},
      {"hôte ex.a", "hôte ex.a"},            // one-letter last label
      {"hôte ex.a1", "hôte ex.a1"},          // last label not all letters
      {"::1", "[adresse]"},
      {"aller ?", "aller ?"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_addresses(c.in), c.out) << c.in;
}

TEST(Scrubber, ScrubbingTwiceChangesNothing) {
  // Scrubbing is idempotent because the marker itself never matches, and a URL with a port and a
  // path collapses into one marker.
  std::string once = redact_addresses("vers http://127.0.0.1:8080/maj, puis exemple.com.");
  EXPECT_EQ(redact_addresses(once), once);
  EXPECT_EQ(once, "vers [adresse], puis [adresse].");
}

TEST(Journal, TimestampFormat) {
  EXPECT_EQ(journal::format_timestamp(0), "1970-01-01 00:00:00");
  EXPECT_EQ(journal::format_timestamp(1773479107), "2026-03-14 09:05:07");
  EXPECT_EQ(journal::format_timestamp(951782400), "2000-02-29 00:00:00");
  // A negative time prints the same as zero.
  EXPECT_EQ(journal::format_timestamp(-5), "1970-01-01 00:00:00");
}

TEST(Journal, LinesAreScrubbedAndOnOneLine) {
  vmr_tests::TempFolder dir;
  auto log = dir / "sous/dossier/launcher.log";
  // The CR LF pair becomes two spaces, so one call writes exactly one line.
  journal::append_line(log, "échec sur http://exemple.com/x :\r\nfin", 1773479107);
  EXPECT_EQ(vmr_tests::read_file(log), "2026-03-14 09:05:07 échec sur [adresse] :  fin\n");
}

TEST(Journal, RotatesAtHalfAMebibyte) {
  vmr_tests::TempFolder dir;
  auto log = dir / "launcher.log";
  vmr_tests::write_file(dir / "launcher.log.1", "très ancien");
  // 524287 bytes is one under 512 KiB: the first append still goes to this file and takes it to at
  // least 524288, so the next append moves the whole file to .1, replacing the old one, and starts
  // a new file.
  vmr_tests::write_file(log, std::string(524287, 'a'));
  journal::append_line(log, "encore", 0);  // 524 287 bytes: not yet
  EXPECT_EQ(vmr_tests::read_file(dir / "launcher.log.1"), "très ancien");
  ASSERT_GE(std::filesystem::file_size(log), 524288u);
  auto previous = vmr_tests::read_file(log);
  journal::append_line(log, "nouveau", 0);
  EXPECT_EQ(vmr_tests::read_file(dir / "launcher.log.1"), previous);
  EXPECT_EQ(vmr_tests::read_file(log), "1970-01-01 00:00:00 nouveau\n");
}

TEST(Journal, NothingBeforeThePathAndOnlyTheFirstPathCounts) {
  vmr_tests::TempFolder dir;
  // A line logged before any path is set is lost, not held back.
  journal::log_line("perdu");
  journal::set_log_path(dir / "launcher.log");
  // This second path is ignored.
  journal::set_log_path(dir / "autre.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) journal::log_line("ligne entière");
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(std::filesystem::exists(dir / "autre.log"));
  std::string content = vmr_tests::read_file(dir / "launcher.log");
  EXPECT_EQ(content.find("perdu"), std::string::npos);
  std::size_t lines = 0, pos = 0;
  while ((pos = content.find('\n', pos)) != std::string::npos) {
    ++lines;
    ++pos;
  }
  // 4 threads of 50 lines give 200, and the exact size shows that no line was split or mixed with
  // another, since each has the length of one stamped sample line.
  EXPECT_EQ(lines, 200u);
  EXPECT_EQ(content.size(), 200u * std::string("2026-03-14 09:05:07 ligne entière\n").size());
}
