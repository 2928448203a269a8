/*
 * Turns UpdateError values into player texts and log details. update_error_pair holds one
 * French/English pair per kind. game_update_error_pair and self_update_error_pair replace some
 * kinds for their own task and fall back on it for the rest. file_error_to_update_error and
 * http_error_to_update_error build UpdateErrors from system and HTTP failures. present_failure
 * logs a detail and picks the texts the window shows for each FailingTask.
 */
#include "maj/erreurs.hpp"

#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

using commun::BilingualText;
using commun::fill;

namespace {

constexpr std::uint64_t mebibyte = 1048576;

// Rounds up: 0 gives 0, 1 byte gives 1, and 1048577 bytes give 2.
std::uint64_t mebibytes_rounded_up(std::uint64_t bytes) { return bytes / mebibyte + (bytes % mebibyte != 0 ? 1 : 0); }

}  // namespace

// Each kind has its own pair; a value outside the enum gets an empty pair.
BilingualText update_error_pair(const UpdateError& error) {
  switch (error.kind) {
    case UpdateErrorKind::connection:
      return {"Connexion au serveur impossible ou interrompue. Vérifiez votre connexion internet, puis cliquez sur "
              "Réessayer : le téléchargement reprendra où il s'est arrêté.",
              "Could not reach the server, or the connection was interrupted. Check your internet connection, then "
              "click Retry: the download will resume where it stopped."};
    case UpdateErrorKind::unexpected_answer:
      return {"Le serveur de mises à jour a répondu de façon inattendue. Réessayez dans quelques minutes ; si cela "
              "continue, prévenez l'organisateur de la partie.",
              "The update server gave an unexpected answer. Try again in a few minutes; if it keeps happening, let "
              "the game organiser know."};
    case UpdateErrorKind::damaged_file:
      return {"Le fichier téléchargé est abîmé. Cliquez sur Réessayer pour le télécharger à nouveau.",
              "The downloaded file is damaged. Click Retry to download it again."};
    case UpdateErrorKind::locked_file:
      return {"Un fichier est bloqué, peut-être par votre antivirus. Réessayez dans un instant.",
              "A file is locked, perhaps by your antivirus. Please try again in a moment."};
    case UpdateErrorKind::disk_full:
      return {"Le disque est plein. Libérez de la place, puis cliquez sur Réessayer.",
              "The disk is full. Free up some space, then click Retry."};
    // `needed` and `free` are stored in bytes and shown here in MiB, both rounded up.
    case UpdateErrorKind::not_enough_space:
      return commun::fill_pair(
          "Pas assez de place sur le disque : il faut {} Mo libres, il en reste {}. Libérez de la place, puis "
          "cliquez sur Réessayer.",
          "Not enough disk space: {} MB must be free, {} MB are left. Free up some space, then click Retry.",
          mebibytes_rounded_up(error.needed), mebibytes_rounded_up(error.free));
    case UpdateErrorKind::invalid_update:
      return {"La mise à jour publiée est invalide. Prévenez l'organisateur de la partie.",
              "The published update is invalid. Let the game organiser know."};
    case UpdateErrorKind::cannot_write:
      return {"Impossible d'écrire dans le dossier du jeu. Vérifiez qu'il reste de la place sur le disque, puis "
              "cliquez sur Réessayer.",
              "Cannot write to the game folder. Check that there is space left on the disk, then click Retry."};
    case UpdateErrorKind::paused:
      return {"Téléchargement annulé. Il reprendra où il s'est arrêté.",
              "Download cancelled. It will resume where it stopped."};
    case UpdateErrorKind::not_authenticated:
      return {"La nouvelle version du launcher n'est pas authentifiée : elle a été refusée. Prévenez l'organisateur "
              "de la partie.",
              "The new launcher version is not authenticated: it was rejected. Let the game organiser know."};
    case UpdateErrorKind::link_refused:
      return {"Le dossier du jeu contient un lien vers un autre emplacement (lien symbolique ou jonction) là où le "
              "launcher écrit : par sécurité, il ne passe pas par ce lien. Supprimez-le du dossier du jeu, puis "
              "cliquez sur Réessayer.",
              "The game folder contains a link to another place (a symbolic link or junction) where the launcher "
              "writes: for safety, it does not go through that link. Remove it from the game folder, then click "
              "Retry."};
    case UpdateErrorKind::version_withdrawn:
      return {"La version installée n'est plus proposée par le serveur : seule la version actuelle peut être "
              "réparée. Cliquez sur « Rechercher les mises à jour » pour l'installer.",
              "The installed version is no longer offered by the server: only the current version can be repaired. "
              "Click \"Check for updates\" to install it."};
    case UpdateErrorKind::path_too_long:
      return {"Le chemin du dossier du jeu est trop long : certains fichiers du jeu dépasseraient la longueur de "
              "chemin que Windows accepte. Choisissez un dossier au chemin plus court, par exemple C:\\Jeux\\Velmora, "
              "ou activez les chemins longs de Windows.",
              "The game folder's path is too long: some of the game's files would go past the path length Windows "
              "accepts. Choose a folder with a shorter path, for example C:\\Games\\Velmora, or turn on Windows "
              "long paths."};
  }
  return {};
}

