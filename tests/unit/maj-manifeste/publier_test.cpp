#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "commun/empreinte.hpp"
#include "maj/manifeste.hpp"
#include "publier.hpp"
#include "signature/signature.hpp"

namespace fs = std::filesystem;
using vmr_tests::read_file;
using vmr_tests::sha256_hex;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// The key pair a release is signed with: the build's development pair when
// there is one (so the launcher's built-in key accepts it), else a fresh one.
struct SigningKey {
  fs::path pem;
  std::string public_text;
};

SigningKey signing_key(const TempFolder& folder) {
  auto built_in = signature::public_key_text();
  if (!std::string(VMR_CLE_PRIVEE_DEV).empty() && built_in) return {VMR_CLE_PRIVEE_DEV, *built_in};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  fs::path pem = folder / "cle.pem";
  std::FILE* out = plateforme::open_file(pem, "w");
  PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(key.get(), raw, &length);
  unsigned char text[64] = {};
  EVP_EncodeBlock(text, raw, 32);
  return {pem, reinterpret_cast<char*>(text)};
}

void make_game(const fs::path& game) {
  write_file(game / "Velmora.exe", "#!/bin/sh\necho jeu\n");
  fs::permissions(game / "Velmora.exe", fs::perms(0755));
  write_file(game / "donnees/carte.txt", std::string(10000, 'c'));
  fs::permissions(game / "donnees/carte.txt", fs::perms(0644));
  fs::create_directories(game / "vide");
}

}  // namespace

TEST(Publier, ReleaseVerifiesAndReadsBack) {
  TempFolder folder;
  SigningKey key = signing_key(folder);
  make_game(folder / "jeu");
  write_file(folder / "launcher.bin", std::string("\x7f" "ELF nouveau launcher", 21));

  publier::PublishOptions options{key.pem, folder / "jeu", " 01.2.3 ", folder / "maj", "1.0.0",
                                      folder / "launcher.bin", "0.8.0"};
  auto rapport = publier::publish(options);
  ASSERT_TRUE(rapport) << rapport.error();

  const std::string zip = read_file(folder / "maj/client-1.2.3.zip");
  ASSERT_FALSE(zip.empty());
  auto m = maj::read_manifest(read_file(folder / "maj/version.json"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, rapport->manifest);
  EXPECT_EQ(m->version, "01.2.3");  // published as given, trimmed
  EXPECT_EQ(m->url, "client-1.2.3.zip");
  EXPECT_EQ(m->sha256, sha256_hex(zip));
  EXPECT_EQ(m->tailleZip, zip.size());
  EXPECT_EQ(m->taille, 10000u + 19u);
  EXPECT_EQ(m->versionMinimale, "1.0.0");
  EXPECT_TRUE(signature::verify_signature(maj::client_signed_text(m->version, m->sha256), m->signature, key.public_text));
  // Signed over the text as published, not the normalised version.
  EXPECT_FALSE(signature::verify_signature(maj::client_signed_text("1.2.3", m->sha256), m->signature, key.public_text));

  ASSERT_TRUE(m->launcher);
  const std::string launcher = read_file(folder / "maj" / m->launcher->url);
  EXPECT_EQ(launcher, read_file(folder / "launcher.bin"));
  EXPECT_EQ(m->launcher->version, "0.8.0");
  EXPECT_EQ(m->launcher->sha256, sha256_hex(launcher));
  EXPECT_TRUE(signature::verify_signature(launcher, m->launcher->signature, key.public_text));
  EXPECT_TRUE(signature::verify_signature(maj::launcher_signed_text("0.8.0", *m->launcher->sha256),
                                          m->launcher->signatureVersion, key.public_text));

  // The archive: deflate, Unix host, modes kept.
  int code = 0;
  zip_t* archive = zip_open(plateforme::path_to_utf8(folder / "maj/client-1.2.3.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(archive, nullptr);
  struct Expected {
    const char* name;
    std::uint32_t mode;
  } expected[] = {{"Velmora.exe", 0100755}, {"donnees/carte.txt", 0100644}, {"donnees/", 040000}, {"vide/", 040000}};
  for (const auto& e : expected) {
    zip_int64_t index = zip_name_locate(archive, e.name, 0);
    ASSERT_GE(index, 0) << e.name;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &system, &attributes);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX) << e.name;
    if (e.mode & 0100000) {
      // Permission bits are taken from the file system where it has them.
      if (plateforme::files_have_execute_bits()) {
        EXPECT_EQ(attributes >> 16, e.mode) << e.name;
      }
      EXPECT_EQ((attributes >> 16) & 0170000, 0100000u) << e.name;
      zip_stat_t stat;
      zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
      EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << e.name;
    } else {
      EXPECT_EQ((attributes >> 16) & 0170000, e.mode) << e.name;
    }
  }
  EXPECT_EQ(zip_get_num_entries(archive, 0), 4);
  zip_close(archive);

  // A later game-only release keeps the launcher entry.
  options.version = "1.2.4";
  options.launcher.reset();
  options.launcher_version.reset();
  options.minimum_version.reset();
  auto second = publier::publish(options);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->launcher_kept);
  auto m2 = maj::read_manifest(read_file(folder / "maj/version.json"));
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->version, "1.2.4");
  EXPECT_EQ(m2->launcher, m->launcher);
  EXPECT_FALSE(m2->versionMinimale);
}

