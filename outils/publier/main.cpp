// velmora-publier: makes a signed release from a game folder.
#include <cstdio>
#include <string>
#include <vector>

#include "publier.hpp"

int main(int argc, char** argv) {
  // argv[0] is skipped. A help flag anywhere wins before any other option is checked and prints
  // the usage to stdout with exit code 0.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const auto& a : arguments) {
    if (a == "--aide" || a == "--help" || a == "-h") {
      std::printf("%s\n", publier::usage);
      return 0;
    }
  }
  auto options = publier::read_arguments(arguments);
  if (!options) {
    // A bad command line exits with 2 and prints the reason above the usage; a failed publication
    // below exits with 1.
    std::fprintf(stderr, "%s\n%s\n", options.error().c_str(), publier::usage);
    return 2;
  }
  auto report = publier::publish(*options);
  if (!report) {
    std::fprintf(stderr, "publication impossible : %s\n", report.error().c_str());
    return 1;
  }
  const auto& m = report->manifest;
  // A size the manifest left empty prints as 0.
  std::printf("archive : %s (%llu octets, %llu une fois extraite)\n", report->archive.string().c_str(),
              static_cast<unsigned long long>(m.tailleZip.value_or(0)),
              static_cast<unsigned long long>(m.taille.value_or(0)));
  std::printf("sha256 : %s\n", m.sha256.c_str());
  // The file list and launcher lines appear only when publish produced those files.
  if (report->file_list) std::printf("liste des fichiers : %s\n", report->file_list->string().c_str());
  if (report->launcher) std::printf("launcher : %s\n", report->launcher->string().c_str());
  if (report->launcher_kept) std::printf("launcher : entrée précédente conservée\n");
  std::printf("manifeste : %s\n", report->manifest_path.string().c_str());
  return 0;
}
