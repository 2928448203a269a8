/*
 * Checks how update failures become texts for the player. update_error_pair gives a French and an
 * English text for each UpdateErrorKind, and update_error_texts picks one of them by the current
 * language. File errors and HTTP errors map to a kind plus a French detail. present_failure builds
 * a title, an explanation and a detail for each failing task, and writes a French line to the
 * journal. Tests that switch the language hold a LanguageGuard. Journal output is read by noting
 * log_size before a call and then taking log_since that size.
 */
#include <gtest/gtest.h>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "journal/journal.hpp"
#include "maj/erreurs.hpp"
#include "maj/versions.hpp"

using namespace maj;

namespace {
using vmr_tests::log_since;
using vmr_tests::log_size;

// saved is taken when the guard is declared and put back when it leaves scope, on any path out of
// the test. The next test therefore starts in the language this one found.
struct LanguageGuard {
  commun::Langue saved = commun::current_language();
  ~LanguageGuard() { commun::set_language(saved); }
};
}  // namespace

// Both amounts are shown in whole mebibytes, rounded up. 1048577 bytes is one byte past 1 MiB, so
// it shows 2, and a single free byte shows 1. The largest uint64 must give 2^44 = 17592186044416,
// so the rounding must not wrap near the top of the range.
TEST(UpdateErrorTexts, NotEnoughSpaceRoundsMebibytesUp) {
  struct Case {
    std::uint64_t needed, free;
    const char* fr;
    const char* en;
  } cases[] = {
      {1048577, 0, "il faut 2 Mo libres, il en reste 0.", "2 MB must be free, 0 MB are left."},
      {1048576, 1, "il faut 1 Mo libres, il en reste 1.", "1 MB must be free, 1 MB are left."},
      {18446744073709551615ull, 3 * 1048576ull, "il faut 17592186044416 Mo libres, il en reste 3.",
       "17592186044416 MB must be free, 3 MB are left."},
  };
  for (const auto& c : cases) {
    // find only pins the quoted fragment, so the sentence around the numbers may change without
    // breaking this test.
    auto texts = update_error_pair({UpdateErrorKind::not_enough_space, "d", c.needed, c.free});
    EXPECT_NE(texts.fr.find(c.fr), std::string::npos) << texts.fr;
    EXPECT_NE(texts.en.find(c.en), std::string::npos) << texts.en;
  }
}

// The same error gives a different string from update_error_texts after each set_language, with no
// other state involved.
TEST(UpdateErrorTexts, ResolvedInTheCurrentLanguage) {
  LanguageGuard guard;
  UpdateError error{UpdateErrorKind::damaged_file, "détail"};
  commun::set_language(commun::Langue::fr);
  EXPECT_EQ(update_error_texts(error), "Le fichier téléchargé est abîmé. Cliquez sur Réessayer pour le télécharger à nouveau.");
  commun::set_language(commun::Langue::en);
  EXPECT_EQ(update_error_texts(error), "The downloaded file is damaged. Click Retry to download it again.");
  // Every kind has both texts.
  for (int k = 0; k <= static_cast<int>(UpdateErrorKind::link_refused); ++k) {
    auto pair = update_error_pair({static_cast<UpdateErrorKind>(k), ""});
    EXPECT_FALSE(pair.fr.empty()) << k;
    EXPECT_FALSE(pair.en.empty()) << k;
    // Requiring the two texts to differ catches a text copied into both languages untranslated.
    EXPECT_NE(pair.fr, pair.en) << k;
  }
}

TEST(UpdateErrorTexts, ALinkInTheGameFolderHasItsOwnKindAndDetail) {
  // ELOOP from the file system becomes link_refused rather than a generic write error. The detail
  // is the path, " : ", and a French reason.
  UpdateError e = file_error_to_update_error("/jeu/tmp", std::make_error_code(std::errc::too_many_symbolic_link_levels));
  EXPECT_EQ(e.kind, UpdateErrorKind::link_refused);
  EXPECT_EQ(e.detail, "/jeu/tmp : lien ou jonction vers un autre emplacement, refusé");
  EXPECT_EQ(update_error_pair(e).en,
            "The game folder contains a link to another place (a symbolic link or junction) where the launcher "
            "writes: for safety, it does not go through that link. Remove it from the game folder, then click Retry.");
}

