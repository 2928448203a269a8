/*
 * Tests of the config rules: options read from the arguments and then the environment, checks on
 * server addresses and the base address derived from them, development-build overrides, reading
 * and writing launcher.json, adoption of an existing game folder, and which file errors count as
 * transient. Tests that check logging take the log's size before the call and read only what was
 * appended after it. This keeps lines from earlier cases out of each check.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "commun/petit_disque.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

using namespace config;
using vmr_tests::ScopedEnv;
using vmr_tests::TempFolder;

namespace {
using vmr_tests::log_since;
using vmr_tests::log_size;
}  // namespace

// The first occurrence wins. The "=" form takes the rest of the argument, even when it is empty.
// The separate form takes the next argument even when it looks like an option. A name with extra
// letters does not match, so the environment answers.
TEST(FindOption, Table) {
  // The environment value differs from every argument, so each case shows whether the fallback was
  // used.
  ScopedEnv env("VMR_DOSSIER_DONNEES", "/depuis/env");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  } cases[] = {
      {{"prog", "--dossier-donnees", "/a"}, "/a"},
      {{"prog", "--dossier-donnees", "--autre"}, "--autre"},
      {{"prog", "--dossier-donnees=/b", "--dossier-donnees", "/c"}, "/b"},
      {{"prog", "--dossier-donnees="}, ""},
      {{"prog", "--dossier-donnees"}, std::nullopt},  // last, no value: env not consulted
      {{"prog", "--dossier-donneesX"}, "/depuis/env"},
      {{"prog"}, "/depuis/env"},
  };
  for (const auto& c : cases) {
    // Each failure is tagged with its argument list, since the cases share one expectation line.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(find_option(c.args, "--dossier-donnees", "VMR_DOSSIER_DONNEES"), c.expected);
  }
}

// An empty variable counts as unset. The folder then falls back to LOCALAPPDATA joined with
// "Velmora", both with no option and with a trailing option that has no value.
TEST(FindOption, EmptyEnvironmentIgnored) {
  ScopedEnv env("VMR_DOSSIER_DONNEES", "");
  ScopedEnv local("LOCALAPPDATA", "/base");
  EXPECT_EQ(find_option({"prog"}, "--dossier-donnees", "VMR_DOSSIER_DONNEES"), std::nullopt);
  EXPECT_EQ(resolve_data_folder({"prog"}), std::filesystem::path("/base/Velmora"));
  EXPECT_EQ(resolve_data_folder({"prog", "--dossier-donnees", "/data"}), std::filesystem::path("/data"));
  EXPECT_EQ(resolve_data_folder({"prog", "--dossier-donnees"}), std::filesystem::path("/base/Velmora"));
}

TEST(CheckAddress, Table) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"https://exemple.com/maj", true},  {"HTTPS://exemple.com", true},
      {"http://localhost/maj", true},      {"http://127.0.0.1:8080/maj", true},
      {"http://[::1]", true},              {"http://localhost:/x", true},
      // The port test looks after the first ':', which for a bracketed IPv6
      // host lies inside the brackets: only the bare form is accepted.
      {"http://[::1]:80", false},
      {"http://LOCALHOST?x", true},        {"http://exemple.com/maj", false},
      {"http://localhost.evil.com/", false}, {"http://127.0.0.1:80a/", false},
      {"ftp://localhost/", false},         {"", false},
  };
  // The result is an optional error text, so accepted means has_value() is false.
  for (const auto& c : cases) EXPECT_EQ(!check_address(c.address).has_value(), c.ok) << c.address;
  // The refusal message quotes the address as given and states the rule.
  EXPECT_EQ(check_address("http://x.org").value(),
            "Adresse refusée : « http://x.org ». Elle doit commencer par https:// (http:// seulement vers localhost).");
}

TEST(ServiceBaseAddress, Table) {
  EXPECT_EQ(service_base_address("wss://Jeu.Example.com:443/ws"), "https://Jeu.Example.com:443");
  EXPECT_EQ(service_base_address("ws://localhost:9000/ws"), "http://localhost:9000");
  EXPECT_EQ(service_base_address("WS://localhost?x"), "http://localhost");
  EXPECT_EQ(service_base_address("tcp://hote/x"), "https://hote");
  EXPECT_EQ(service_base_address("hote#x"), "https://hote");
}

// The development build takes the overrides below; the players' build
// ignores them (tests_config_joueurs).
TEST(ServerAddresses, NotThePlayersBuild) { EXPECT_FALSE(players_build); }

TEST(ServerAddresses, OverridesAcceptedAndRefused) {
  vmr_tests::test_log_path();
  // The three override variables are cleared so that only the arguments below decide.
  ScopedEnv a("VMR_SERVEUR_MAJ", nullptr), b("VMR_SERVEUR_JEU", nullptr), c("VMR_SITE", nullptr);
  auto offset = log_size();
  auto accepted = decide_server_addresses(
      {"p", "--serveur-maj", "http://127.0.0.1:8080/maj/", "--serveur-jeu", "ws://localhost:9000/ws"});
  // The trailing slash of the update address is removed. The game address is kept as given.
  EXPECT_EQ(accepted.update, "http://127.0.0.1:8080/maj");
  EXPECT_EQ(accepted.game, "ws://localhost:9000/ws");
  // Each accepted override leaves its own development log line.
  auto log = log_since(offset);
  EXPECT_NE(log.find("développement : adresse des mises à jour surchargée"), std::string::npos);
  EXPECT_NE(log.find("développement : adresse du jeu surchargée"), std::string::npos);

  // Each refused game address leaves the production address in place and logs the reason. A
  // refused address appears in the log as [adresse], not as its text.
  struct Refused {
    const char* game;
    const char* logged;
  } refused[] = {
      {"ws://jeu.example.com/ws", "surcharge ignorée : Adresse refusée : « [adresse] ». Elle doit commencer"},
      {"wss:///ws", "surcharge ignorée : adresse du jeu invalide (attendu : une URL ws ou wss)"},
      {"wss://a b/ws", "surcharge ignorée : adresse du jeu invalide (attendu : une URL ws ou wss)"},
      {"https://jeu.example.com", "surcharge ignorée : adresse du jeu invalide (attendu : une URL ws ou wss)"},
  };
  for (const auto& r : refused) {
    offset = log_size();
    auto out = decide_server_addresses({"p", "--serveur-jeu", r.game});
    // Every refusal falls back to the production game address, not to an earlier override.
    EXPECT_EQ(out.game, production_game_address) << r.game;
    EXPECT_NE(log_since(offset).find(r.logged), std::string::npos) << log_since(offset);
  }
  // A wss game address is accepted for any host.
  EXPECT_EQ(decide_server_addresses({"p", "--serveur-jeu", "wss://ailleurs.example.com/ws"}).game,
            "wss://ailleurs.example.com/ws");
  // https is accepted for a remote update server, in any letter case. Plain http to a remote host
  // falls back to production.
  EXPECT_EQ(decide_server_addresses({"p", "--serveur-maj", "HTTPS://maj.example.com"}).update, "HTTPS://maj.example.com");
  EXPECT_EQ(decide_server_addresses({"p", "--serveur-maj", "http://maj.example.com"}).update,
            production_update_address);
}

// Only string values fill a field. Unknown keys are ignored, and null or non-string values leave a
// field absent. A duplicated key or a document that is not an object gives the empty configuration
// silently. Malformed JSON gives it with a log line. urlJeu discards everything, while urlBase is
// ignored but the other fields are kept.
TEST(LauncherConfig, ReadingTable) {
  vmr_tests::test_log_path();
  struct Case {
    const char* text;
    LauncherConfig expected;
    const char* logged;  // nullptr: nothing logged
  } cases[] = {
      {R"({"dossierJeu":"/jeu","langue":"en","autre":1})", {"/jeu", "en"}, nullptr},
      {R"({"dossierJeu":null})", {}, nullptr},
      {R"({"langue":3})", {}, nullptr},
      {R"({"langue":"fr","langue":"en"})", {}, nullptr},
      {R"("texte")", {}, nullptr},
      {R"(null)", {}, nullptr},
      {R"({"langue":)", {}, "launcher.json illisible : ignoré"},
      {R"({"urlJeu":"ws://localhost:9000/ws"})", {},
       // The scrubber takes the word localhost itself for an address.
       "launcher.json contient des adresses [adresse] ([adresse]) : ignorées, le launcher utilise les adresses de "
       "production"},
      {R"({"urlBase":"https://a.example.com","langue":"fr"})", {std::nullopt, "fr"},
       "launcher.json : anciennes adresses de serveur ignorées (adresses de production fixes)"},
      {R"({"urlBase":"https://a.example.com","langue":1,"langue":2})", {},
       "launcher.json : anciennes adresses de serveur ignorées (adresses de production fixes)"},
  };
  for (const auto& c : cases) {
    auto offset = log_size();
    // Each case checks both the parsed result and the exact log output it appended.
    EXPECT_EQ(read_launcher_config_text(c.text), c.expected) << c.text;
    auto log = log_since(offset);
    if (c.logged == nullptr) {
      EXPECT_EQ(log, "") << c.text;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.text << " → " << log;
    }
  }
}

// The saved text is exact: two-space indent, absent fields omitted, and "{}" for an empty
// configuration. Parent folders are created as needed.
TEST(LauncherConfig, WrittenByteForByte) {
  TempFolder dir;
  auto data = dir / "nouveau/dossier";
  ASSERT_TRUE(save_launcher_config({std::nullopt, "fr"}, data));
  EXPECT_EQ(vmr_tests::read_file(data / "launcher.json"), "{\n  \"langue\": \"fr\"\n}");
  ASSERT_TRUE(save_launcher_config({"/jeu", "en"}, data));
  EXPECT_EQ(vmr_tests::read_file(data / "launcher.json"), "{\n  \"dossierJeu\": \"/jeu\",\n  \"langue\": \"en\"\n}");
  ASSERT_TRUE(save_launcher_config({}, data));
  EXPECT_EQ(vmr_tests::read_file(data / "launcher.json"), "{}");
  EXPECT_EQ(load_launcher_config(data), LauncherConfig{});
  // A folder that is not valid UTF-8 is refused, and the file keeps its previous "{}".
  EXPECT_EQ(save_launcher_config({std::string("/jeu\xff"), std::nullopt}, data).error(),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(vmr_tests::read_file(data / "launcher.json"), "{}");
}

// A save that cannot finish (the disk is full) leaves the file as it was:
// the launcher must not lose the folder of its game.
TEST(LauncherConfig, ASaveThatCannotFinishLeavesTheFileAsItWas) {
  TempFolder dir;
  // A 16k filesystem, so filling it is quick. Without a mount the test is skipped, not failed.
  vmr_tests::SmallDisk disk(dir / "disque", "16k");
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : disque plein non vérifié";
  const auto data = dir / "disque";
  const LauncherConfig saved{"/jeux/Velmora", "fr"};
  ASSERT_TRUE(save_launcher_config(saved, data));
  // The rest of the disk taken.
  {
    // Up to 64 blocks of 4096 bytes, 256 KiB, far beyond the disk. The loop stops once the stream
    // fails.
    std::ofstream filler(data / "remplissage", std::ios::binary);
    const std::string block(4096, 'r');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // Longer than the page the old file holds.
  const LauncherConfig longer{"/jeux/" + std::string(6000, 'v'), "fr"};
  // The text of over 6000 bytes cannot be written, so the save fails. The old content is still
  // read back, and no .tmp file is left behind.
  EXPECT_FALSE(save_launcher_config(longer, data));
  EXPECT_EQ(load_launcher_config(data), saved);
  EXPECT_FALSE(std::filesystem::exists(data / "launcher.json.tmp"));
  // With room again, the new text is what is read.
  std::filesystem::remove(data / "remplissage");
  ASSERT_TRUE(save_launcher_config(longer, data));
  EXPECT_EQ(load_launcher_config(data), longer);
}

// A missing file and a file with invalid UTF-8 both give the empty configuration.
TEST(LauncherConfig, UnreadableFileGivesEmptyConfiguration) {
  TempFolder dir;
  EXPECT_EQ(load_launcher_config(dir.path()), LauncherConfig{});
  vmr_tests::write_file(dir / "launcher.json", "{\"langue\":\"\xff\"}");
  EXPECT_EQ(load_launcher_config(dir.path()), LauncherConfig{});
}

TEST(GameFolder, AdoptsAnExistingInstallationOnly) {
  TempFolder dir;
  LauncherConfig config;
  // With no folder chosen and no installation found, data/client is proposed but not adopted.
  // Nothing is recorded or written.
  auto none = decide_game_folder(config, dir.path(), [](const auto&) { return false; });
  EXPECT_EQ(none.folder, dir / "client");
  EXPECT_FALSE(none.adopted);
  EXPECT_FALSE(config.dossierJeu);
  EXPECT_FALSE(std::filesystem::exists(dir / "launcher.json"));

  // A partial download under data/tmp should follow the adopted folder.
  vmr_tests::write_file(dir / "tmp/client-1.0.0.zip.partiel", "x");
  std::filesystem::create_directories(dir / "client/versions");
  // With client/versions present and the check passing, the folder is adopted and saved to
  // launcher.json. data/tmp is moved to client/tmp.
  auto adopted = decide_game_folder(config, dir.path(), [](const auto&) { return true; });
  EXPECT_TRUE(adopted.adopted);
  EXPECT_EQ(config.dossierJeu, (dir / "client").string());
  EXPECT_TRUE(std::filesystem::exists(dir / "client/tmp/client-1.0.0.zip.partiel"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));
  EXPECT_EQ(load_launcher_config(dir.path()).dossierJeu, (dir / "client").string());

  // A folder already chosen is returned as it is, with no check of the data folder.
  LauncherConfig chosen{"/ailleurs", std::nullopt};
  EXPECT_EQ(decide_game_folder(chosen, dir.path(), [](const auto&) { return true; }).folder, "/ailleurs");
}

// A data folder whose name is not ASCII: its text in launcher.json and in the
// log is UTF-8 on every system.
TEST(GameFolder, AdoptedFolderNameKeptAsUtf8) {
  TempFolder dir;
  // The name is built from UTF-8 so the test means the same on every system.
  const std::filesystem::path data = dir.path() / plateforme::path_from_utf8("Données 日本");
  std::filesystem::create_directories(data / "client/versions");
  const std::size_t before = log_size();
  LauncherConfig config;
  auto adopted = decide_game_folder(config, data, [](const auto&) { return true; });
  EXPECT_TRUE(adopted.adopted);
  const std::string expected = plateforme::path_to_utf8(data / "client");
  EXPECT_NE(expected.find("Données 日本"), std::string::npos);
  EXPECT_EQ(config.dossierJeu, expected);
  EXPECT_EQ(load_launcher_config(data).dossierJeu, expected);
  // Once recorded, the folder is kept even when the installation check fails.
  EXPECT_EQ(decide_game_folder(config, data, [](const auto&) { return false; }).folder, data / "client");
  // The log line for the adopted folder carries the UTF-8 name.
  EXPECT_NE(log_since(before).find("installation existante reprise : " + expected), std::string::npos);
}

TEST(TransientErrors, Classification) {
  // These errno values may clear up on a retry. Missing files, a full disk, cross-device moves and
  // I/O errors do not.
  for (int e : {EACCES, EPERM, EBUSY, ETXTBSY, EAGAIN, ENOTEMPTY})
    EXPECT_TRUE(is_transient_file_error({e, std::generic_category()})) << e;
  for (int e : {ENOENT, ENOSPC, EXDEV, EIO}) EXPECT_FALSE(is_transient_file_error({e, std::generic_category()})) << e;
  // A default error_code, value 0, is not transient.
  EXPECT_FALSE(is_transient_file_error({}));
}