TEST(Publier, Refusals) {
  TempFolder folder;
  SigningKey key = signing_key(folder);
  make_game(folder / "jeu");
  write_file(folder / "pas-une-cle.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  write_file(folder / "sans-exe/lisezmoi.txt", "x");
  make_game(folder / "avec-lien");
  // Wine makes no symbolic links: there the link row is left out.
  std::error_code no_link;
  fs::create_symlink("/etc/passwd", folder / "avec-lien/lien", no_link);

  auto with = [&](auto change) {
    publier::PublishOptions o{key.pem, folder / "jeu", "1.2.3", folder / "maj", {}, {}, {}};
    change(o);
    return publier::publish(o);
  };
  struct Case {
    const char* name;
    std::expected<publier::PublishReport, std::string> result;
    std::string error_start;
  };
  std::vector<Case> cases = {
      {"bad version", with([](auto& o) { o.version = "1.2"; }), "numéro de version invalide : « 1.2 »"},
      {"bad minimum", with([](auto& o) { o.minimum_version = "x"; }), "numéro de version invalide : « x »"},
      {"launcher without version", with([&](auto& o) { o.launcher = folder / "jeu/Velmora.exe"; }),
       "--launcher et --version-launcher vont ensemble"},
      {"no key file", with([&](auto& o) { o.key = folder / "absente.pem"; }), "clé privée illisible"},
      {"not a key", with([&](auto& o) { o.key = folder / "pas-une-cle.pem"; }), "clé privée illisible"},
      {"no game", with([&](auto& o) { o.game = folder / "absent"; }), "dossier du jeu introuvable"},
      {"no game executable", with([&](auto& o) { o.game = folder / "sans-exe"; }), "Velmora.exe absent"},
  };
  if (!no_link) {
    cases.push_back({"link in the game", with([&](auto& o) { o.game = folder / "avec-lien"; }),
                     "lien symbolique refusé : lien"});
  }
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result) << c.name;
    if (c.result) continue;
    EXPECT_TRUE(c.result.error().starts_with(c.error_start)) << c.name << " : " << c.result.error();
  }
  EXPECT_FALSE(fs::exists(folder / "maj/version.json"));
}

TEST(Publier, CommandLine) {
  auto ok = publier::read_arguments({"--cle", "k.pem", "--jeu", "j", "--version", "1.0.0", "--sortie", "s",
                                     "--launcher", "l", "--version-launcher", "0.8.0", "--version-minimale", "0.9.0"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->key, "k.pem");
  EXPECT_EQ(ok->launcher, fs::path("l"));
  EXPECT_EQ(ok->launcher_version, "0.8.0");
  EXPECT_EQ(ok->minimum_version, "0.9.0");
  EXPECT_FALSE(ok->without_list);
  auto bare = publier::read_arguments({"--sans-liste", "--cle", "k.pem", "--jeu", "j", "--version", "1.0.0", "--sortie", "s"});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->without_list);
  EXPECT_EQ(bare->output, fs::path("s"));
  EXPECT_FALSE(publier::read_arguments({"--cle", "k.pem", "--jeu", "j", "--version", "1.0.0"}));
  EXPECT_FALSE(publier::read_arguments({"--cle", "k.pem", "--jeu", "j", "--version", "1.0.0", "--sortie"}));
  EXPECT_FALSE(publier::read_arguments({"--cle", "k", "--jeu", "j", "--version", "1", "--sortie", "s", "--x", "y"}));
}

// Without its list: version.json names none, and a list published earlier
// for the same version is taken away (it would describe another archive).
TEST(Publier, ReleaseWithoutItsList) {
  TempFolder folder;
  SigningKey key = signing_key(folder);
  make_game(folder / "jeu");
  publier::PublishOptions options;
  options.key = key.pem;
  options.game = folder / "jeu";
  options.version = "1.2.3";
  options.output = folder / "maj";
  ASSERT_TRUE(publier::publish(options));
  ASSERT_TRUE(fs::exists(folder / "maj/client-1.2.3.fichiers.json"));
  options.without_list = true;
  auto rapport = publier::publish(options);
  ASSERT_TRUE(rapport) << rapport.error();
  EXPECT_FALSE(rapport->file_list);
  EXPECT_FALSE(fs::exists(folder / "maj/client-1.2.3.fichiers.json"));
  auto m = maj::read_manifest(read_file(folder / "maj/version.json"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->fichiers);
  EXPECT_FALSE(m->sha256Fichiers);
  EXPECT_FALSE(m->signatureFichiers);
  EXPECT_TRUE(signature::verify_signature(maj::client_signed_text(m->version, m->sha256), m->signature, key.public_text));
}
