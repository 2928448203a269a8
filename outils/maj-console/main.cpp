// velmora-maj-console: runs the launcher's update check and installation task
// from a terminal, for scripts, QA and tests. Ctrl+C pauses like the Pause
// button: the download is kept and resumes at the next run. The uninstaller
// calls it too, to name and remove the player's data.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commun/canal.hpp"
#include "commun/utf8.hpp"
#include "compte/donnees_joueur.hpp"
#include "config/config.hpp"
#include "commun/langue.hpp"
#include "commun/repeindre.hpp"
#include "journal/journal.hpp"
#include "maj/evenements.hpp"
#include "maj/installation.hpp"
#include "maj/par_fichiers.hpp"
#include "maj/recherche_maj.hpp"
#include "plateforme/plateforme.hpp"

namespace fs = std::filesystem;

namespace {

// Printed to stderr with exit code 2 whenever read_arguments rejects the command line; each of the
// three lines is one accepted form.
constexpr const char* usage =
    "velmora-maj-console --serveur-maj ADRESSE --dossier-jeu DOSSIER [--dossier-donnees DOSSIER] [--verifier]\n"
    "velmora-maj-console --donnees-joueur [--dossier-donnees DOSSIER] [--reponse FICHIER]\n"
    "velmora-maj-console --supprimer-donnees [--avec-jeu-deplace] [--dossier-donnees DOSSIER]";

// Points into the pause flag that main creates for verification and installation. The data actions
// return before it is set and before any handler is installed, so Ctrl+C keeps its default
// behaviour for them.
std::atomic<bool>* pause_for_signal = nullptr;

// A second Ctrl+C ends the program at once, for a read that hangs until the
// client's time limit.
extern "C" void on_interrupt(int) {
  // Storing to the shared flag is the whole pause request; verify_game, repair_game and
  // run_installation_task receive the same flag.
  if (pause_for_signal != nullptr) pause_for_signal->store(true);
  // Restoring the default action is what makes the next SIGINT terminate the process instead of
  // reaching this handler again.
  std::signal(SIGINT, SIG_DFL);
}

// The repaint request of the window, here: wake the loop that prints.
struct Wakeup {
  std::mutex mutex;
  std::condition_variable signal;
  // Set by notify and cleared by wait, both under the mutex, so a notify that arrives while the
  // printing loop is busy is kept for its next wait instead of being lost.
  bool pending = false;

  void notify() {
    {
      std::lock_guard lock(mutex);
      pending = true;
    }
    signal.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex);
    // The 200 ms limit returns even without a notify, so the loop looks at the channel at least
    // five times a second. After a timeout pending is already false, and clearing it changes
    // nothing.
    signal.wait_for(lock, std::chrono::milliseconds(200), [&] { return pending; });
    pending = false;
  }
};

void print_line(const std::string& line) {
  plateforme::write_text(stdout, line + "\n");
}

// A failure with an empty title prints only its explanation; both parts go to stderr.
void print_failure(const maj::FailureTexts& texts) {
  if (!texts.title.empty()) plateforme::write_text(stderr, texts.title + "\n");
  plateforme::write_text(stderr, texts.explanation + "\n");
}

void print_progress(const maj::Progress& progress) {
  // The percentage uses integer division and rounds down: 512 of 2048 bytes prints 25 %, and 2047
  // of 2048 prints 99 %. An unknown or zero total prints only the byte count, which avoids a
  // division by zero.
  if (progress.size_known && progress.total > 0) {
    print_line(commun::pick(commun::fill_pair("Progression : {} % ({} / {} octets)", "Progress: {}% ({} / {} bytes)",
                                              progress.done * 100 / progress.total, progress.done, progress.total)));
  } else {
    print_line(commun::pick(commun::fill_pair("Progression : {} octets", "Progress: {} bytes", progress.done)));
  }
}

// install is the default when none of --verifier, --donnees-joueur or --supprimer-donnees is
// given.
enum class Action { install, verify, describe_data, remove_data };

