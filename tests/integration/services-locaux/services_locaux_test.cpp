// The local services driven by the launcher's own HTTP client over loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "commun/dossier_temporaire.hpp"
#include "commun/json.hpp"
#include "net/net.hpp"
#include "services_locaux.hpp"

using namespace std::chrono_literals;
using services_locaux::Server;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

std::string octets_de_test(std::size_t taille) {
  std::string texte(taille, '\0');
  for (std::size_t i = 0; i < taille; ++i) texte[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return texte;
}

struct Lu {
  int statut = 0;
  std::string corps;
  std::optional<std::string> erreur_lecture;
  net::Answer* reponse = nullptr;
};

class ServicesLocaux : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dossier / "maj/jeu.zip", fichier);
    write_file(dossier / "maj/version.json", R"({"version":"1.0.0"})");
    write_file(dossier / "dehors.txt", "secret");
    auto demarre = Server::start({.folder = dossier.path()});
    ASSERT_TRUE(demarre) << demarre.error();
    serveur = std::move(*demarre);
  }

  std::string url(std::string_view chemin) const { return net::join_address(serveur->base(), chemin); }

  // Sends and reads the whole body; a failed send is a test failure.
  Lu echanger(net::Request requete, net::ClientProfile profil = net::service_profile()) {
    requete.every_status_is_answer = true;
    net::HttpClient client(profil);
    auto reponse = client.send(requete);
    Lu lu;
    if (!reponse) {
      ADD_FAILURE() << "pas de réponse : " << reponse.error().text;
      return lu;
    }
    lu.statut = reponse->status();
    derniere = std::make_unique<net::Answer>(std::move(*reponse));
    auto corps = derniere->read_bytes(64 * 1024 * 1024);
    if (corps) {
      lu.corps.assign(corps->begin(), corps->end());
    } else {
      lu.erreur_lecture = corps.error().text;
    }
    lu.reponse = derniere.get();
    return lu;
  }

  Lu obtenir(std::string_view chemin, std::vector<std::pair<std::string, std::string>> entetes = {}) {
    auto requete = net::get_request(url(chemin));
    requete.headers = std::move(entetes);
    return echanger(std::move(requete));
  }

  Lu connexion(std::string_view pseudo, std::string_view mot, std::string_view langue = "fr") {
    auto requete = net::post_json_request(
        url("api/comptes/connexion"), commun::json_compact(commun::Json{{"pseudo", pseudo}, {"motDePasse", mot}}));
    net::add_accept_language(requete, langue);
    return echanger(std::move(requete));
  }

  Lu inventaire(std::optional<std::string> jeton, std::string_view langue = "fr") {
    auto requete = net::get_request(url("api/compte/inventaire"));
    if (jeton) requete.headers.emplace_back("Authorization", "Bearer " + *jeton);
    net::add_accept_language(requete, langue);
    return echanger(std::move(requete));
  }

  void scenario(std::string_view texte) { serveur->set_scenario(commun::Json::parse(texte)); }

  TempFolder dossier;
  std::string fichier = octets_de_test(300 * 1024);
  std::unique_ptr<Server> serveur;
  std::unique_ptr<net::Answer> derniere;
};

commun::Json json_de(const std::string& texte) {
  auto lu = commun::parse_json_strict(texte);
  EXPECT_TRUE(lu) << texte;
  return lu ? *lu : commun::Json();
}

}  // namespace