// Only not_authenticated differs, because the general text speaks of the launcher; every other
// kind keeps the general text.
BilingualText game_update_error_pair(const UpdateError& error) {
  if (error.kind == UpdateErrorKind::not_authenticated) {
    return {"La version du jeu proposée n'est pas authentifiée ou est plus ancienne que celle installée : elle a "
            "été refusée. Prévenez l'organisateur de la partie.",
            "The game version on offer is not authenticated, or is older than the installed one: it was rejected. "
            "Let the game organiser know."};
  }
  return update_error_pair(error);
}

// not_authenticated keeps the general launcher text. disk_full and not_enough_space share one text
// without numbers. Every other kind, including connection and unexpected_answer, falls to the
// default connection text.
BilingualText self_update_error_pair(const UpdateError& error) {
  switch (error.kind) {
    case UpdateErrorKind::not_authenticated:
      return update_error_pair(error);
    case UpdateErrorKind::damaged_file:
      return {"Le launcher téléchargé est abîmé ; l'ancienne version reste en place. Réessayez avec « Mettre à jour "
              "le launcher » ; si cela continue, prévenez l'organisateur de la partie.",
              "The downloaded launcher is damaged; the previous version stays in place. Try again with \"Update the "
              "launcher\"; if it keeps happening, let the game organiser know."};
    case UpdateErrorKind::locked_file:
      return {"Le launcher n'a pas pu se mettre à jour : un fichier est bloqué, peut-être par votre antivirus. "
              "L'ancienne version reste en place ; réessayez dans un instant.",
              "The launcher could not update itself: a file is locked, perhaps by your antivirus. The previous "
              "version stays in place; please try again in a moment."};
    case UpdateErrorKind::disk_full:
    case UpdateErrorKind::not_enough_space:
      return {"Le launcher n'a pas pu se mettre à jour : le disque est plein. L'ancienne version reste en place ; "
              "libérez de la place, puis réessayez.",
              "The launcher could not update itself: the disk is full. The previous version stays in place; free "
              "up some space, then try again."};
    case UpdateErrorKind::cannot_write:
      return {"Le launcher n'a pas pu se mettre à jour : impossible d'écrire dans son dossier. L'ancienne version "
              "reste en place ; vérifiez qu'il reste de la place sur le disque, puis réessayez.",
              "The launcher could not update itself: cannot write to its folder. The previous version stays in "
              "place; check that there is space left on the disk, then try again."};
    default:
      return {"Le launcher n'a pas pu se mettre à jour ; l'ancienne version reste en place. Vérifiez votre "
              "connexion, puis réessayez.",
              "The launcher could not update itself; the previous version stays in place. Check your connection, "
              "then try again."};
  }
}

// {0} appears twice in each text: the executable's name is both the missing file and the name to
// rename either file to.
BilingualText self_update_stranded_pair(std::string_view executable_name, std::string_view old_name,
                                        std::string_view new_name) {
  return commun::fill_pair(
      "Le launcher n'a pas pu se mettre à jour ni remettre l'ancienne version à sa place : « {0} » manque dans son "
      "dossier. L'ancienne version y est sous le nom « {1} », la nouvelle sous « {2} » : renommez l'une des deux en "
      "« {0} » pour relancer le launcher.",
      "The launcher could not update itself nor put the previous version back: \"{0}\" is missing from its folder. "
      "The previous version is there as \"{1}\", the new one as \"{2}\": rename either to \"{0}\" to start the "
      "launcher again.",
      executable_name, old_name, new_name);
}

