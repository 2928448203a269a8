// The status polling task: one client and one set of held answers for its
// whole life, polls spread in time so that launchers started together do not
// ask together, and a service that asks for quiet is given it.
#include <algorithm>
#include <chrono>
#include <thread>

#include "config/config.hpp"
#include "maintenance/maintenance.hpp"
#include "net/conditionnel.hpp"
#include "net/net.hpp"
#include "net/rythme.hpp"

namespace maintenance {

namespace {

constexpr std::size_t status_body_limit = 16 * 1024;

// Waits until `deadline`; false when a stop request ended it. The stop token
// is looked at in short slices instead of through std::stop_callback: with
// mingw-w64's GCC 12, destroying a callback while the requesting thread still
// runs it can wait forever (a lost wake-up in its semaphore). The window's
// task has no stop source and just sleeps.
bool wait_until(std::chrono::steady_clock::time_point deadline, const StatusTaskOptions& options) {
  if (!options.stop.stop_possible()) {
    std::this_thread::sleep_until(deadline);
    return true;
  }
  constexpr std::chrono::steady_clock::duration slice = std::chrono::milliseconds(50);
  while (!options.stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(std::min(deadline - now, slice));
  }
  return false;
}

}  // namespace

StatusPoll poll_status(net::HttpClient& client, std::string_view base_address, net::ConditionalCache& cache,
                       std::chrono::system_clock::time_point now) {
  if (auto refusal = config::check_address(base_address)) return {StatusFailure{*refusal}, std::nullopt};
  net::Request request = net::get_request(net::join_address(base_address, "api/etat"));
  net::add_accept_language(request, commun::language_code(commun::current_language()));
  auto fetched = net::fetch_with_validators(client, std::move(request), status_body_limit, true, cache);
  if (!fetched) {
    const net::FetchFailure& failure = fetched.error();
    if (failure.kind == net::FetchFailure::Kind::read) {
      return {StatusFailure{commun::fill("lecture : {}", failure.text)}, std::nullopt};
    }
    std::optional<std::chrono::seconds> wait;
    if (failure.status && net::status_asks_to_wait(*failure.status) && failure.retry_after) {
      wait = net::parse_retry_after(*failure.retry_after, now);
    }
    if (wait && wait->count() > 0) {
      return {StatusFailure{commun::fill("requête : {} (le service demande d'attendre {} s)", failure.text,
                                         wait->count())},
              wait};
    }
    return {StatusFailure{commun::fill("requête : {}", failure.text)}, std::nullopt};
  }
  auto document = read_status_document(fetched->body);
  if (!document) return {StatusFailure{commun::fill("état illisible : {}", document.error())}, std::nullopt};
  return {build_server_status(*document, std::chrono::steady_clock::now()), std::nullopt};
}

StatusEvent check_status_once(net::HttpClient& client, std::string_view base_address) {
  net::ConditionalCache nothing_held(false);
  return poll_status(client, base_address, nothing_held).event;
}

void run_status_task(std::string base_address, commun::Sender<StatusEvent> sender, commun::RepaintHandle repaint,
                     StatusTaskOptions options) {
  net::HttpClient client = net::make_service_client();
  net::ConditionalCache& cache = net::process_conditional_cache();
  net::PollTiming timing;
  timing.period = options.interval;
  net::PollRhythm rhythm(timing, options.draw);
  auto next = rhythm.first_poll(std::chrono::steady_clock::now());
  while (true) {
    if (!wait_until(next, options)) return;
    StatusPoll poll = poll_status(client, base_address, cache);
    const bool good = std::holds_alternative<ServerStatus>(poll.event);
    if (!sender.send(std::move(poll.event))) return;
    repaint.request_repaint();
    const auto now = std::chrono::steady_clock::now();
    next = good ? rhythm.after_success(now) : rhythm.after_failure(now, poll.server_wait);
  }
}

}  // namespace maintenance
