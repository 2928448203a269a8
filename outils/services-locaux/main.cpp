// velmora-services-locaux --port P --dossier DIR [--scenario FILE]
// Serves DIR on 127.0.0.1:P until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services_locaux.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage : velmora-services-locaux --port P --dossier DOSSIER [--scenario FICHIER]\n");
  return 2;
}

}  // namespace

// Every option takes a value, so arguments are read in pairs. A flag without its value, an unknown
// flag or a missing --dossier all end in usage() and exit status 2.
int main(int argc, char** argv) {
  services_locaux::Options options;
  bool has_folder = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (name == "--port") {
      char* last = nullptr;
      // strtol must use up the whole text, so "80x" stops `last` on 'x' and is refused. An empty
      // value and anything outside 0..65535 are refused too; 0 asks for an ephemeral port.
      long port = std::strtol(value.c_str(), &last, 10);
      if (value.empty() || *last != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<int>(port);
    } else if (name == "--dossier") {
      options.folder = value;
      has_folder = true;
    } else if (name == "--scenario") {
      options.scenario = value;
    } else {
      return usage();
    }
  }
  if (!has_folder) return usage();

  // Blocked before any thread starts, so that only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto server = services_locaux::Server::start(options);
  if (!server) {
    std::fprintf(stderr, "velmora-services-locaux : %s\n", server.error().c_str());
    return 1;
  }
  std::printf("velmora-services-locaux : à l'écoute sur %s (dossier %s)\n", (*server)->base().c_str(),
              options.folder.string().c_str());
  std::fflush(stdout);
  int received = 0;
  // Returns once SIGINT or SIGTERM arrives. Leaving main then destroys the server, whose
  // destructor stops it and joins its listening thread.
  sigwait(&signals, &received);
  std::printf("velmora-services-locaux : arrêt\n");
  return 0;
}