// Resolves the pair to the current language through commun::pick.
std::string update_error_texts(const UpdateError& error) { return commun::pick(update_error_pair(error)); }

// A pause has a fixed log text instead of its own detail.
std::string update_error_detail(const UpdateError& error) {
  if (error.kind == UpdateErrorKind::paused) return "téléchargement annulé par le joueur";
  return error.detail;
}

// A link refusal is tested first, so it wins over the classification. Transient errors become
// locked_file, disk_full stays disk_full, and everything else is cannot_write. The detail reads
// "what : system message".
UpdateError file_error_to_update_error(std::string_view what, const std::error_code& error) {
  if (plateforme::is_link_refusal(error)) {
    return UpdateError{UpdateErrorKind::link_refused, fill("{} : lien ou jonction vers un autre emplacement, refusé", what)};
  }
  UpdateErrorKind kind = UpdateErrorKind::cannot_write;
  switch (plateforme::classify_file_error(error)) {
    case plateforme::FileErrorKind::transient:
      kind = UpdateErrorKind::locked_file;
      break;
    case plateforme::FileErrorKind::disk_full:
      kind = UpdateErrorKind::disk_full;
      break;
    default:
      break;
  }
  return UpdateError{kind, fill("{} : {}", what, error.message())};
}

// A status means the server answered, so it is unexpected_answer with the code, for example
// "address : réponse HTTP 503". Without a status it is connection, with the client's text.
UpdateError http_error_to_update_error(std::string_view address, std::optional<int> status, std::string_view text) {
  if (status) return UpdateError{UpdateErrorKind::unexpected_answer, fill("{} : réponse HTTP {}", address, *status)};
  return UpdateError{UpdateErrorKind::connection, fill("{} : {}", address, text)};
}

FailureTexts present_failure(FailingTask task, const UpdateError& error) {
  // Computed once; it serves both the log line and the third returned text.
  const std::string detail = update_error_detail(error);
  const bool connection = error.kind == UpdateErrorKind::connection;
  switch (task) {
    case FailingTask::update_check: {
      journal::log_line(fill("recherche de mises à jour : {}", detail));
      // A connection failure gets its own title and a short explanation. Other kinds take the game
      // texts under a general title.
      if (connection) {
        return {commun::pick("Serveur injoignable", "Server unreachable"),
                commun::pick("Vérifiez votre connexion, puis cliquez sur Réessayer.",
                             "Check your connection, then click Retry."),
                detail};
      }
      return {commun::pick("Recherche de mises à jour impossible", "Cannot check for updates"),
              commun::pick(game_update_error_pair(error)), detail};
    }
    case FailingTask::installation: {
      // A pause is the player's choice, not a failure: nothing to log.
      if (error.kind != UpdateErrorKind::paused) journal::log_line(fill("échec de la mise à jour : {}", detail));
      // Only the title depends on the connection; the explanation is always the game text.
      const std::string title = connection ? commun::pick("Serveur injoignable", "Server unreachable")
                                           : commun::pick("Échec de la mise à jour", "Update failed");
      return {title, commun::pick(game_update_error_pair(error)), detail};
    }
    case FailingTask::move: {
      journal::log_line(fill("déplacement impossible : {}", detail));
      const BilingualText texts = game_update_error_pair(error);
      // The opening sentence is added in both languages before one is picked, so each language's
      // text stays whole.
      const BilingualText explanation{
          fill("Le jeu n'a pas pu être déplacé ; il reste dans son dossier actuel. {}", texts.fr),
          fill("The game could not be moved; it stays in its current folder. {}", texts.en)};
      // Empty title: the move shows a single text, which is held in the explanation.
      return {"", commun::pick(explanation), detail};
    }
    case FailingTask::self_update: {
      journal::log_line(fill("mise à jour du launcher : {}", detail));
      // Empty title as for the move; the text comes from self_update_error_pair.
      return {"", commun::pick(self_update_error_pair(error)), detail};
    }
  }
  // Reached only for a task outside the enum: three empty texts.
  return {};
}

}  // namespace maj