struct Arguments {
  Action action = Action::install;
  std::string update_address;
  fs::path game_folder;
  // Empty when --dossier-donnees is absent. The data actions then resolve a folder from the full
  // command line, and the other actions set no log path.
  std::optional<fs::path> data_folder;
  std::optional<fs::path> answer_file;
  bool with_moved_game = false;
};

// Expects the arguments without the program name. Any command line the usage text does not allow
// gives nullopt, which main turns into exit code 2.
std::optional<Arguments> read_arguments(const std::vector<std::string>& arguments) {
  std::optional<std::string> address;
  std::optional<std::string> game;
  Arguments out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // An action flag may be repeated, but two different ones are refused: --verifier --verifier
    // gives verify, while --verifier --donnees-joueur gives nullopt.
    if (name == "--verifier" || name == "--donnees-joueur" || name == "--supprimer-donnees") {
      const Action action = name == "--verifier"         ? Action::verify
                            : name == "--donnees-joueur" ? Action::describe_data
                                                         : Action::remove_data;
      if (out.action != Action::install && out.action != action) return std::nullopt;
      out.action = action;
      continue;
    }
    if (name == "--avec-jeu-deplace") {
      out.with_moved_game = true;
      continue;
    }
    // Every other option takes the next argument as its value. An option in last place with no
    // value is refused here, and an unknown name is refused after its value is consumed.
    if (i + 1 >= arguments.size()) return std::nullopt;
    const std::string& value = arguments[++i];
    if (name == "--serveur-maj") {
      address = value;
    } else if (name == "--dossier-jeu") {
      game = value;
    } else if (name == "--dossier-donnees") {
      out.data_folder = plateforme::path_from_utf8(value);
    } else if (name == "--reponse") {
      out.answer_file = plateforme::path_from_utf8(value);
    } else {
      return std::nullopt;
    }
  }
  // These cross checks follow the usage text. --avec-jeu-deplace is accepted only with removal and
  // --reponse only with describing, and the data actions refuse --serveur-maj and --dossier-jeu.
  const bool data_action = out.action == Action::describe_data || out.action == Action::remove_data;
  if (out.with_moved_game && out.action != Action::remove_data) return std::nullopt;
  if (out.answer_file && out.action != Action::describe_data) return std::nullopt;
  if (data_action) return (address || game) ? std::nullopt : std::optional<Arguments>(out);
  // Install and verify both need the update address and a non-empty game folder; verification
  // needs the address because it may go on to a repair.
  if (!address || !game || game->empty()) return std::nullopt;
  out.update_address = *address;
  std::error_code error;
  // Made absolute against the current directory here, so the folder no longer depends on that
  // directory later.
  out.game_folder = fs::absolute(plateforme::path_from_utf8(*game), error);
  if (error) return std::nullopt;
  return out;
}

// Prints the heading followed by the count, then each name indented by two spaces; an empty list
// still prints its heading with 0.
void print_names(const std::string& heading, const std::vector<std::string>& names) {
  print_line(commun::fill("{} {}", heading, names.size()));
  for (const std::string& name : names) print_line("  " + name);
}

