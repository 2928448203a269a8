// Started by tests/windows/proxy-wine: the proxy route of the user's
// settings for each address, in one process (the routes kept for the session
// are the process's), one line each on standard output:
//
//   sonde-proxy route URL [route URL | injoignable URL PROXY]...
//
// "route URL" prints "<proxy or direct> <source>" and, when the route has
// one, " contournement=<libcurl's bypass list>"; "injoignable URL PROXY"
// says that a request to URL could not reach PROXY.
#include <cstdio>
#include <string>
#include <vector>

#include "plateforme/plateforme.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args = plateforme::command_line_arguments(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "route" && i + 1 < args.size()) {
      const auto route = plateforme::proxy_for_address(args[++i]);
      std::string line = !route ? "aucun" : route->proxy.empty() ? "direct " + route->source : route->proxy + " " + route->source;
      if (route && !route->bypass.empty()) line += " contournement=" + route->bypass;
      plateforme::write_text(stdout, line + "\n");
    } else if (args[i] == "injoignable" && i + 2 < args.size()) {
      plateforme::note_proxy_unreachable(args[i + 1], args[i + 2]);
      i += 2;
    } else {
      plateforme::write_text(stderr, "sonde-mandataire : argument inattendu : " + args[i] + "\n");
      return 2;
    }
  }
  return 0;
}