TEST(UpdateErrorTexts, DetailOfPause) {
  // For paused, any detail passed in is replaced by the fixed French phrase. Other kinds return
  // their detail unchanged.
  EXPECT_EQ(update_error_detail({UpdateErrorKind::paused, ""}), "téléchargement annulé par le joueur");
  EXPECT_EQ(update_error_detail({UpdateErrorKind::paused, "ignoré"}), "téléchargement annulé par le joueur");
  EXPECT_EQ(update_error_detail({UpdateErrorKind::cannot_write, "x : y"}), "x : y");
}

TEST(HttpErrorToUpdateError, StatusOrConnection) {
  // With a status, the kind is unexpected_answer and the detail is built from the status number.
  // Without one, the kind is connection and the third argument is copied verbatim after the URL.
  UpdateError status = http_error_to_update_error("https://h/maj/client.zip", 404, "HTTP 404");
  EXPECT_EQ(status.kind, UpdateErrorKind::unexpected_answer);
  EXPECT_EQ(status.detail, "https://h/maj/client.zip : réponse HTTP 404");
  UpdateError none = http_error_to_update_error("https://h/maj", std::nullopt, "Could not resolve host: h");
  EXPECT_EQ(none.kind, UpdateErrorKind::connection);
  EXPECT_EQ(none.detail, "https://h/maj : Could not resolve host: h");
}

