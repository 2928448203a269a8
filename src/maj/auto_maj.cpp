#include "maj/auto_maj.hpp"

#include <openssl/evp.h>

#include <exception>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "maj/ecriture.hpp"
#include "maj/versions.hpp"
#include "net/net.hpp"
#include "plateforme/plateforme.hpp"
#include "signature/signature.hpp"

namespace maj {

using commun::fill;
using journal::log_line;

namespace {

std::string text_of(const fs::path& path) { return plateforme::path_to_utf8(path); }

std::unexpected<UpdateError> failure(UpdateErrorKind kind, std::string detail) {
  return std::unexpected(UpdateError{kind, std::move(detail)});
}

std::error_code rename_with_retries(const fs::path& from, const fs::path& to) {
  return with_file_retries([&] { return plateforme::rename_replacing(from, to); });
}

// Puts <stem>.old.exe back at the executable's path. Where the set-aside was
// a second link both names may already be the same file: the rename then
// leaves the old name, which is simply removed.
std::error_code restore_old(const fs::path& old, const fs::path& executable) {
  if (auto error = rename_with_retries(old, executable)) return error;
  std::error_code ignored;
  if (fs::exists(old, ignored) && fs::equivalent(old, executable, ignored)) (void)remove_path_with_retries(old);
  return {};
}

// 64 lower-case hexadecimal digits; empty if the digest could not be made.
std::string sha256_hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

std::string outcome_text(const std::error_code& error) { return error ? error.message() : "réussi"; }

}  // namespace

fs::path sibling_exe_path(const fs::path& executable, std::string_view word) {
  const std::string name = text_of(executable.filename());
  std::string stem;
  if (name != "." && name != "..") {
    const std::size_t dot = name.rfind('.');
    stem = dot == std::string::npos ? name : name.substr(0, dot);
  }
  if (stem.empty()) stem = "vmr-launcher";
  return executable.parent_path() / plateforme::path_from_utf8(stem + "." + std::string(word) + ".exe");
}

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] != "--apres-maj") out.push_back(arguments[i]);
  }
  out.emplace_back("--apres-maj");
  return out;
}