TEST_F(ServicesLocaux, ServesUpdateFilesWithRanges) {
  Lu entier = obtenir("maj/jeu.zip");
  EXPECT_EQ(entier.statut, 200);
  EXPECT_EQ(entier.corps, fichier);
  EXPECT_EQ(entier.reponse->header("accept-ranges"), "bytes");

  struct Cas {
    std::string range;
    int statut;
    std::optional<std::string> content_range;
    std::string corps;
  } cas[] = {
      {"bytes=1000-", 206, "bytes 1000-307199/307200", fichier.substr(1000)},
      {"bytes=0-9", 206, "bytes 0-9/307200", fichier.substr(0, 10)},
      {"bytes=307199-", 206, "bytes 307199-307199/307200", fichier.substr(307199)},
      {"bytes=-5", 206, "bytes 307195-307199/307200", fichier.substr(307195)},
      {"bytes=307200-", 416, "bytes */307200", ""},
      {"bytes=900000-", 416, "bytes */307200", ""},
      {"bytes=0-1,5-6", 200, std::nullopt, fichier},  // several ranges: the whole file
  };
  for (const auto& c : cas) {
    Lu lu = obtenir("maj/jeu.zip", {{"Range", c.range}});
    EXPECT_EQ(lu.statut, c.statut) << c.range;
    EXPECT_EQ(lu.reponse->header("content-range"), c.content_range) << c.range;
    EXPECT_TRUE(lu.corps == c.corps) << c.range;
  }

  Lu tete = echanger(net::head_request(url("maj/jeu.zip")));
  EXPECT_EQ(tete.statut, 200);
  EXPECT_EQ(tete.reponse->header("Content-Length"), "307200");
  EXPECT_TRUE(tete.corps.empty());

  EXPECT_EQ(obtenir("maj/version.json").corps, R"({"version":"1.0.0"})");
}

TEST_F(ServicesLocaux, RefusesPathsOutsideTheUpdateFolder) {
  // Wine makes no symbolic links: there "maj/lien.txt" is simply absent.
  std::error_code sans_lien;
  std::filesystem::create_symlink(dossier / "dehors.txt", dossier / "maj/lien.txt", sans_lien);
  for (std::string chemin : {"maj/../dehors.txt", "maj/%2e%2e/dehors.txt", "maj/lien.txt", "maj/", "maj/absent.zip",
                             "maj//etc/passwd", "maj/.%2f..%2fdehors.txt"}) {
    auto requete = net::get_request(serveur->base() + "/" + chemin);
    Lu lu = echanger(requete);
    EXPECT_EQ(lu.statut, 404) << chemin;
    EXPECT_EQ(lu.corps.find("secret"), std::string::npos) << chemin;
  }
}

TEST_F(ServicesLocaux, SignInAnswersEachAccountKind) {
  struct Cas {
    std::string pseudo, mot, langue;
    int statut;
    std::optional<net::AccountState> etat;
    std::string erreur;
  } cas[] = {
      {"attente", "demo-velmora", "fr", 403, net::AccountState::waiting_list, "Votre compte est en liste d'attente."},
      {"refuse", "demo-velmora", "en", 403, net::AccountState::refused, "This account was not accepted."},
      {"demo", "mauvais-mot", "fr", 401, std::nullopt, "Pseudo ou mot de passe incorrect."},
      {"demo", "mauvais-mot", "en", 401, std::nullopt, "Incorrect username or password."},
      {"inconnu", "demo-velmora", "en", 401, std::nullopt, "Incorrect username or password."},
      {"demo", "demo-velmora ", "fr", 401, std::nullopt, "Pseudo ou mot de passe incorrect."},
  };
  for (const auto& c : cas) {
    Lu lu = connexion(c.pseudo, c.mot, c.langue);
    EXPECT_EQ(lu.statut, c.statut) << c.pseudo;
    EXPECT_EQ(net::account_state_from_answer(lu.statut, lu.corps), c.etat) << c.pseudo;
    auto corps = net::read_server_error(lu.corps);
    EXPECT_TRUE(corps) << lu.corps;
    if (!corps) continue;
    EXPECT_EQ(corps->erreur, c.erreur);
  }

  // A body that is not a sign-in request.
  auto requete = net::post_json_request(url("api/comptes/connexion"), R"({"pseudo":"demo"})");
  Lu mal_forme = echanger(requete);
  EXPECT_EQ(mal_forme.statut, 400);
  EXPECT_TRUE(net::read_server_error(mal_forme.corps));

  // The service answers with its own spelling of the username.
  Lu accepte = connexion("DeMo", std::string(services_locaux::demo_password));
  ASSERT_EQ(accepte.statut, 200);
  commun::Json session = json_de(accepte.corps);
  EXPECT_EQ(session["pseudo"], "demo");
  ASSERT_TRUE(session["jeton"].is_string());
  EXPECT_EQ(session["jeton"].get<std::string>().size(), 64u);
  std::string expiration = session["expiration"].get<std::string>();
  ASSERT_EQ(expiration.size(), 20u) << expiration;
  EXPECT_EQ(expiration[10], 'T');
  EXPECT_EQ(expiration.back(), 'Z');
  EXPECT_NE(json_de(connexion("demo", "demo-velmora").corps)["jeton"], session["jeton"]);
}

