// The status polling task: one client for its whole life, a pass at once,
// then one after every interval until nobody listens any more.
#include <condition_variable>
#include <mutex>

#include "config/config.hpp"
#include "maintenance/maintenance.hpp"
#include "net/net.hpp"

namespace maintenance {

namespace {
constexpr std::size_t status_body_limit = 16 * 1024;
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
  std::mutex mutex;
  std::condition_variable_any wake;
  while (true) {
    if (!sender.send(check_status_once(client, base_address))) return;
    repaint.request_repaint();
    std::unique_lock lock(mutex);
    // Nothing notifies `wake`: only the interval or a stop request end the wait.
    wake.wait_for(lock, options.stop, options.interval, [] { return false; });
    if (options.stop.stop_requested()) return;
  }
}

}  // namespace maintenance