std::expected<void, SelfUpdateFailure> replace_and_relaunch(const SelfUpdateInputs& inputs, const SwapHook& hook) {
  const InfoLauncher& launcher = inputs.launcher;
  const fs::path& executable = inputs.executable;
  const fs::path fresh = sibling_exe_path(executable, "nouveau");
  const fs::path old = sibling_exe_path(executable, "old");
  auto step_done = [&](SwapStep step) {
    if (hook) hook(step);
  };

  net::HttpClient client = net::make_service_client();

  if (!is_newer_than_launcher(launcher.version)) {
    return failure(UpdateErrorKind::not_authenticated,
                   fill("launcher {} pas plus récent que {} : refusé", launcher.version, config::launcher_version));
  }

  // A leftover new executable is removed when the entry itself is refused.
  auto early_failure = [&](UpdateErrorKind kind, std::string detail) {
    (void)remove_path_with_retries(fresh);
    return failure(kind, std::move(detail));
  };
  if (!launcher.sha256 || !is_sha256_text(commun::trim(*launcher.sha256))) {
    return early_failure(UpdateErrorKind::not_authenticated, "version.json : sha256 du launcher absent ou invalide");
  }
  const std::string expected = expected_digest(*launcher.sha256);

  const std::string address = net::join_address(inputs.update_address, launcher.url);
  if (auto refusal = config::check_address(address)) {
    return early_failure(UpdateErrorKind::unexpected_answer, *refusal);
  }

  auto answer = client.send(net::get_request(address));
  if (!answer) return std::unexpected(http_error_to_update_error(address, answer.error().status, answer.error().text));
  auto body = answer->read_bytes(launcher_size_limit);
  if (!body) {
    if (body.error().kind == net::Answer::ReadFailure::too_large) {
      return failure(UpdateErrorKind::unexpected_answer, fill("{} : exe trop gros", address));
    }
    return failure(UpdateErrorKind::connection, fill("{} : {}", address, body.error().text));
  }
  const std::vector<unsigned char>& bytes = *body;

  const std::string computed = sha256_hex(bytes);
  if (computed != expected) {
    return failure(UpdateErrorKind::damaged_file,
                   fill("{} : empreinte incorrecte (attendu {}, obtenu {})", address, expected, computed));
  }
  const auto key = signature::public_key_text();
  if (auto verified = signature::verify_signature(bytes, launcher.signature, key); !verified) {
    return failure(UpdateErrorKind::not_authenticated, fill("{} : {}", address, verified.error()));
  }
  const std::string version = commun::trim(launcher.version);
  if (auto verified = signature::verify_signature(launcher_signed_text(version, expected), launcher.signatureVersion, key);
      !verified) {
    return failure(UpdateErrorKind::not_authenticated, fill("{} : version {} : {}", address, version, verified.error()));
  }

  // Written whole and pushed to the disk before anything is renamed.
  if (auto error = with_file_retries([&] {
        return write_synced(fresh, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      })) {
    return std::unexpected(file_error_to_update_error(text_of(fresh), error));
  }
  if (plateforme::files_have_execute_bits()) {
    std::error_code error;
    fs::permissions(fresh,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace, error);
    if (error) {
      (void)remove_path_with_retries(fresh);
      return std::unexpected(file_error_to_update_error(text_of(fresh), error));
    }
  }
  step_done(SwapStep::new_written);

  // A leftover <stem>.old.exe from an earlier update goes first.
  if (auto error = remove_path_with_retries(old)) {
    (void)remove_path_with_retries(fresh);
    return std::unexpected(file_error_to_update_error(text_of(old), error));
  }
  step_done(SwapStep::old_removed);
  // A program just written is often held a moment by an antivirus that scans
  // it. Waiting here, while the running executable is still in place, keeps
  // the placement below from having to wait with the executable's path empty.
  if (auto error = with_file_retries([&] { return plateforme::check_renamable(fresh); })) {
    (void)remove_path_with_retries(fresh);
    return std::unexpected(file_error_to_update_error(text_of(fresh), error));
  }
  // The running executable set aside: renamed on Windows, a second link on Linux.
  if (auto error = with_file_retries([&] { return plateforme::set_aside_running_executable(executable, old); })) {
    (void)remove_path_with_retries(fresh);
    return std::unexpected(file_error_to_update_error(fill("renommage de {}", text_of(executable)), error));
  }
  step_done(SwapStep::set_aside);
  // The new executable at the path; on failure the old one goes back.
  if (auto error = rename_with_retries(fresh, executable)) {
    const std::error_code restored = restore_old(old, executable);
    SelfUpdateFailure failed = file_error_to_update_error(fill("mise en place de {}", text_of(executable)), error);
    // Where the set-aside was a second link the path may still hold the old
    // launcher even though the rename back failed.
    std::error_code looked;
    const bool old_at_path = fs::exists(old, looked) && fs::equivalent(old, executable, looked);
    if (restored && !old_at_path) {
      // Neither launcher is at the path: both are kept, the new one too, so
      // that the player can rename either back.
      log_line(fill("remplacement échoué, ancien exe non remis en place : {} ; ancien launcher : {}, nouveau : {}",
                    restored.message(), text_of(old), text_of(fresh)));
      failed.executable_missing = true;
      return std::unexpected(std::move(failed));
    }
    log_line(fill("remplacement échoué, ancien exe remis en place : {}", outcome_text(restored)));
    (void)remove_path_with_retries(fresh);
    return std::unexpected(std::move(failed));
  }
  step_done(SwapStep::new_in_place);

  auto started = plateforme::start_process(executable, relaunch_arguments(inputs.arguments), executable.parent_path());
  if (!started) {
    std::error_code restored;
    std::error_code present;
    if (fs::exists(old, present)) {
      // Renamed over the new executable: the path is never empty meanwhile.
      restored = rename_with_retries(old, executable);
      if (restored) {
        // Some systems refuse to replace: delete, then rename.
        if (auto removed = remove_path_with_retries(executable)) {
          restored = removed;
        } else {
          restored = rename_with_retries(old, executable);
        }
      }
    }
    log_line(fill("relancement impossible ({}), ancien launcher remis en place : {}", started.error(),
                  outcome_text(restored)));
    return failure(UpdateErrorKind::locked_file,
                   fill("relancement de {} : {}", text_of(executable), started.error()));
  }
  log_line(fill("launcher {} installé, relancement", launcher.version));
  return {};
}

void self_update(SelfUpdateInputs inputs, commun::Sender<SelfUpdateResult> sender, commun::RepaintHandle repaint,
                 SwapHook hook) {
  const plateforme::StayAwake awake;  // no sleep while the task runs
  SelfUpdateResult message;
  try {
    auto done = replace_and_relaunch(inputs, hook);
    if (done) {
      message.result = {};
    } else {
      message.result = std::unexpected(self_update_failure_text(done.error(), inputs.executable));
    }
  } catch (const std::exception& e) {
    message.result = std::unexpected(
        self_update_failure_text(UpdateError{UpdateErrorKind::cannot_write, e.what()}, inputs.executable));
  }
  (void)sender.send(std::move(message));
  repaint.request_repaint();
}

std::string self_update_failure_text(const SelfUpdateFailure& failure, const fs::path& executable) {
  std::string text = present_failure(FailingTask::self_update, failure.error).explanation;
  if (!failure.executable_missing) return text;
  return commun::pick(self_update_stranded_pair(text_of(executable.filename()),
                                                text_of(sibling_exe_path(executable, "old").filename()),
                                                text_of(sibling_exe_path(executable, "nouveau").filename())));
}

void remove_self_update_leftovers(const fs::path& executable) {
  for (const char* word : {"old", "nouveau"}) {
    const fs::path side = sibling_exe_path(executable, word);
    std::error_code looked;
    if (fs::symlink_status(side, looked).type() == fs::file_type::not_found || looked) continue;
    if (auto error = remove_path_with_retries(side)) {
      log_line(fill("{} non supprimé : {}", text_of(side), error.message()));
    } else {
      log_line(fill("{} supprimé", text_of(side)));
    }
  }
}

void remove_self_update_leftovers() {
  if (auto executable = plateforme::executable_path()) remove_self_update_leftovers(*executable);
}

}  // namespace maj
