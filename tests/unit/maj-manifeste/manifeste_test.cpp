#include <gtest/gtest.h>

#include <string>

#include "maj/manifeste.hpp"

using namespace maj;

namespace {
const std::string digest = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";
std::string minimal() { return R"({"version": "1.2.3", "url": "client-1.2.3.zip", "sha256": ")" + digest + R"("})"; }
}  // namespace

TEST(ReadManifest, MinimalDocumentIsComplete) {
  auto m = read_manifest(minimal());
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "1.2.3");
  EXPECT_EQ(m->url, "client-1.2.3.zip");
  EXPECT_EQ(m->sha256, digest);
  EXPECT_FALSE(m->signature);
  EXPECT_FALSE(m->taille);
  EXPECT_FALSE(m->launcher);
  EXPECT_FALSE(m->tailleZip);
  EXPECT_FALSE(m->versionMinimale);
}

TEST(ReadManifest, EveryFieldBothForms) {
  const std::string object = R"({
    "inconnu": {"a": [1, 2]},
    "version": " 01.2.3 ", "url": "https://ailleurs/c.zip", "sha256": "x", "signature": "c2ln",
    "taille": 18446744073709551615, "tailleZip": 0, "versionMinimale": "1.0.0",
    "launcher": {"version": "0.8.0", "url": "l.exe", "sha256": null, "signature": "YQ==",
                 "signatureVersion": "Yg==", "versionMinimale": "0.7.5", "autre": true}
  })";
  const std::string array = R"([" 01.2.3 ", "https://ailleurs/c.zip", "x", "c2ln", 18446744073709551615,
    ["0.8.0", "l.exe", null, "YQ==", "Yg==", "0.7.5"], 0, "1.0.0"])";
  for (const auto& text : {object, array}) {
    auto m = read_manifest(text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, " 01.2.3 ");  // texts as read
    EXPECT_EQ(m->url, "https://ailleurs/c.zip");
    EXPECT_EQ(m->signature, "c2ln");
    EXPECT_EQ(m->taille, 18446744073709551615ull);
    EXPECT_EQ(m->tailleZip, 0u);
    EXPECT_EQ(m->versionMinimale, "1.0.0");
    ASSERT_TRUE(m->launcher);
    EXPECT_EQ(*m->launcher, (InfoLauncher{"0.8.0", "l.exe", std::nullopt, "YQ==", "Yg==", "0.7.5"}));
  }
}

TEST(ReadManifest, Refusals) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {R"({"url": "u", "sha256": "s"})", "champ « version » manquant"},
      {R"({"version": "1.2.3", "sha256": "s"})", "champ « url » manquant"},
      {R"({"version": "1.2.3", "url": "u"})", "champ « sha256 » manquant"},
      {R"({"version": null, "url": "u", "sha256": "s"})", "champ « version » : type inattendu"},
      {R"({"version": 1, "url": "u", "sha256": "s"})", "champ « version » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "taille": -1})", "champ « taille » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "taille": 1.5})", "champ « taille » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "taille": 18446744073709551616})",
       "champ « taille » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "tailleZip": "12"})", "champ « tailleZip » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "signature": 5})", "champ « signature » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "versionMinimale": []})",
       "champ « versionMinimale » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "launcher": "x"})", "launcher : objet JSON attendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "launcher": {"url": "l"}})",
       "launcher : champ « version » manquant"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "launcher": {"version": "1", "url": "l", "sha256": 3}})",
       "launcher : champ « sha256 » : type inattendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "launcher": ["0.8.0", "l"]})",
       "launcher : tableau de 2 valeurs au lieu de 6"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "url": "v"})", "clé répétée"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s", "launcher": {"version": "1", "url": "l", "url": "m"}})",
       "clé répétée"},
      {R"(["1.2.3", "u", "s"])", "tableau de 3 valeurs au lieu de 8"},
      {R"(["1.2.3", "u", "s", null, null, null, null, null, null])", "tableau de 9 valeurs au lieu de 8"},
      {R"([null, "u", "s", null, null, null, null, null])", "champ « version » : type inattendu"},
      {R"("1.2.3")", "objet JSON attendu"},
      {R"({"version": "1.2.3", "url": "u", "sha256": "s"} {})", "JSON invalide"},
      {"", "JSON invalide"},
      {"{\"version\": \"1.2.3\", \"url\": \"\xff\", \"sha256\": \"s\"}", "UTF-8 invalide"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.text);
    EXPECT_FALSE(m) << c.text;
    if (m) continue;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
}

