#include <algorithm>
#include <charconv>

#include "interne.hpp"
#include "plateforme/plateforme.hpp"

namespace services_locaux::detail {

namespace {

std::string type_du_fichier(const fs::path& chemin) {
  std::string extension = plateforme::path_to_utf8(chemin.extension());
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".json") return "application/json; charset=utf-8";
  if (extension == ".zip") return "application/zip";
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".bmp") return "image/bmp";
  if (extension == ".webp") return "image/webp";
  if (extension == ".gif") return "image/gif";
  if (extension == ".txt" || extension == ".sig") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<std::uint64_t> nombre(std::string_view texte) {
  if (texte.empty() || !std::ranges::all_of(texte, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t valeur = 0;
  auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

std::string_view sans_espaces(std::string_view texte) {
  while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t')) texte.remove_prefix(1);
  while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t')) texte.remove_suffix(1);
  return texte;
}

struct Plage {
  enum class Sorte { ignoree, hors_fichier, valide } sorte = Sorte::ignoree;
  std::uint64_t debut = 0;
  std::uint64_t fin = 0;  // included
};

// One range of the `bytes` unit. A header that does not read, or asks for
// several ranges, is ignored (the whole file is sent), as HTTP allows.
Plage lire_range(std::string_view entete, std::uint64_t taille) {
  using Sorte = Plage::Sorte;
  entete = sans_espaces(entete);
  if (entete.size() < 6) return {};
  std::string unite(entete.substr(0, 6));
  std::ranges::transform(unite, unite.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (unite != "bytes=") return {};
  std::string_view plage = sans_espaces(entete.substr(6));
  if (plage.find(',') != std::string_view::npos) return {};
  std::size_t tiret = plage.find('-');
  if (tiret == std::string_view::npos) return {};
  std::string_view gauche = sans_espaces(plage.substr(0, tiret));
  std::string_view droite = sans_espaces(plage.substr(tiret + 1));
  if (gauche.empty()) {
    auto suffixe = nombre(droite);
    if (!suffixe) return {};
    if (*suffixe == 0 || taille == 0) return {Sorte::hors_fichier};
    std::uint64_t longueur = std::min(*suffixe, taille);
    return {Sorte::valide, taille - longueur, taille - 1};
  }
  auto debut = nombre(gauche);
  if (!debut) return {};
  std::optional<std::uint64_t> fin;
  if (!droite.empty()) {
    fin = nombre(droite);
    if (!fin || *fin < *debut) return {};
  }
  if (*debut >= taille) return {Sorte::hors_fichier};
  return {Sorte::valide, *debut, fin ? std::min(*fin, taille - 1) : taille - 1};
}

}  // namespace

std::optional<fs::path> fichier_sous(const fs::path& racine, std::string_view relatif) {
  if (relatif.empty() || relatif.find('\0') != std::string_view::npos || relatif.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  for (std::size_t debut = 0; debut <= relatif.size();) {
    std::size_t fin = relatif.find('/', debut);
    if (fin == std::string_view::npos) fin = relatif.size();
    std::string_view segment = relatif.substr(debut, fin - debut);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    debut = fin + 1;
  }
  std::error_code erreur;
  fs::path base = fs::canonical(racine, erreur);
  if (erreur) return std::nullopt;
  // Resolving links as well keeps a link that points outside from serving.
  fs::path cible = fs::canonical(base / plateforme::path_from_utf8(relatif), erreur);
  if (erreur) return std::nullopt;
  auto [dans_base, dans_cible] = std::mismatch(base.begin(), base.end(), cible.begin(), cible.end());
  (void)dans_cible;
  if (dans_base != base.end()) return std::nullopt;
  if (!fs::is_regular_file(cible, erreur)) return std::nullopt;
  return cible;
}

Reponse servir_fichier(const fs::path& racine, std::string_view relatif, std::optional<std::string_view> range,
                       const Regle* regle) {
  auto chemin = fichier_sous(racine, relatif);
  std::error_code erreur;
  std::uint64_t taille = chemin ? fs::file_size(*chemin, erreur) : 0;
  if (!chemin || erreur) return reponse_json(404, Json{{"erreur", "fichier introuvable"}});

  Reponse reponse;
  reponse.type = type_du_fichier(*chemin);
  reponse.entetes.emplace_back("Accept-Ranges", "bytes");
  auto hors_fichier = [&] {
    Reponse refus;
    refus.statut = 416;
    refus.type = "text/plain; charset=utf-8";
    refus.entetes.emplace_back("Content-Range", "bytes */" + std::to_string(taille));
    return refus;
  };
  if (range && regle != nullptr && regle->forcer_416) return hors_fichier();

  reponse.fichier = *chemin;
  reponse.longueur = taille;
  if (!range || (regle != nullptr && regle->ignorer_range)) return reponse;

  Plage plage = lire_range(*range, taille);
  if (plage.sorte == Plage::Sorte::ignoree) return reponse;
  if (plage.sorte == Plage::Sorte::hors_fichier) return hors_fichier();
  reponse.statut = 206;
  reponse.debut = plage.debut;
  reponse.longueur = plage.fin - plage.debut + 1;
  std::uint64_t annonce = regle != nullptr && regle->content_range_faux ? plage.debut + 1 : plage.debut;
  reponse.entetes.emplace_back(
      "Content-Range", "bytes " + std::to_string(annonce) + "-" + std::to_string(plage.fin) + "/" + std::to_string(taille));
  return reponse;
}

}  // namespace services_locaux::detail