TEST_F(ServicesLocaux, InventoryChecksTheTokenAndTheAccountState) {
  write_file(dossier / "comptes.json",
             R"({"comptes":[{"pseudo":"lea","motDePasse":"mot-de-passe-1"},{"pseudo":"zoe","motDePasse":"mot-de-passe-2"}]})");
  std::string jeton_lea = json_de(connexion("lea", "mot-de-passe-1").corps)["jeton"];
  std::string jeton_zoe = json_de(connexion("zoe", "mot-de-passe-2").corps)["jeton"];
  EXPECT_EQ(connexion("demo", "demo-velmora").statut, 401);  // the demo accounts give way to the file

  EXPECT_EQ(inventaire(jeton_lea).statut, 200);
  Lu sans_jeton = inventaire(std::nullopt);
  EXPECT_EQ(sans_jeton.statut, 401);
  Lu inconnu = inventaire(std::string(64, 'a'), "en");
  EXPECT_EQ(inconnu.statut, 401);
  EXPECT_EQ(net::read_server_error(inconnu.corps)->erreur, "Session expired: please sign in again.");

  // Accounts refused or put back on the waiting list after their sign-in.
  write_file(dossier / "comptes.json",
             R"({"comptes":[{"pseudo":"lea","motDePasse":"x","etat":"refuse"},{"pseudo":"zoe","motDePasse":"x","etat":"attente"}]})");
  Lu refuse = inventaire(jeton_lea);
  EXPECT_EQ(refuse.statut, 403);
  EXPECT_EQ(net::account_state_from_answer(refuse.statut, refuse.corps), net::AccountState::refused);
  Lu attente = inventaire(jeton_zoe);
  EXPECT_EQ(net::account_state_from_answer(attente.statut, attente.corps), net::AccountState::waiting_list);

  // Tokens issued already expired.
  write_file(dossier / "comptes.json", R"({"dureeJetonSecondes":0,"comptes":[{"pseudo":"lea","motDePasse":"p"}]})");
  Lu session = connexion("lea", "p");
  ASSERT_EQ(session.statut, 200);
  EXPECT_EQ(inventaire(json_de(session.corps)["jeton"].get<std::string>()).statut, 401);

  write_file(dossier / "comptes.json", "{ pas du JSON");
  Lu casse = connexion("lea", "p");
  EXPECT_EQ(casse.statut, 500);
  EXPECT_TRUE(net::read_server_error(casse.corps));
}

TEST_F(ServicesLocaux, StatusDocumentFollowsTheFile) {
  Lu absent = obtenir("api/etat");
  EXPECT_EQ(absent.statut, 200);
  EXPECT_TRUE(json_de(absent.corps)["maintenance"].is_null());

  write_file(dossier / "etat.json",
             R"({"maintenance":{"message":{"fr":"Mise à jour","en":"Update"},"enCours":true},"communaute":null})");
  auto en_anglais = obtenir("api/etat", {{"Accept-Language", "en"}});
  EXPECT_EQ(json_de(en_anglais.corps)["maintenance"]["message"], "Update");
  EXPECT_EQ(json_de(obtenir("api/etat", {{"Accept-Language", "fr"}}).corps)["maintenance"]["message"], "Mise à jour");

  // Any other content goes out unchanged, even one the launcher refuses.
  write_file(dossier / "etat.json", R"({"maintenance":{"secondesAvantDebut":1.5}})");
  EXPECT_EQ(obtenir("api/etat").corps, R"({"maintenance":{"secondesAvantDebut":1.5}})");
  EXPECT_EQ(serveur->request_count("/api/etat"), 4u);
  EXPECT_EQ(serveur->request_count("/api/compte/inventaire"), 0u);
}

