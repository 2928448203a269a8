/*
 * Starts the installed game for the held session and tells the window, through a LaunchOutcome,
 * what to do next: replace or clear the notice, sign out with a notice, or minimise. From
 * first_handoff_version on, the token travels in a handoff file: the record is encrypted with
 * protect_for_user, written under a random hex name in the handoff folder, and only that name goes
 * on the command line. Older games get the token itself as an argument. remove_stale_handoff_files
 * deletes handoff entries that are expired, unreadable or wrongly named. LaunchEdges can replace
 * the clock, the running check and the process start.
 */
#include "compte/lancement.hpp"

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace compte {

namespace {

using commun::fill;
using journal::log_line;

LaunchOutcome replace_notice(const commun::BilingualText& text) {
  LaunchOutcome out;
  out.notice_change = LaunchOutcome::Notice::replace;
  out.notice = commun::pick(text);
  return out;
}

// Two lowercase digits per byte, high nibble first: bytes {0xAB, 0x01} give "ab01".
std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

}  // namespace

bool game_is_running() { return plateforme::game_is_running(); }

std::expected<std::string, std::string> write_handoff_file(const fs::path& data_folder, const std::string& token,
                                                           const Clock& now) {
  const fs::path folder = handoff_folder(data_folder);
  // The private folder is created before anything is encrypted or written.
  if (std::error_code error = plateforme::create_private_folder(folder)) {
    return std::unexpected(fill("dossier de remise : {}", error.message()));
  }

  // The record expires handoff_lifetime_seconds after the clock's current time.
  HandoffRecord record{handoff_format_version, token, now() + handoff_lifetime_seconds};
  std::string text = handoff_record_text(record);
  auto blob = plateforme::protect_for_user(
      std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), handoff_entropy_bytes());
  if (!blob) return std::unexpected(fill("chiffrement de la remise : {}", blob.error()));

  // 16 random bytes give a 32-character file name; a non-zero status is reported in hex.
  unsigned char random[16];
  if (const std::uint64_t status = plateforme::random_bytes_status(random); status != 0) {
    return std::unexpected(fill("tirage aléatoire impossible ({:#x})", status));
  }
  std::string name = hex(random) + ".remise";
  const fs::path path = folder / name;
  if (std::error_code error = plateforme::write_new_private_file(path, *blob)) {
    return std::unexpected(fill("écriture de la remise : {}", error.message()));
  }
  return name;
}

std::size_t remove_stale_handoff_files(const fs::path& data_folder, std::int64_t now) {
  std::error_code error;
  fs::directory_iterator it(handoff_folder(data_folder), error);
  // A handoff folder that cannot be listed counts as nothing removed; an error while iterating
  // stops the sweep and keeps the count so far.
  if (error) return 0;
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code status_error;
    // Only regular files are considered, so links and folders are never opened or removed.
    if (it->symlink_status(status_error).type() != fs::file_type::regular) continue;

    const fs::path path = it->path();
    bool keep = false;
    std::string name = plateforme::path_to_utf8(path.filename());
    if (commun::is_valid_utf8(name) && is_handoff_file_name(name)) {
      auto record = open_handoff_file(path);
      // A file is kept only when it opens, has the current format version, and expires at or after
      // now.
      keep = record && record->version == handoff_format_version && record->expiration >= now;
    }
    if (!keep && fs::remove(path, status_error) && !status_error) ++removed;
  }
  return removed;
}

LaunchOutcome launch_game(const LaunchRequest& request, const LaunchEdges& edges) {
  // Without an installed version or a session, or during maintenance, the empty outcome leaves the
  // window as it is.
  if (!request.installed_version || !request.session) return {};
  if (request.maintenance_in_progress) return {};
  const Session& session = *request.session;
  const Clock& now = edges.now ? edges.now : Clock(unix_now);

  if (!session_is_current(session, now)) {
    LaunchOutcome out;
    // The window signs out with this text; nothing is started.
    out.sign_out_notice = expired_session_text();
    return out;
  }

  const bool running = edges.game_running ? edges.game_running() : game_is_running();
  if (running) return replace_notice({"Le jeu est déjà ouvert.", "The game is already open."});

  const maj::VersionNumber version = *request.installed_version;
  const fs::path folder = maj::version_folder(request.game_folder, version);
  const fs::path program = folder / "Velmora.exe";
  std::error_code error;
  // The program is checked before any handoff file is written, so a missing game leaves no token
  // on disk.
  if (!fs::is_regular_file(program, error)) {
    log_line(fill("lancement : {} introuvable", plateforme::path_to_utf8(program)));
    return replace_notice({"Jeu introuvable : fermez puis rouvrez le launcher pour le réinstaller.",
                           "Game not found: close and reopen the launcher to reinstall it."});
  }

  std::vector<std::string> arguments;
  std::optional<std::string> handoff_name;
  if (version >= first_handoff_version) {
    auto written = write_handoff_file(request.data_folder, session.jeton, now);
    if (!written) {
      log_line(fill("lancement : {}", written.error()));
      return replace_notice(
          {"Le jeu n'a pas pu démarrer : impossible de lui transmettre la session. Réessayez.",
           "The game could not start: the session could not be passed to it. Please try again."});
    }
    handoff_name = *written;
    arguments = {"-remise", *written};
  } else {
    log_line(fill("avertissement : jeu {} plus ancien que {}, jeton passé en ligne de commande (-jeton)",
                  version.text(), first_handoff_version.text()));
    arguments = {"-jeton", session.jeton};
  }
  // Server address and language follow the token arguments; the address is trimmed here.
  arguments.insert(arguments.end(), {"-serveur", commun::trim(request.game_address), "-langue",
                                     std::string(commun::language_code(commun::current_language()))});

  // The game finds the handoff folder from the launcher's data folder.
  const std::vector<std::pair<std::string, std::string>> environment{
      {std::string(data_folder_variable), plateforme::path_to_utf8(request.data_folder)}};
  auto started = edges.start ? edges.start(program, arguments, folder, environment)
                             : plateforme::start_process(program, arguments, folder, environment);
  if (!started) {
    // A handoff file written for a start that failed is removed at once.
    if (handoff_name) fs::remove(handoff_folder(request.data_folder) / *handoff_name, error);
    log_line(fill("lancement de {} impossible : {}", plateforme::path_to_utf8(program), started.error()));
    return replace_notice(
        {"Le jeu n'a pas pu démarrer, peut-être à cause de votre antivirus. Réessayez dans un instant.",
         "The game could not start, perhaps because of your antivirus. Please try again in a moment."});
  }
  log_line(fill("lancement de {}", plateforme::path_to_utf8(program)));
  LaunchOutcome out;
  // On success the notice is cleared and the window is minimised.
  out.notice_change = LaunchOutcome::Notice::clear;
  out.minimise = true;
  return out;
}

}  // namespace compte