// Checks every file of the current version against its list, then fetches
// the missing and changed ones. Extra files are only reported.
int verify_and_repair(const Arguments& arguments, const std::atomic<bool>& pause) {
  // The window refuses as well: a repair would replace files the game has open.
  if (plateforme::game_is_running()) {
    journal::log_line("vérification des fichiers refusée : le jeu est lancé");
    std::fputs((commun::pick("Fermez le jeu avant de vérifier ses fichiers.", "Close the game before verifying its files.") +
                "\n").c_str(), stderr);
    return 1;
  }
  // 101 is never a real percentage, so the first progress call always prints. After that a line is
  // printed only when the whole percentage changes.
  std::uint64_t shown = 101;
  auto percent = [&](std::uint64_t done, std::uint64_t total) {
    // A zero total counts as 100, so an empty version prints 100 % at once.
    const std::uint64_t figure = total > 0 ? done * 100 / total : 100;
    if (figure == shown) return;
    shown = figure;
    print_line(commun::pick(commun::fill_pair("Progression : {} % ({} / {} octets)", "Progress: {}% ({} / {} bytes)",
                                              figure, done, total)));
  };
  print_line(commun::pick("Vérification des fichiers", "Verifying files"));
  auto report = maj::verify_game(arguments.game_folder, pause, percent);
  if (!report) {
    journal::log_line(commun::fill("vérification des fichiers impossible : {}", maj::update_error_detail(report.error().error)));
    // Only the generic error uses the shared error texts; the two other kinds have their own
    // messages. All three exit with 1 after the detail is logged.
    switch (report.error().failure) {
      case maj::VerifyFailure::not_installed:
        plateforme::write_text(stderr, commun::pick("Aucune version du jeu n'est installée dans ce dossier.",
                                                    "No version of the game is installed in this folder.") +
                                           "\n");
        break;
      case maj::VerifyFailure::no_list:
        plateforme::write_text(
            stderr, commun::pick("Cette version n'a pas de liste de ses fichiers : seule une réinstallation complète "
                                 "peut la réparer.",
                                 "This version has no list of its files: only a full reinstall can repair it.") +
                        "\n");
        break;
      case maj::VerifyFailure::error:
        plateforme::write_text(stderr, maj::update_error_texts(report.error().error) + "\n");
        break;
    }
    return 1;
  }
  print_line(commun::pick(commun::fill_pair("Version vérifiée : {}", "Verified version: {}", report->version.text())));
  print_names(commun::pick("Fichiers manquants :", "Missing files:"), report->missing);
  print_names(commun::pick("Fichiers modifiés :", "Changed files:"), report->changed);
  print_names(commun::pick("Fichiers en trop (laissés en place) :", "Extra files (left in place):"), report->extra);
  // An intact report exits with 0 before repair_game is reached, so the update address is used
  // only when something must be fetched.
  if (report->intact()) {
    print_line(commun::pick("Les fichiers du jeu sont intacts.", "The game's files are intact."));
    return 0;
  }
  print_line(commun::pick("Réparation", "Repairing"));
  // Reset so that the repair's first progress call prints even when the verification ended on the
  // same percentage.
  shown = 101;
  auto repaired = maj::repair_game(arguments.game_folder, arguments.update_address, *report, pause, percent);
  if (!repaired) {
    // A pause from Ctrl+C is not logged, but its message still goes to stderr and the exit code is
    // still 1.
    if (repaired.error().kind != maj::UpdateErrorKind::paused) {
      journal::log_line(commun::fill("réparation des fichiers impossible : {}", maj::update_error_detail(repaired.error())));
    }
    plateforme::write_text(stderr, maj::update_error_texts(repaired.error()) + "\n");
    return 1;
  }
  // The counts come from the verification report: after a successful repair, every missing and
  // changed file it listed is counted as repaired.
  journal::log_line(commun::fill("fichiers réparés : {} manquants, {} modifiés", report->missing.size(),
                                 report->changed.size()));
  print_line(commun::pick(commun::fill_pair("Fichiers réparés : {}", "Files repaired: {}",
                                            report->missing.size() + report->changed.size())));
  return 0;
}

// For the uninstaller's script, which reads UTF-16 text files only.
bool write_utf16_answer(const fs::path& file, std::string_view text) {
  // These two bytes are the UTF-16LE byte order mark; each code point then follows as
  // little-endian 16-bit units, low byte first.
  std::string bytes = "\xFF\xFE";
  // Text that is not valid UTF-8 decodes to nothing, which leaves a file holding only the byte
  // order mark.
  for (char32_t c : commun::decode_utf8(text).value_or(std::u32string())) {
    auto unit = [&](char32_t u) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    // Code points beyond 16 bits become a surrogate pair. For U+1F600, subtracting 0x10000 gives
    // 0xF600; its top ten bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  auto opened = plateforme::open_file_no_follow(file, "wb");
  if (!opened) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), *opened) == bytes.size();
  // The file is closed even after a short write. Success needs both a full write and a clean
  // close.
  return std::fclose(*opened) == 0 && written;
}

