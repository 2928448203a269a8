// The status polling task: one client for its whole life, a pass at once,
// then one after every interval until nobody listens any more.
#include <algorithm>
#include <chrono>
#include <thread>

#include "config/config.hpp"
#include "maintenance/maintenance.hpp"
#include "net/net.hpp"

namespace maintenance {

namespace {

constexpr std::size_t status_body_limit = 16 * 1024;

// Waits out the interval; false when a stop request ended it. The stop token
// is looked at in short slices instead of through std::stop_callback: with
// mingw-w64's GCC 12, destroying a callback while the requesting thread still
// runs it can wait forever (a lost wake-up in its semaphore). The window's
// task has no stop source and just sleeps the interval.
bool wait_interval(const StatusTaskOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.interval;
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

StatusEvent check_status_once(net::HttpClient& client, std::string_view base_address) {
  if (auto refusal = config::check_address(base_address)) return StatusFailure{*refusal};
  net::Request request = net::get_request(net::join_address(base_address, "api/etat"));
  net::add_accept_language(request, commun::language_code(commun::current_language()));
  auto answer = client.send(request);
  if (!answer) return StatusFailure{commun::fill("requête : {}", answer.error().text)};
  auto body = answer->read_text(status_body_limit);
  if (!body) return StatusFailure{commun::fill("lecture : {}", body.error().text)};
  auto document = read_status_document(*body);
  if (!document) return StatusFailure{commun::fill("état illisible : {}", document.error())};
  return build_server_status(*document, std::chrono::steady_clock::now());
}

void run_status_task(std::string base_address, commun::Sender<StatusEvent> sender, commun::RepaintHandle repaint,
                     StatusTaskOptions options) {
  net::HttpClient client = net::make_service_client();
  while (true) {
    if (!sender.send(check_status_once(client, base_address))) return;
    repaint.request_repaint();
    if (!wait_interval(options)) return;
  }
}

}  // namespace maintenance
