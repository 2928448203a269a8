// The file list's reader: what it accepts, read back the same, and every
// refusal of a list that could write outside the version folder or read
// outside the archive.
#include <gtest/gtest.h>

#include <string>

#include "maj/liste_fichiers.hpp"
#include "maj/manifeste.hpp"

namespace {

const std::string digest(64, 'a');

std::string entry(const std::string& path, std::uint64_t position, std::uint64_t header = 40,
                  std::uint64_t compressed = 10, std::uint64_t size = 20, int method = 8) {
  return "{\"chemin\":\"" + path + "\",\"taille\":" + std::to_string(size) + ",\"sha256\":\"" + digest +
         "\",\"position\":" + std::to_string(position) + ",\"entete\":" + std::to_string(header) +
         ",\"tailleCompressee\":" + std::to_string(compressed) + ",\"methode\":" + std::to_string(method) + "}";
}

std::string list_of(const std::string& files, std::uint64_t zip_size = 1000, const std::string& folders = "[]") {
  return "{\"version\":\"1.1.0\",\"sha256Archive\":\"" + digest + "\",\"tailleZip\":" + std::to_string(zip_size) +
         ",\"dossiers\":" + folders + ",\"fichiers\":[" + files + "]}";
}

TEST(FileList, ReadsAndWritesBackTheSame) {
  const std::string text = list_of(entry("Velmora.exe", 0) + "," + entry("data/monde.bin", 50, 45, 100, 100, 0),
                                   1000, "[\"vide/\"]");
  auto list = maj::read_file_list(text);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->fichiers.size(), 2u);
  EXPECT_EQ(list->fichiers[1].chemin, "data/monde.bin");
  EXPECT_EQ(list->fichiers[1].end(), 50u + 45 + 100);
  EXPECT_EQ(list->dossiers, std::vector<std::string>{"vide/"});
  auto again = maj::read_file_list(maj::file_list_text(*list));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *list);
}

