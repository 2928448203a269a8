/*
 * Runs one update check. fetch_plan reads version.json through the conditional cache, rejects a
 * body it cannot use, sizes the archive and may announce a launcher update. check_for_updates
 * wraps it and turns every error or exception into failure texts. Both functions post on the same
 * sender and repaint handle, so a LauncherUpdateAvailable, when one is sent, always goes out
 * before the single CheckFinished.
 */
#include "maj/recherche_maj.hpp"

#include <exception>

#include "config/config.hpp"
#include "journal/journal.hpp"
#include "net/conditionnel.hpp"
#include "net/net.hpp"

namespace maj {

using commun::fill;

namespace {

// Cap on the version.json body handed to fetch_with_validators: 10 × 1,048,576 = 10,485,760 bytes.
constexpr std::size_t manifest_limit = 10 * 1048576;

// When known is false, bytes stays 0 and only serves as a placeholder in the UpdatePlan.
struct ArchiveSize {
  bool known = false;
  std::uint64_t bytes = 0;
};

// tailleZip when the manifest gives it, else the archive's content-length.
// Never fails the check: an unknown size only changes disk estimates.
ArchiveSize measure_archive(net::HttpClient& client, const std::string& update_address, const Manifeste& manifest) {
  // A size given by the manifest is used as is, with no HEAD request.
  if (manifest.tailleZip) return {true, *manifest.tailleZip};
  const std::string address = net::join_address(update_address, manifest.url);
  // A refused archive address leaves the size unknown rather than failing the check.
  if (config::check_address(address)) return {};
  auto answer = client.send(net::head_request(address));
  if (!answer) {
    journal::log_line(fill("taille du zip inconnue ({}) : {}", address, answer.error().text));
    return {};
  }
  auto length = answer->header("content-length");
  if (!length) return {};
  auto bytes = parse_content_length(*length);
  if (!bytes) return {};
  return {true, *bytes};
}

std::expected<UpdatePlan, UpdateError> fetch_plan(const std::string& update_address, commun::Sender<UpdateEvent>& sender,
                                                  const commun::RepaintHandle& repaint, net::ConditionalCache& cache) {
  // Every manifest problem below is reported as unexpected_answer with its own detail text.
  auto unexpected = [](std::string detail) {
    return std::unexpected(UpdateError{UpdateErrorKind::unexpected_answer, std::move(detail)});
  };
  net::HttpClient client = net::make_service_client();
  // The refusal text becomes the error detail, and no request is sent.
  if (auto refusal = config::check_address(update_address)) return unexpected(*refusal);

  const std::string address = net::join_address(update_address, "version.json");
  std::string body;
  {
    auto fetched = net::fetch_with_validators(client, net::get_request(address), manifest_limit, true, cache);
    if (!fetched) {
      const net::FetchFailure& failure = fetched.error();
      // A not-modified answer with no cached copy leaves no body to read, so it is an unexpected
      // answer rather than an HTTP error.
      if (failure.kind == net::FetchFailure::Kind::not_modified_without_copy) {
        return unexpected(fill("{} : {}", address, failure.text));
      }
      return std::unexpected(http_error_to_update_error(address, failure.status, failure.text));
    }
    body = std::move(fetched->body);
  }

  auto manifest = read_manifest(body);
  if (!manifest) return unexpected(fill("version.json illisible : {}", manifest.error()));
  auto version = parse_version(manifest->version);
  if (!version) return unexpected(version.error());
  if (!is_sha256_text(manifest->sha256)) {
    return unexpected("version.json : empreinte sha256 invalide (64 caractères hexadécimaux)");
  }
  // A bad versionMinimale is only logged; the plan is still returned.
  if (manifest->versionMinimale && !parse_version(*manifest->versionMinimale)) {
    journal::log_line(fill("version.json : versionMinimale « {} » invalide, ignorée", *manifest->versionMinimale));
  }

  const ArchiveSize size = measure_archive(client, update_address, *manifest);

  // Sent here, before the plan returns, so this event always comes before CheckFinished.
  if (manifest->launcher && is_newer_than_launcher(manifest->launcher->version)) {
    sender.send(LauncherUpdateAvailable{*manifest->launcher});
    repaint.request_repaint();
  }
  return UpdatePlan{std::move(*manifest), *version, size.known, size.bytes};
}

}  // namespace

void check_for_updates(std::string update_address, commun::Sender<UpdateEvent> sender, commun::RepaintHandle repaint,
                       net::ConditionalCache& cache) {
  // Starts as an empty failure so that result holds a value; every path below replaces it.
  std::expected<UpdatePlan, FailureTexts> result = std::unexpected(FailureTexts{});
  try {
    auto plan = fetch_plan(update_address, sender, repaint, cache);
    if (plan) {
      result = std::move(*plan);
    } else {
      result = std::unexpected(present_failure(FailingTask::update_check, plan.error()));
    }
  } catch (const std::exception& e) {
    // The task must end with its one message whatever happens.
    result = std::unexpected(present_failure(FailingTask::update_check,
                                             UpdateError{UpdateErrorKind::unexpected_answer, e.what()}));
  } catch (...) {
    result = std::unexpected(present_failure(
        FailingTask::update_check, UpdateError{UpdateErrorKind::unexpected_answer, "erreur inattendue"}));
  }
  // Reached on every path, since both catch clauses take any exception.
  sender.send(CheckFinished{std::move(result)});
  repaint.request_repaint();
}

}  // namespace maj