TEST(ReadManifest, WrittenTextReadsBack) {
  Manifeste m{"1.2.3", "client-1.2.3.zip", digest, "c2ln", 42, InfoLauncher{"0.8.0", "l", "d", "s", "sv", std::nullopt},
              7, std::nullopt};
  const std::string text = manifest_text(m);
  EXPECT_LT(text.find("\"version\""), text.find("\"url\""));
  EXPECT_LT(text.find("\"taille\""), text.find("\"launcher\""));
  EXPECT_LT(text.find("\"launcher\""), text.find("\"tailleZip\""));
  EXPECT_EQ(read_manifest(text), m);
  Manifeste bare{"1.2.3", "u", digest, {}, {}, {}, {}, {}};
  EXPECT_EQ(read_manifest(manifest_text(bare)), bare);
}

TEST(Sha256Text, FormAndSignedTexts) {
  EXPECT_TRUE(is_sha256_text(digest));
  EXPECT_TRUE(is_sha256_text(std::string(64, 'F')));
  EXPECT_FALSE(is_sha256_text(digest + " "));
  EXPECT_FALSE(is_sha256_text(" " + digest.substr(1)));
  EXPECT_FALSE(is_sha256_text(digest.substr(1)));
  EXPECT_FALSE(is_sha256_text(digest.substr(1) + "g"));
  EXPECT_FALSE(is_sha256_text(""));

  EXPECT_EQ(expected_digest(" ABCdef \n"), "abcdef");
  EXPECT_EQ(client_signed_text(" 01.2.3 ", " " + digest + " "),
            "vmr-client\n01.2.3\n0123456789abcdefabcdef0123456789abcdef0123456789abcdef0123456789\n");
  EXPECT_EQ(launcher_signed_text("0.8.0\n", "ABCD"), "vmr-launcher\n0.8.0\nabcd\n");
}

TEST(ContentLength, Parsing) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"1024", 1024},
      {"+1024", 1024},
      {" 1024 ", 1024},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"10 24", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.expected) << c.text;
}

TEST(Decisions, GameState) {
  auto plan = [](const char* version, std::optional<std::string> minimum = std::nullopt) {
    UpdatePlan p;
    p.manifest.version = version;
    p.version = *parse_version(version);
    p.manifest.versionMinimale = minimum;
    return std::optional<UpdatePlan>(p);
  };
  const VersionNumber v120{1, 2, 0}, v130{1, 3, 0};
  EXPECT_EQ(game_state(v120, std::nullopt), GameState::no_plan);
  EXPECT_EQ(game_state(std::nullopt, plan("1.2.0")), GameState::not_installed);
  EXPECT_EQ(game_state(v120, plan("1.3.0")), GameState::update_available);
  EXPECT_EQ(game_state(v130, plan("1.3.0")), GameState::up_to_date);
  EXPECT_EQ(game_state(v130, plan("1.2.0")), GameState::up_to_date);  // never downgraded

  EXPECT_TRUE(update_required(v120, plan("1.3.0", "1.3.0")));
  EXPECT_FALSE(update_required(v130, plan("1.3.0", "1.3.0")));
  EXPECT_FALSE(update_required(std::nullopt, plan("1.3.0", "1.3.0")));
  EXPECT_FALSE(update_required(v120, plan("1.3.0")));
  EXPECT_FALSE(update_required(v120, plan("1.3.0", "pas une version")));
  EXPECT_TRUE(update_required(v120, plan("1.3.0", " 1.2.1 ")));
  EXPECT_FALSE(update_required(v120, std::nullopt));
}

TEST(Decisions, LauncherUpdateRequired) {
  auto with_minimum = [](std::optional<std::string> minimum) {
    UpdatePlan p;
    p.manifest.launcher = InfoLauncher{"0.9.0", "l", {}, {}, {}, minimum};
    return std::optional<UpdatePlan>(p);
  };
  EXPECT_TRUE(launcher_update_required(with_minimum("0.8.0")));
  EXPECT_TRUE(launcher_update_required(with_minimum("0.7.1")));
  EXPECT_FALSE(launcher_update_required(with_minimum("0.7.0")));
  EXPECT_FALSE(launcher_update_required(with_minimum("0.6.0")));
  EXPECT_FALSE(launcher_update_required(with_minimum(std::nullopt)));
  EXPECT_FALSE(launcher_update_required(with_minimum("x")));
  EXPECT_FALSE(launcher_update_required(UpdatePlan{}));
  EXPECT_FALSE(launcher_update_required(std::nullopt));
}
