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

int main(int argc, char** argv) {
  services_locaux::Options options;
  bool a_dossier = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view nom = argv[i];
    if (i + 1 >= argc) return usage();
    std::string valeur = argv[++i];
    if (nom == "--port") {
      char* fin = nullptr;
      long port = std::strtol(valeur.c_str(), &fin, 10);
      if (valeur.empty() || *fin != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<int>(port);
    } else if (nom == "--dossier") {
      options.folder = valeur;
      a_dossier = true;
    } else if (nom == "--scenario") {
      options.scenario = valeur;
    } else {
      return usage();
    }
  }
  if (!a_dossier) return usage();

  // Blocked before any thread starts, so that only sigwait below sees them.
  sigset_t signaux;
  sigemptyset(&signaux);
  sigaddset(&signaux, SIGINT);
  sigaddset(&signaux, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signaux, nullptr);

  auto serveur = services_locaux::Server::start(options);
  if (!serveur) {
    std::fprintf(stderr, "velmora-services-locaux : %s\n", serveur.error().c_str());
    return 1;
  }
  std::printf("velmora-services-locaux : à l'écoute sur %s (dossier %s)\n", (*serveur)->base().c_str(),
              options.folder.string().c_str());
  std::fflush(stdout);
  int recu = 0;
  sigwait(&signaux, &recu);
  std::printf("velmora-services-locaux : arrêt\n");
  return 0;
}