TEST_F(ServicesLocaux, ForcedStatusForTheNextRequestsOnly) {
  scenario(R"({"regles":[{"chemin":"/api/comptes/","fois":2,"statut":500,"corps":"{\"erreur\":\"x\"}"}]})");
  for (int i = 0; i < 2; ++i) {
    Lu lu = connexion("demo", "demo-velmora");
    EXPECT_EQ(lu.statut, 500);
    EXPECT_EQ(lu.corps, R"({"erreur":"x"})");
  }
  EXPECT_EQ(connexion("demo", "demo-velmora").statut, 200);

  // The same answer is a failure for a request that keeps the default rule.
  scenario(R"({"regles":[{"chemin":"/api/etat","statut":503}]})");
  net::HttpClient client = net::make_service_client();
  auto refuse = client.send(net::get_request(url("api/etat")));
  ASSERT_FALSE(refuse);
  EXPECT_EQ(refuse.error().status, 503);
  EXPECT_EQ(refuse.error().text, "réponse HTTP 503");
}

TEST_F(ServicesLocaux, MethodAndPrefixSelectTheRule) {
  scenario(R"({"regles":[{"chemin":"/maj/jeu","methode":"head","statut":404},{"chemin":"/maj/","statut":410}]})");
  EXPECT_EQ(echanger(net::head_request(url("maj/jeu.zip"))).statut, 404);
  EXPECT_EQ(obtenir("maj/jeu.zip").statut, 410);
  EXPECT_EQ(obtenir("api/etat").statut, 200);
  scenario(R"({"regles":[]})");
  EXPECT_EQ(obtenir("maj/jeu.zip").statut, 200);
}

TEST_F(ServicesLocaux, CutOnceThenLetTheRetrySucceed) {
  scenario(R"({"regles":[{"chemin":"/maj/jeu.zip","fois":1,"couperApresOctets":100000}]})");
  Lu coupe = obtenir("maj/jeu.zip");
  EXPECT_EQ(coupe.statut, 200);
  ASSERT_TRUE(coupe.erreur_lecture);

  // The resumed request gets the rest.
  net::HttpClient client(net::service_profile());
  auto requete = net::get_request(url("maj/jeu.zip"));
  requete.headers.emplace_back("Range", "bytes=100000-");
  auto reponse = client.send(requete);
  ASSERT_TRUE(reponse) << reponse.error().text;
  EXPECT_EQ(reponse->status(), 206);
  auto reste = reponse->read_bytes(1 << 20);
  ASSERT_TRUE(reste);
  EXPECT_EQ(std::string(reste->begin(), reste->end()), fichier.substr(100000));
  EXPECT_EQ(serveur->request_count("/maj/jeu.zip"), 2u);
}

TEST_F(ServicesLocaux, CutDeliversExactlyTheFirstBytes) {
  scenario(R"({"regles":[{"chemin":"/maj/","couperApresOctets":70000}]})");
  net::HttpClient client(net::service_profile());
  auto reponse = client.send(net::get_request(url("maj/jeu.zip")));
  ASSERT_TRUE(reponse);
  std::string recu;
  std::vector<char> morceau(64 * 1024);
  std::optional<std::string> erreur;
  while (true) {
    auto n = reponse->read(morceau);
    if (!n) {
      erreur = n.error();
      break;
    }
    if (*n == 0) break;
    recu.append(morceau.data(), *n);
  }
  ASSERT_TRUE(erreur) << "un corps coupé doit être une erreur de transfert";
  EXPECT_EQ(recu, fichier.substr(0, 70000));
}

TEST_F(ServicesLocaux, StallAfterSomeBytesIsGivenUpByTheReadLimit) {
  scenario(R"({"regles":[{"chemin":"/maj/","bloquerApresOctets":5000}]})");
  net::ClientProfile court = net::service_profile();
  court.read_timeout = 300ms;
  net::HttpClient client(court);
  auto reponse = client.send(net::get_request(url("maj/jeu.zip")));
  ASSERT_TRUE(reponse) << reponse.error().text;
  auto corps = reponse->read_bytes(1 << 20);
  ASSERT_FALSE(corps);
  EXPECT_EQ(corps.error().kind, net::Answer::ReadFailure::transfer);
  EXPECT_NE(corps.error().text.find("aucune donnée"), std::string::npos) << corps.error().text;

  // A stall that ends lets the whole body through.
  scenario(R"({"regles":[{"chemin":"/maj/","bloquerApresOctets":5000,"bloquerMs":50}]})");
  EXPECT_EQ(obtenir("maj/jeu.zip").corps, fichier);
}