// The same kind reads differently per task. For example, connection gets "Serveur injoignable"
// both when checking and when installing, but a different explanation in each. move and
// self_update have an empty title. The detail comes from update_error_detail. Each task logs with
// its own French prefix, except paused, which logs nothing.
TEST(PresentFailure, PerTask) {
  LanguageGuard guard;
  UpdateError connection{UpdateErrorKind::connection, "hôte : refusé"};
  UpdateError damaged{UpdateErrorKind::damaged_file, "zip : empreinte"};
  UpdateError locked{UpdateErrorKind::locked_file, "fichier : bloqué"};
  struct Case {
    commun::Langue language;
    FailingTask task;
    UpdateError error;
    FailureTexts expected;
    const char* log;  // nullptr: nothing logged
  } cases[] = {
      {commun::Langue::fr, FailingTask::update_check, connection,
       {"Serveur injoignable", "Vérifiez votre connexion, puis cliquez sur Réessayer.", "hôte : refusé"},
       "recherche de mises à jour : hôte : refusé"},
      {commun::Langue::en, FailingTask::update_check, connection,
       {"Server unreachable", "Check your connection, then click Retry.", "hôte : refusé"},
       "recherche de mises à jour : hôte : refusé"},
      {commun::Langue::en, FailingTask::update_check, damaged,
       {"Cannot check for updates", "The downloaded file is damaged. Click Retry to download it again.",
        "zip : empreinte"},
       "recherche de mises à jour : zip : empreinte"},
      {commun::Langue::fr, FailingTask::installation, connection,
       {"Serveur injoignable",
        "Connexion au serveur impossible ou interrompue. Vérifiez votre connexion internet, puis cliquez sur "
        "Réessayer : le téléchargement reprendra où il s'est arrêté.",
        "hôte : refusé"},
       "échec de la mise à jour : hôte : refusé"},
      {commun::Langue::fr, FailingTask::installation, damaged,
       {"Échec de la mise à jour",
        "Le fichier téléchargé est abîmé. Cliquez sur Réessayer pour le télécharger à nouveau.", "zip : empreinte"},
       "échec de la mise à jour : zip : empreinte"},
      // A refused game archive blames the game version, not the launcher.
      {commun::Langue::fr, FailingTask::installation, {UpdateErrorKind::not_authenticated, "version.json du client"},
       {"Échec de la mise à jour",
        "La version du jeu proposée n'est pas authentifiée ou est plus ancienne que celle installée : elle a été "
        "refusée. Prévenez l'organisateur de la partie.",
        "version.json du client"},
       "échec de la mise à jour : version.json du client"},
      {commun::Langue::en, FailingTask::installation, {UpdateErrorKind::not_authenticated, "plus ancienne"},
       {"Update failed",
        "The game version on offer is not authenticated, or is older than the installed one: it was rejected. Let "
        "the game organiser know.",
        "plus ancienne"},
       "échec de la mise à jour : plus ancienne"},
      {commun::Langue::en, FailingTask::installation, {UpdateErrorKind::paused, ""},
       {"Update failed", "Download cancelled. It will resume where it stopped.",
        "téléchargement annulé par le joueur"},
       nullptr},
      {commun::Langue::en, FailingTask::move, locked,
       {"",
        "The game could not be moved; it stays in its current folder. A file is locked, perhaps by your antivirus. "
        "Please try again in a moment.",
        "fichier : bloqué"},
       "déplacement impossible : fichier : bloqué"},
      {commun::Langue::fr, FailingTask::move, locked,
       {"",
        "Le jeu n'a pas pu être déplacé ; il reste dans son dossier actuel. Un fichier est bloqué, peut-être par "
        "votre antivirus. Réessayez dans un instant.",
        "fichier : bloqué"},
       "déplacement impossible : fichier : bloqué"},
      {commun::Langue::fr, FailingTask::self_update, damaged,
       {"",
        "Le launcher téléchargé est abîmé ; l'ancienne version reste en place. Réessayez avec « Mettre à jour le "
        "launcher » ; si cela continue, prévenez l'organisateur de la partie.",
        "zip : empreinte"},
       "mise à jour du launcher : zip : empreinte"},
      {commun::Langue::en, FailingTask::self_update, {UpdateErrorKind::not_authenticated, "sig"},
       {"", "The new launcher version is not authenticated: it was rejected. Let the game organiser know.", "sig"},
       "mise à jour du launcher : sig"},
      {commun::Langue::en, FailingTask::self_update, locked,
       {"",
        "The launcher could not update itself: a file is locked, perhaps by your antivirus. The previous version "
        "stays in place; please try again in a moment.",
        "fichier : bloqué"},
       "mise à jour du launcher : fichier : bloqué"},
      {commun::Langue::en, FailingTask::self_update, connection,
       {"",
        "The launcher could not update itself; the previous version stays in place. Check your connection, then "
        "try again.",
        "hôte : refusé"},
       "mise à jour du launcher : hôte : refusé"},
  };
  for (const auto& c : cases) {
    commun::set_language(c.language);
    std::size_t before = log_size();
    // The detail is streamed on failure so that the failing row can be identified in the output.
    EXPECT_EQ(present_failure(c.task, c.error), c.expected) << c.expected.detail;
    std::string logged = log_since(before);
    if (c.log) {
      // Searching for " " + log + "\n" requires the journal line to end with exactly that text
      // after a space, whatever comes before it.
      EXPECT_NE(logged.find(std::string(" ") + c.log + "\n"), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

// The self-update's banner has no Retry button, and only a failure to reach
// or read the server speaks of the connection.
TEST(PresentFailure, SelfUpdateTextPerKind) {
  LanguageGuard guard;
  // One shared text covers both server kinds: connection and unexpected_answer read the same to
  // the player.
  const std::string generic_fr =
      "Le launcher n'a pas pu se mettre à jour ; l'ancienne version reste en place. Vérifiez votre connexion, puis "
      "réessayez.";
  const std::string generic_en =
      "The launcher could not update itself; the previous version stays in place. Check your connection, then try "
      "again.";
  struct Case {
    UpdateErrorKind kind;
    std::string fr;
    std::string en;
  } cases[] = {
      {UpdateErrorKind::connection, generic_fr, generic_en},
      {UpdateErrorKind::unexpected_answer, generic_fr, generic_en},
      {UpdateErrorKind::damaged_file,
       "Le launcher téléchargé est abîmé ; l'ancienne version reste en place. Réessayez avec « Mettre à jour le "
       "launcher » ; si cela continue, prévenez l'organisateur de la partie.",
       "The downloaded launcher is damaged; the previous version stays in place. Try again with \"Update the "
       "launcher\"; if it keeps happening, let the game organiser know."},
      {UpdateErrorKind::locked_file,
       "Le launcher n'a pas pu se mettre à jour : un fichier est bloqué, peut-être par votre antivirus. L'ancienne "
       "version reste en place ; réessayez dans un instant.",
       "The launcher could not update itself: a file is locked, perhaps by your antivirus. The previous version "
       "stays in place; please try again in a moment."},
      {UpdateErrorKind::disk_full,
       "Le launcher n'a pas pu se mettre à jour : le disque est plein. L'ancienne version reste en place ; libérez "
       "de la place, puis réessayez.",
       "The launcher could not update itself: the disk is full. The previous version stays in place; free up some "
       "space, then try again."},
      {UpdateErrorKind::cannot_write,
       "Le launcher n'a pas pu se mettre à jour : impossible d'écrire dans son dossier. L'ancienne version reste en "
       "place ; vérifiez qu'il reste de la place sur le disque, puis réessayez.",
       "The launcher could not update itself: cannot write to its folder. The previous version stays in place; "
       "check that there is space left on the disk, then try again."},
      {UpdateErrorKind::not_authenticated,
       "La nouvelle version du launcher n'est pas authentifiée : elle a été refusée. Prévenez l'organisateur de la "
       "partie.",
       "The new launcher version is not authenticated: it was rejected. Let the game organiser know."},
  };
  for (const auto& c : cases) {
    for (auto language : {commun::Langue::fr, commun::Langue::en}) {
      commun::set_language(language);
      const std::string text = present_failure(FailingTask::self_update, {c.kind, "d"}).explanation;
      EXPECT_EQ(text, language == commun::Langue::fr ? c.fr : c.en) << static_cast<int>(c.kind);
      // There is no Retry button here, so neither "Réessayer" nor "click Retry" may appear. The
      // lowercase "réessayez" is allowed.
      EXPECT_EQ(text.find("Réessayer"), std::string::npos) << text;
      EXPECT_EQ(text.find("click Retry"), std::string::npos) << text;
      const bool about_the_server =
          c.kind == UpdateErrorKind::connection || c.kind == UpdateErrorKind::unexpected_answer;
      // The connection is mentioned only for the two server kinds. The disk kinds talk about space
      // instead.
      EXPECT_EQ(text.find("connexion") != std::string::npos || text.find("connection") != std::string::npos,
                about_the_server)
          << text;
    }
  }
  // Write and disk failures as the file system reports them.
  commun::set_language(commun::Langue::fr);
  // ENOSPC must reach disk_full through file_error_to_update_error. cases[4] is the disk_full row,
  // counting from connection at 0.
  const UpdateError full = file_error_to_update_error("exe", std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(present_failure(FailingTask::self_update, full).explanation, cases[4].fr);
}

TEST(PresentFailure, SelfUpdateStrandedNamesTheFilesToRename) {
  LanguageGuard guard;
  // The three arguments are the expected name, the old copy and the new copy. Each is quoted into
  // the text: between « » in French, between straight double quotes in English.
  const auto texts = self_update_stranded_pair("Launcher.exe", "Launcher.old.exe", "Launcher.nouveau.exe");
  EXPECT_EQ(texts.fr,
            "Le launcher n'a pas pu se mettre à jour ni remettre l'ancienne version à sa place : « Launcher.exe » "
            "manque dans son dossier. L'ancienne version y est sous le nom « Launcher.old.exe », la nouvelle sous "
            "« Launcher.nouveau.exe » : renommez l'une des deux en « Launcher.exe » pour relancer le launcher.");
  EXPECT_EQ(texts.en,
            "The launcher could not update itself nor put the previous version back: \"Launcher.exe\" is missing "
            "from its folder. The previous version is there as \"Launcher.old.exe\", the new one as "
            "\"Launcher.nouveau.exe\": rename either to \"Launcher.exe\" to start the launcher again.");
}