// What "remove my data" would remove. The answer file holds the moved game's
// folder, or nothing.
int describe_data(const Arguments& arguments, const fs::path& data_folder) {
  // remove_data calls the same find_player_data, so the folder and moved game shown here are the
  // ones a removal would act on.
  const compte::PlayerData data = compte::find_player_data(data_folder);
  print_line(commun::pick(commun::fill_pair("Dossier de données : {}", "Data folder: {}",
                                            plateforme::path_to_utf8(data.data_folder))));
  if (data.moved_game) {
    print_line(commun::pick(commun::fill_pair("Jeu hors du dossier de données : {}", "Game outside the data folder: {}",
                                              plateforme::path_to_utf8(*data.moved_game))));
  }
  // With no moved game an empty string is written, so the answer file then holds only the byte
  // order mark. A failed write gives exit code 1.
  if (arguments.answer_file &&
      !write_utf16_answer(*arguments.answer_file, data.moved_game ? plateforme::path_to_utf8(*data.moved_game) : "")) {
    plateforme::write_text(stderr, commun::pick("Réponse non écrite.", "Answer not written.") + "\n");
    return 1;
  }
  return 0;
}

// Nothing is logged: a log line would make the data folder again.
int remove_data(const Arguments& arguments, const fs::path& data_folder) {
  // Held until the end, so that no launcher starts in a folder being removed.
  if (!plateforme::try_take_instance_lock()) {
    plateforme::write_text(stderr, commun::pick("Fermez le launcher, puis recommencez.",
                                                "Close the launcher, then try again.") + "\n");
    // Exit code 3 is shared with the running-game case and tells the caller to try again, unlike
    // the 1 of a failed removal.
    return 3;
  }
  // This check is made only once the launcher lock is held.
  if (plateforme::game_is_running()) {
    plateforme::write_text(stderr, commun::pick("Fermez le jeu, puis recommencez.", "Close the game, then try again.") +
                                       "\n");
    return 3;
  }
  const compte::PlayerData data = compte::find_player_data(data_folder);
  compte::SystemCredentialStore store;
  auto removed = compte::remove_player_data(data, arguments.with_moved_game, store);
  if (!removed) {
    // The error text from remove_player_data is printed unchanged under the heading.
    plateforme::write_text(stderr, commun::pick("Non supprimé :", "Not removed:") + "\n" + removed.error() + "\n");
    return 1;
  }
  print_line(commun::pick("Données supprimées.", "Data removed."));
  return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failure or a pause, 2 for a bad command line and 3 when the
// launcher or the game is still running.
int main(int argc, char** argv) {
  plateforme::limit_allocator_retention();  // as the launcher: before any thread
  const std::vector<std::string> all = plateforme::command_line_arguments(argc, argv);
  // The first element is the program name and is dropped; an empty vector stays empty instead of
  // being sliced out of range.
  auto arguments = read_arguments(std::vector<std::string>(all.begin() + (all.empty() ? 0 : 1), all.end()));
  if (!arguments) {
    plateforme::write_text(stderr, std::string(usage) + "\n");
    return 2;
  }
  commun::set_language(plateforme::user_language_is_french() ? commun::Langue::fr : commun::Langue::en);
  plateforme::mark_console_tool_running();
  // The data actions return before the log path, the pause flag and the SIGINT handler are set up,
  // so Ctrl+C ends them with the default action.
  if (arguments->action == Action::describe_data || arguments->action == Action::remove_data) {
    // When --dossier-donnees is absent, config::resolve_data_folder receives the full argument
    // list, program name included.
    const fs::path data_folder = arguments->data_folder ? *arguments->data_folder : config::resolve_data_folder(all);
    return arguments->action == Action::describe_data ? describe_data(*arguments, data_folder)
                                                      : remove_data(*arguments, data_folder);
  }
  if (arguments->data_folder) journal::set_log_path(*arguments->data_folder / "launcher.log");

  // Shared with the installation thread, which gets its own copy of the pointer. pause_for_signal
  // borrows the raw pointer, which stays valid because main holds pause until it returns.
  auto pause = std::make_shared<std::atomic<bool>>(false);
  pause_for_signal = pause.get();
  std::signal(SIGINT, on_interrupt);

  if (arguments->action == Action::verify) return verify_and_repair(*arguments, *pause);

  auto wakeup = std::make_shared<Wakeup>();
  // Every repaint request from the check or the installation only wakes the printing loop; the
  // requested delay is ignored.
  commun::RepaintHandle repaint([wakeup](std::chrono::milliseconds) { wakeup->notify(); });

  std::optional<maj::UpdatePlan> plan;
  {
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    // The check runs on its own thread, but it is joined at once, so this step is in effect
    // synchronous and its events are read only after the join.
    std::thread check([address = arguments->update_address, sender = std::move(sender), repaint]() mutable {
      maj::check_for_updates(std::move(address), std::move(sender), repaint);
    });
    check.join();
    // Events other than CheckFinished are dropped. A failed result ends the program with 1, and a
    // successful one supplies the plan.
    for (auto& event : receiver.take_all()) {
      auto* finished = std::get_if<maj::CheckFinished>(&event);
      if (finished == nullptr) continue;
      if (!finished->result) {
        print_failure(finished->result.error());
        return 1;
      }
      plan = finished->result.value();
    }
  }
  if (!plan) return 1;  // the check always ends with its message; this is only a guard
  // A Ctrl+C during the check is handled here, before any download starts, with the same paused
  // message the installation prints.
  if (pause->load()) {
    plateforme::write_text(stderr, maj::update_error_texts(maj::UpdateError{maj::UpdateErrorKind::paused, {}}) + "\n");
    return 1;
  }

  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  // The task gets its own copies of the folder, the address and the plan; pause and repaint are
  // shared with this thread, and the default DownloadTiming is used.
  std::thread task(maj::run_installation_task, arguments->game_folder, arguments->update_address, *plan, pause,
                   std::move(sender), repaint, maj::DownloadTiming{});
  int exit_code = 1;
  // Each pass waits for a repaint or 200 ms, then drains every queued event. Events after
  // InstallFinished in the same batch are still printed before the loop ends.
  for (bool finished = false; !finished;) {
    wakeup->wait();
    for (auto& event : receiver.take_all()) {
      if (auto* phase = std::get_if<maj::Phase>(&event)) {
        print_line(phase->text);
      } else if (auto* progress = std::get_if<maj::Progress>(&event)) {
        print_progress(*progress);
      } else if (auto* end = std::get_if<maj::InstallFinished>(&event)) {
        finished = true;
        if (auto* version = std::get_if<maj::VersionNumber>(&end->outcome)) {
          print_line(commun::pick(commun::fill_pair("Version installée : {}", "Installed version: {}", version->text())));
          // Only a finished installation that reports a version gives exit code 0; a pause or a
          // failure leaves 1.
          exit_code = 0;
        } else if (std::holds_alternative<maj::InstallPaused>(end->outcome)) {
          plateforme::write_text(
              stderr, maj::update_error_texts(maj::UpdateError{maj::UpdateErrorKind::paused, {}}) + "\n");
        } else {
          print_failure(std::get<maj::FailureTexts>(end->outcome));
        }
      }
    }
  }
  // Joined only after InstallFinished has arrived; returning from main while the thread is still
  // joinable would call std::terminate.
  task.join();
  return exit_code;
}