TEST(FileList, RefusesWhatCouldLandOutsideOrReadOutside) {
  struct Case {
    const char* why;
    std::string text;
  };
  const Case cases[] = {
      {"parent", list_of(entry("../evil.dll", 0))},
      {"parent inside", list_of(entry("a/../../b", 0))},
      {"backslash parent", list_of(entry("..\\\\evil.dll", 0))},
      {"root", list_of(entry("/abs.txt", 0))},
      {"drive", list_of(entry("C:\\\\x.txt", 0))},
      {"UNC", list_of(entry("\\\\\\\\server\\\\share\\\\x", 0))},
      {"reserved", list_of(entry("aux.txt", 0))},
      {"reserved superscript", list_of(entry("data/LPT\u00b3", 0))},
      {"trailing dot", list_of(entry("name.", 0))},
      {"folder name", list_of(entry("data/", 0))},
      {"same path twice", list_of(entry("a.txt", 0) + "," + entry("a.txt", 100))},
      {"same path, other case", list_of(entry("data/A.txt", 0) + "," + entry("Data/a.TXT", 100))},
      {"same path with ./", list_of(entry("data/a.txt", 0) + "," + entry("./data/a.txt", 100))},
      // Windows folds every letter, not only ASCII ones.
      {"same path, other accented case", list_of(entry("données/été.txt", 0) + "," + entry("DONNÉES/ÉTÉ.txt", 100))},
      {"same path, other Cyrillic case", list_of(entry("данные", 0) + "," + entry("ДАННЫЕ", 100))},
      // The launcher's own names, and its temporary files anywhere.
      {"kept list", list_of(entry(".vmr-fichiers.json", 0))},
      {"kept list, other case", list_of(entry(".VMR-Fichiers.JSON", 0))},
      {"kept signature", list_of(entry(".vmr-signature-fichiers.json", 0))},
      {"completion marker", list_of(entry(".vmr-complet", 0))},
      {"current version record", list_of(entry("actuelle.json", 0))},
      {"received beside", list_of(entry("data/monde.bin.vmr-recu", 0))},
      {"copied beside", list_of(entry("data/monde.bin.VMR-COPIE", 0))},
      {"resume record beside", list_of(entry("data/monde.bin.vmr-reprise", 0))},
      {"marker as a folder", list_of(entry("a", 0), 1000, "[\".vmr-complet/\"]")},
      {"file inside a file", list_of(entry("a", 0) + "," + entry("a/b", 100))},
      {"folder over a file", list_of(entry("a", 0), 1000, "[\"a/\"]")},
      {"bad folder", list_of(entry("a", 0), 1000, "[\"../x/\"]")},
      {"past the end", list_of(entry("a", 960))},
      {"header past the end", list_of(entry("a", 990, 40, 0, 0, 0))},
      {"huge offset", list_of(entry("a", 18446744073709551615ull))},
      {"overlap", list_of(entry("a", 0) + "," + entry("b", 49))},
      {"same offset", list_of(entry("a", 0) + "," + entry("b", 0))},
      {"short header", list_of(entry("a", 0, 29))},
      {"unknown method", list_of(entry("a", 0, 40, 10, 20, 12))},
      {"stored of another size", list_of(entry("a", 0, 40, 10, 20, 0))},
      {"bad digest", "{\"version\":\"1\",\"sha256Archive\":\"x\",\"tailleZip\":1,\"fichiers\":[]}"},
      {"repeated key", "{\"version\":\"1\",\"version\":\"2\",\"sha256Archive\":\"" + digest + "\",\"tailleZip\":1,\"fichiers\":[]}"},
      {"negative size", list_of("{\"chemin\":\"a\",\"taille\":-1,\"sha256\":\"" + digest +
                                "\",\"position\":0,\"entete\":40,\"tailleCompressee\":1,\"methode\":8}")},
      {"not an object", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(maj::read_file_list(c.text)) << c.why;
  }
  // Just touching is no overlap.
  EXPECT_TRUE(maj::read_file_list(list_of(entry("a", 0) + "," + entry("b", 50))));
  // The extraction's accepted names are accepted here too.
  EXPECT_TRUE(maj::read_file_list(list_of(entry("com10.txt", 0) + "," + entry("data/console.txt", 50))));
  // Only the top of the version folder holds the launcher's records.
  EXPECT_TRUE(maj::read_file_list(list_of(entry("data/actuelle.json", 0) + "," + entry("été.txt", 50))));
  // Nested past any record: refused before it is built.
  EXPECT_FALSE(maj::read_file_list(std::string(100, '[') + std::string(100, ']')));
}

TEST(FileList, SignedTextIsItsOwn) {
  EXPECT_EQ(maj::file_list_signed_text(" 1.1.0 ", std::string(64, 'A')),
            "vmr-fichiers\n1.1.0\n" + std::string(64, 'a') + "\n");
  EXPECT_NE(maj::file_list_signed_text("1.1.0", digest), maj::client_signed_text("1.1.0", digest));
  EXPECT_EQ(maj::file_list_name(maj::VersionNumber{1, 1, 0}), "client-1.1.0.fichiers.json");
}

TEST(FileList, ManifestKeysAreOptionalAndObjectOnly) {
  const std::string base = "\"version\":\"1.1.0\",\"url\":\"client-1.1.0.zip\",\"sha256\":\"" + digest + "\"";
  auto with = maj::read_manifest("{" + base + ",\"fichiers\":\"client-1.1.0.fichiers.json\",\"sha256Fichiers\":\"" +
                                 digest + "\",\"signatureFichiers\":\"c2ln\"}");
  ASSERT_TRUE(with) << with.error();
  EXPECT_EQ(with->fichiers, "client-1.1.0.fichiers.json");
  EXPECT_EQ(with->sha256Fichiers, digest);
  EXPECT_EQ(with->signatureFichiers, "c2ln");
  auto again = maj::read_manifest(maj::manifest_text(*with));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *with);

  auto without = maj::read_manifest("{" + base + "}");
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->fichiers);
  EXPECT_FALSE(maj::read_manifest("{" + base + ",\"fichiers\":12}"));
  // The array form keeps its eight values.
  EXPECT_TRUE(maj::read_manifest("[\"1.1.0\",\"c.zip\",\"" + digest + "\",null,null,null,null,null]"));
}

}  // namespace