TEST_F(ServicesLocaux, DelayBeforeHeadersMeetsTheHeadersLimit) {
  scenario(R"({"regles":[{"chemin":"/api/etat","delaiMs":5000}]})");
  net::ClientProfile court = net::service_profile();
  court.headers_timeout = 200ms;
  net::HttpClient client(court);
  auto reponse = client.send(net::get_request(url("api/etat")));
  ASSERT_FALSE(reponse);
  EXPECT_FALSE(reponse.error().status);

  scenario(R"({"regles":[{"chemin":"/api/etat","delaiMs":20}]})");
  EXPECT_EQ(obtenir("api/etat").statut, 200);
}

TEST_F(ServicesLocaux, RangeMisbehaviours) {
  const std::vector<std::pair<std::string, std::string>> plage = {{"Range", "bytes=1000-"}};
  scenario(R"({"regles":[{"chemin":"/maj/","fois":1,"ignorerRange":true},
                         {"chemin":"/maj/","fois":1,"contentRangeFaux":true},
                         {"chemin":"/maj/","fois":1,"forcer416":true}]})");
  Lu ignore = obtenir("maj/jeu.zip", plage);
  EXPECT_EQ(ignore.statut, 200);
  EXPECT_FALSE(ignore.reponse->header("content-range"));
  EXPECT_EQ(ignore.corps, fichier);

  Lu faux = obtenir("maj/jeu.zip", plage);
  EXPECT_EQ(faux.statut, 206);
  EXPECT_EQ(faux.reponse->header("content-range"), "bytes 1001-307199/307200");
  EXPECT_EQ(faux.corps, fichier.substr(1000));

  Lu refus = obtenir("maj/jeu.zip", plage);
  EXPECT_EQ(refus.statut, 416);
  EXPECT_EQ(refus.reponse->header("content-range"), "bytes */307200");

  EXPECT_EQ(obtenir("maj/jeu.zip", plage).statut, 206);
}

TEST_F(ServicesLocaux, SlowRateStillDeliversTheWholeBody) {
  write_file(dossier / "maj/petit.bin", fichier.substr(0, 3000));
  scenario(R"({"regles":[{"chemin":"/maj/petit.bin","octetsParSeconde":20000}]})");
  Lu lent = obtenir("maj/petit.bin");
  EXPECT_EQ(lent.statut, 200);
  EXPECT_EQ(lent.corps, fichier.substr(0, 3000));
}

TEST_F(ServicesLocaux, AdminRouteReplacesTheScenario) {
  net::HttpClient client(net::service_profile());
  auto mauvais = net::post_json_request(url("admin/scenario"), R"({"regles":[{"chemin":"/","inconnue":1}]})");
  mauvais.every_status_is_answer = true;
  auto refuse = client.send(mauvais);
  ASSERT_TRUE(refuse);
  EXPECT_EQ(refuse->status(), 400);

  auto bon = net::post_json_request(url("admin/scenario"), R"({"regles":[{"chemin":"/api/etat","statut":502}]})");
  auto accepte = client.send(bon);
  ASSERT_TRUE(accepte) << accepte.error().text;
  EXPECT_EQ(accepte->status(), 204);
  EXPECT_EQ(obtenir("api/etat").statut, 502);
}

TEST(ServicesLocauxDemarrage, RefusesWhatItCannotServe) {
  TempFolder dossier;
  EXPECT_FALSE(Server::start({.folder = dossier / "absent"}));
  write_file(dossier / "scenario.json", R"({"regles":[{"statut":500}]})");
  auto sans_chemin = Server::start({.folder = dossier.path(), .scenario = dossier / "scenario.json"});
  ASSERT_FALSE(sans_chemin);
  EXPECT_NE(sans_chemin.error().find("chemin"), std::string::npos) << sans_chemin.error();

  write_file(dossier / "scenario.json", R"({"regles":[{"chemin":"/api/etat","statut":418}]})");
  auto avec = Server::start({.folder = dossier.path(), .scenario = dossier / "scenario.json"});
  ASSERT_TRUE(avec) << avec.error();
  net::HttpClient client(net::service_profile());
  auto reponse = client.send(net::get_request((*avec)->base() + "/api/etat"));
  ASSERT_FALSE(reponse);
  EXPECT_EQ(reponse.error().status, 418);

  // The port in use cannot be taken a second time.
  EXPECT_FALSE(Server::start({.folder = dossier.path(), .port = (*avec)->port()}));
}
