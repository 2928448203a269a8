// Probe run inside a private D-Bus session by the credential store tests.
// Mode "aller-retour": an unlocked keyring; "sans-service": no Secret Service
// reachable; "verrouille": a keyring that only answers with a dialog.
// Exit code 0 when every check held; each failed check is printed.
#include <libsecret/secret.h>

#include <cstdio>
#include <string>

#include "compte/etat_connexion.hpp"
#include "plateforme/plateforme.hpp"

namespace {

int failures = 0;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "ÉCHEC : %s\n", what);
    ++failures;
  }
}

plateforme::Bytes bytes(const std::string& s) { return plateforme::Bytes(s.begin(), s.end()); }

// Items of the target as the Secret Service lists them (locked ones included).
int items_of(const char* target) {
  GError* error = nullptr;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("cible"), const_cast<char*>(target));
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) {
    g_error_free(error);
    return -1;
  }
  int n = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return n;
}

void round_trip() {
  const std::string target = "Velmora/session";
  auto nothing = plateforme::read_credential(target);
  check(nothing && !*nothing, "un trousseau neuf ne contient rien");

  // Bytes beyond ASCII and a NUL survive the trip.
  const std::string secret = std::string("{\"jeton\":\"é\0x\"}", 17);
  check(plateforme::write_credential(target, {"demo", bytes(secret)}).has_value(), "écriture");
  auto read = plateforme::read_credential(target);
  check(read && *read && (*read)->user == "demo" && (*read)->secret == bytes(secret), "relecture identique");

  // A second player replaces the record: still one item for the target.
  check(plateforme::write_credential(target, {"autre", bytes("deux")}).has_value(), "seconde écriture");
  read = plateforme::read_credential(target);
  check(read && *read && (*read)->user == "autre" && (*read)->secret == bytes("deux"), "remplacement");
  check(items_of(target.c_str()) == 1, "un seul enregistrement par cible");
  check(plateforme::read_credential("Velmora/autre").value_or(std::nullopt) == std::nullopt, "cible distincte");

  check(plateforme::delete_credential(target).has_value(), "suppression");
  read = plateforme::read_credential(target);
  check(read && !*read, "plus rien après la suppression");
  check(items_of(target.c_str()) == 0, "aucun enregistrement restant");

  // The session store of the launcher over the real keyring.
  compte::SystemCredentialStore store;
  compte::Session session{"Éloïse_99", "jeton-réel", "2099-01-01T00:00:00Z"};
  check(compte::store_session(store, session).has_value(), "store_session");
  auto loaded = compte::load_stored_session(store);
  check(loaded.session == session, "load_stored_session relit la session");
  compte::forget_stored_session(store);
  check(!compte::load_stored_session(store).session, "forget_stored_session efface");
}

// A keyring is there but has no unlocked collection: it answers a search,
// and a write shows the password dialog, which nobody answers; the store
// gives up at its deadline.
void locked() {
  check(items_of("Velmora/session") == 0, "un trousseau répond (service présent, rien d'enregistré)");
  auto written = plateforme::write_credential("Velmora/session", {"demo", bytes("x")});
  check(!written.has_value(), "trousseau verrouillé : l'écriture échoue");
  if (!written) std::printf("erreur d'écriture : %s\n", written.error().c_str());
  check(!written && written.error() == "le trousseau n'a pas répondu à temps",
        "trousseau verrouillé : l'écriture attend le dialogue puis abandonne");
  auto read = plateforme::read_credential("Velmora/session");
  check(read && !*read, "trousseau verrouillé : la lecture ne trouve rien");
}

void without_service() {
  auto written = plateforme::write_credential("Velmora/session", {"demo", bytes("x")});
  check(!written.has_value(), "sans service, l'écriture échoue");
  if (!written) std::printf("erreur d'écriture : %s\n", written.error().c_str());
  auto read = plateforme::read_credential("Velmora/session");
  check(read && !*read, "sans service, la lecture ne trouve rien");
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "aller-retour") {
    round_trip();
  } else if (mode == "sans-service") {
    check(items_of("Velmora/session") < 0, "aucun trousseau ne répond");
    without_service();
  } else if (mode == "verrouille") {
    locked();
  } else {
    std::fprintf(stderr, "mode inconnu\n");
    return 2;
  }
  std::printf("%s : %d échec(s)\n", mode.c_str(), failures);
  return failures == 0 ? 0 : 1;
}
