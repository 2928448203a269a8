// The stand-in game. It does what the launcher relies on the real game for:
// it holds the game lock while it runs, consumes the session handoff file
// (or, like games before 0.4.0, takes the token from the command line), and
// proves the session by calling the account service with the token. It
// reports on stdout and in jeu-demo.log next to itself, then waits until it
// is asked to close (fermeture.hpp), or ends at once with
// --quitter-apres-verification or when VMR_JEU_DEMO_QUITTER=1 is in its
// environment (tests that start it through the launcher, which chooses the
// arguments). The same source builds the Linux and the Windows stand-in.
//
//   Velmora.exe -remise <name>.remise | -jeton <token>  -serveur <ws address>  -langue fr|en
//               [--dossier-donnees <folder>] [--quitter-apres-verification]
//   Velmora.exe --fermer     (Windows: asks the running stand-in game to close)
//
// The handoff folder is found like the launcher finds its data folder:
// --dossier-donnees, else VMR_DOSSIER_DONNEES (which the launcher sets for
// the game), else the per-user default.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "compte/lancement.hpp"
#include "compte/remise.hpp"
#include "config/config.hpp"
#include "fermeture.hpp"
#include "journal/journal.hpp"
#include "net/net.hpp"
#include "plateforme/plateforme.hpp"

namespace {

namespace fs = std::filesystem;
using commun::fill;

struct Options {
  std::optional<std::string> handoff;
  std::optional<std::string> token;
  std::optional<std::string> server;
  std::string language = "fr";
  bool quit_after_check = false;
};

Options read_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "-remise" && has_value) {
      o.handoff = args[++i];
    } else if (a == "-jeton" && has_value) {
      o.token = args[++i];
    } else if (a == "-serveur" && has_value) {
      o.server = args[++i];
    } else if (a == "-langue" && has_value) {
      o.language = args[++i];
    } else if (a == "--quitter-apres-verification") {
      o.quit_after_check = true;
    }
  }
  return o;
}

// One line for the player (stdout, in the game's language) and the log (French).
void report(const commun::BilingualText& text) {
  std::printf("%s\n", commun::pick(text).c_str());
  std::fflush(stdout);
  journal::log_line(text.fr);
}

// The token from the handoff file, which is deleted once read.
std::optional<std::string> token_from_handoff(const std::string& name, const std::vector<std::string>& args) {
  // The name comes from the command line: only a bare handoff name is taken,
  // never a path.
  if (!compte::is_handoff_file_name(name)) {
    report({"remise refusée : nom de fichier invalide", "handoff refused: invalid file name"});
    return std::nullopt;
  }
  const fs::path path = compte::handoff_folder(config::resolve_data_folder(args)) / name;
  journal::log_line(fill("remise : {}", plateforme::path_to_utf8(path)));
  auto record = compte::open_handoff_file(path);
  std::error_code error;
  const bool removed = fs::remove(path, error);
  if (!record) {
    report(commun::fill_pair("remise illisible : {}", "unreadable handoff: {}", record.error()));
    return std::nullopt;
  }
  report(removed ? commun::BilingualText{"remise lue et supprimée", "handoff read and deleted"}
                 : commun::BilingualText{"remise lue, suppression impossible", "handoff read, could not delete it"});
  if (record->version != compte::handoff_format_version) {
    report(commun::fill_pair("remise refusée : format {}", "handoff refused: format {}", record->version));
    return std::nullopt;
  }
  if (record->expiration < compte::unix_now()) {
    report({"remise refusée : expirée", "handoff refused: expired"});
    return std::nullopt;
  }
  if (record->jeton.empty()) {
    report({"remise refusée : jeton vide", "handoff refused: empty token"});
    return std::nullopt;
  }
  return record->jeton;
}

// Asks the account service about the token, as the game does at its start.
bool token_accepted(const std::string& game_address, const std::string& token, const std::string& language) {
  std::string base = config::service_base_address(commun::trim(game_address));
  if (auto refusal = config::check_address(base)) {
    report(commun::fill_pair("serveur refusé : {}", "server refused: {}", *refusal));
    return false;
  }
  net::HttpClient client = net::make_service_client();
  net::Request request = net::get_request(net::join_address(base, "api/compte/inventaire"));
  request.headers.emplace_back("Authorization", "Bearer " + token);
  net::add_accept_language(request, language == "en" ? "en" : "fr");
  request.every_status_is_answer = true;
  auto answer = client.send(request);
  if (!answer) {
    report(commun::fill_pair("service des comptes injoignable : {}", "account service unreachable: {}",
                             answer.error().text));
    return false;
  }
  const int status = answer->status();
  if (status < 200 || status > 299) {
    report(commun::fill_pair("jeton refusé par le service (HTTP {})", "token refused by the service (HTTP {})",
                             status));
    return false;
  }
  report(commun::fill_pair("jeton accepté par le service (HTTP {})", "token accepted by the service (HTTP {})",
                           status));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = plateforme::command_line_arguments(argc, argv);
  if (args.size() == 2 && args[1] == "--fermer") return jeu_demo::send_close_request() ? 0 : 1;
  jeu_demo::prepare_close_requests();

  Options options = read_options(args);
  if (plateforme::environment_variable("VMR_JEU_DEMO_QUITTER") == "1") options.quit_after_check = true;
  commun::set_language(options.language == "en" ? commun::Langue::en : commun::Langue::fr);
  if (auto exe = plateforme::executable_path()) journal::set_log_path(exe->parent_path() / "jeu-demo.log");

  if (!plateforme::try_take_game_lock()) {
    report({"le jeu est déjà ouvert", "the game is already open"});
    return 3;
  }
  report({"jeu de démonstration démarré", "demo game started"});
  // What the launcher chose, for the tests that check it (no token here).
  std::error_code cwd_error;
  const fs::path cwd = fs::current_path(cwd_error);
  journal::log_line(fill("dossier de travail : {}", cwd_error ? std::string("?") : plateforme::path_to_utf8(cwd)));
  journal::log_line(fill("langue : {}", options.language));

  std::optional<std::string> token;
  if (options.handoff) {
    token = token_from_handoff(*options.handoff, args);
  } else if (options.token) {
    report({"jeton reçu en ligne de commande (jeu ancien)", "token received on the command line (older game)"});
    token = options.token;
  } else {
    report({"aucune session transmise", "no session handed over"});
  }

  bool accepted = false;
  if (token && options.server) {
    accepted = token_accepted(*options.server, *token, options.language);
  } else if (token) {
    report({"aucun serveur indiqué (-serveur)", "no server given (-serveur)"});
  }
  report(accepted ? commun::BilingualText{"vérification réussie", "check passed"}
                  : commun::BilingualText{"vérification échouée", "check failed"});

  if (!options.quit_after_check) {
    jeu_demo::wait_for_close_request();
    report({"jeu fermé", "game closed"});
  }
  return accepted ? 0 : 1;
}
