// The record an entry cut off part-way leaves beside its received file:
// read back only for that very entry, with coherent figures.
#include <gtest/gtest.h>

#include <string>

#include "maj/par_fichiers_commun.hpp"

namespace {

maj::EntreeFichier deflated() {
  maj::EntreeFichier entry;
  entry.chemin = "data/monde.bin";
  entry.taille = 5000;
  entry.sha256 = std::string(64, 'a');
  entry.position = 100;
  entry.entete = 44;
  entry.tailleCompressee = 3000;
  entry.methode = 8;
  return entry;
}

TEST(Checkpoint, ReadsBackItsOwnText) {
  const maj::EntreeFichier entry = deflated();
  const maj::by_files::Checkpoint point{1200, 3, 0xA5, 2100};
  EXPECT_EQ(maj::by_files::parse_checkpoint(maj::by_files::checkpoint_text(entry, point), entry), point);
  maj::EntreeFichier stored = entry;
  stored.methode = 0;
  stored.tailleCompressee = stored.taille;
  const maj::by_files::Checkpoint plain{700, 0, 0, 700};
  EXPECT_EQ(maj::by_files::parse_checkpoint(maj::by_files::checkpoint_text(stored, plain), stored), plain);
}

TEST(Checkpoint, RefusesWhatDoesNotFitTheEntry) {
  const maj::EntreeFichier entry = deflated();
  const std::string head = "vmr-reprise 1\n" + std::string(64, 'a') + "\n100 3000 5000\n";
  auto stored = entry;
  stored.methode = 0;
  stored.tailleCompressee = 5000;
  struct Case {
    const char* name;
    std::string text;
    maj::EntreeFichier entry;
  };
  const Case cases[] = {
      {"well formed (control)", head + "1200 3 165 2100\n", entry},
      {"another digest", "vmr-reprise 1\n" + std::string(64, 'b') + "\n100 3000 5000\n1200 3 165 2100\n", entry},
      {"another place", "vmr-reprise 1\n" + std::string(64, 'a') + "\n101 3000 5000\n1200 3 165 2100\n", entry},
      {"another format", "vmr-reprise 2\n" + std::string(64, 'a') + "\n100 3000 5000\n1200 3 165 2100\n", entry},
      {"past the compressed data", head + "3001 0 0 2100\n", entry},
      {"at the end of the compressed data", head + "3000 0 0 2100\n", entry},
      {"past the inflated size", head + "1200 0 0 5001\n", entry},
      {"eight bits left", head + "1200 8 165 2100\n", entry},
      {"byte over 255", head + "1200 3 256 2100\n", entry},
      {"bits before any byte", head + "0 3 165 0\n", entry},
      {"last line unended", head + "1200 3 165 2100", entry},
      {"a sign", head + "+1200 3 165 2100\n", entry},
      {"a field too many", head + "1200 3 165 2100 1\n", entry},
      {"an extra line", head + "1200 3 165 2100\n\n", entry},
      {"stored, in and out apart", "vmr-reprise 1\n" + std::string(64, 'a') + "\n100 5000 5000\n700 0 0 600\n", stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool control = std::string(c.name).ends_with("(control)");
    EXPECT_EQ(maj::by_files::parse_checkpoint(c.text, c.entry).has_value(), control);
  }
}

}  // namespace
