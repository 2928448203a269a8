// WordPress stand-in: the REST routes `categories` and `posts` (with the
// featured picture embedded), answered the way WordPress does — HTML with
// entities in the rendered texts, the read-more ending of excerpts, slashes
// and non-ASCII characters escaped — plus plain pages for the post links.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>

#include "interne.hpp"

namespace services_locaux::detail {

namespace {

struct Categorie {
  std::uint64_t id = 0;
  std::string slug;
  std::string nom;
  std::string description;
};

struct Image {
  std::string fichier;
  std::optional<std::uint64_t> largeur;
  std::optional<std::uint64_t> hauteur;
  std::vector<std::pair<std::string, std::string>> tailles;  // size name, file
};

struct Article {
  std::uint64_t id = 0;
  std::string date;  // YYYY-MM-DDTHH:MM:SS
  std::string slug;
  std::string titre;    // HTML
  std::string extrait;  // HTML, without the read-more ending
  std::string contenu;  // HTML
  std::vector<std::uint64_t> categories;
  std::optional<Image> image;
};

struct Contenu {
  std::vector<Categorie> categories;
  std::vector<Article> articles;
};

std::optional<std::string> texte(const Json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> entier(const Json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::expected<Contenu, std::string> lire_contenu(const fs::path& dossier_site) {
  std::ifstream entree(dossier_site / "site.json", std::ios::binary);
  if (!entree) return std::unexpected(std::string("site.json introuvable"));
  std::string brut{std::istreambuf_iterator<char>(entree), std::istreambuf_iterator<char>()};
  Json document = Json::parse(brut, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::unexpected(std::string("site.json : JSON invalide"));
  const Json aucune = Json::array();
  auto liste_de = [&](const char* cle) -> const Json& {
    auto it = document.find(cle);
    return it != document.end() && it->is_array() ? *it : aucune;
  };
  Contenu contenu;
  for (const Json& c : liste_de("categories")) {
    if (!c.is_object()) return std::unexpected(std::string("site.json : catégorie mal formée"));
    auto id = entier(c, "id");
    auto slug = texte(c, "slug");
    auto nom = texte(c, "name");
    if (!id || !slug || !nom) return std::unexpected(std::string("site.json : catégorie mal formée"));
    contenu.categories.push_back({*id, *slug, *nom, texte(c, "description").value_or("")});
  }
  for (const Json& a : liste_de("articles")) {
    if (!a.is_object()) return std::unexpected(std::string("site.json : article mal formé"));
    Article article;
    auto id = entier(a, "id");
    auto date = texte(a, "date");
    auto slug = texte(a, "slug");
    auto titre = texte(a, "titre");
    if (!id || !date || date->size() < 10 || !slug || !titre) {
      return std::unexpected(std::string("site.json : article mal formé"));
    }
    article.id = *id;
    article.date = *date;
    article.slug = *slug;
    article.titre = *titre;
    article.extrait = texte(a, "extrait").value_or("");
    article.contenu = texte(a, "contenu").value_or("<p>" + article.extrait + "</p>\n");
    if (auto ids = a.find("categories"); ids != a.end() && ids->is_array()) {
      for (const Json& c : *ids) {
        if (c.is_number_unsigned()) article.categories.push_back(c.get<std::uint64_t>());
      }
    }
    if (auto it = a.find("image"); it != a.end() && it->is_object()) {
      auto fichier = texte(*it, "fichier");
      if (!fichier) return std::unexpected(std::string("site.json : image sans fichier"));
      Image image{*fichier, entier(*it, "largeur"), entier(*it, "hauteur"), {}};
      if (auto tailles = it->find("tailles"); tailles != it->end() && tailles->is_object()) {
        for (const auto& [nom, valeur] : tailles->items()) {
          if (valeur.is_string()) image.tailles.emplace_back(nom, valeur.get<std::string>());
        }
      }
      article.image = std::move(image);
    }
    contenu.articles.push_back(std::move(article));
  }
  return contenu;
}

std::vector<std::string> liste(std::string_view valeur) {
  std::vector<std::string> elements;
  for (std::size_t debut = 0; debut <= valeur.size();) {
    std::size_t fin = valeur.find(',', debut);
    if (fin == std::string_view::npos) fin = valeur.size();
    if (fin > debut) elements.emplace_back(valeur.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return elements;
}

std::optional<std::string> parametre(const std::multimap<std::string, std::string>& parametres, const std::string& nom) {
  auto it = parametres.find(nom);
  if (it == parametres.end()) return std::nullopt;
  return it->second;
}

// WordPress's JSON: \uXXXX for non-ASCII characters and "\/" for slashes. A
// slash only ever appears inside strings, so the replacement is safe.
std::string json_wordpress(const Json& valeur) {
  std::string brut = valeur.dump(-1, ' ', true, Json::error_handler_t::replace);
  std::string sortie;
  sortie.reserve(brut.size() + brut.size() / 8);
  for (char c : brut) {
    if (c == '/') sortie += '\\';
    sortie += c;
  }
  return sortie;
}

Reponse reponse_wordpress(int statut, const Json& corps) {
  Reponse reponse;
  reponse.statut = statut;
  reponse.corps = json_wordpress(corps);
  return reponse;
}

Reponse erreur_rest(int statut, std::string_view code, std::string_view message, Json donnees = Json::object()) {
  donnees["status"] = statut;
  return reponse_wordpress(statut, Json{{"code", code}, {"message", message}, {"data", donnees}});
}

std::string type_image(std::string_view fichier) {
  auto fin = [&](std::string_view e) { return fichier.size() >= e.size() && fichier.substr(fichier.size() - e.size()) == e; };
  if (fin(".png")) return "image/png";
  if (fin(".jpg") || fin(".jpeg")) return "image/jpeg";
  if (fin(".bmp")) return "image/bmp";
  if (fin(".webp")) return "image/webp";
  if (fin(".gif")) return "image/gif";
  return "application/octet-stream";
}

std::string route_rest(std::string_view base, std::string_view route) {
  return std::string(base) + "/?rest_route=" + std::string(route);
}

std::string lien_article(std::string_view base, const Article& article) {
  // /YYYY/MM/DD/slug/, WordPress's date permalinks.
  return std::string(base) + "/" + article.date.substr(0, 4) + "/" + article.date.substr(5, 2) + "/" +
         article.date.substr(8, 2) + "/" + article.slug + "/";
}

Json media(std::string_view base, const Article& article) {
  const Image& image = *article.image;
  const std::string adresse = std::string(base) + "/site/images/" + image.fichier;
  const std::string type = type_image(image.fichier);
  Json tailles = Json::object();
  auto taille = [&](const std::string& fichier) {
    Json t{{"file", fichier}};
    if (fichier == image.fichier && image.largeur && image.hauteur) {
      t["width"] = *image.largeur;
      t["height"] = *image.hauteur;
    }
    t["mime_type"] = type_image(fichier);
    t["source_url"] = std::string(base) + "/site/images/" + fichier;
    return t;
  };
  for (const auto& [nom, fichier] : image.tailles) tailles[nom] = taille(fichier);
  tailles["full"] = taille(image.fichier);
  Json details = Json::object();
  if (image.largeur) details["width"] = *image.largeur;
  if (image.hauteur) details["height"] = *image.hauteur;
  details["file"] = image.fichier;
  details["sizes"] = tailles;
  details["image_meta"] = Json::object();
  const std::uint64_t id = 100000 + article.id;
  return Json{{"id", id},
              {"date", article.date},
              {"slug", image.fichier},
              {"type", "attachment"},
              {"link", lien_article(base, article) + image.fichier + "/"},
              {"title", {{"rendered", image.fichier}}},
              {"author", 1},
              {"caption", {{"rendered", ""}}},
              {"alt_text", ""},
              {"media_type", "image"},
              {"mime_type", type},
              {"media_details", details},
              {"source_url", adresse},
              {"_links", {{"self", Json::array({{{"href", route_rest(base, "/wp/v2/media/" + std::to_string(id))}}})}}}};
}

Json post(std::string_view base, const Article& article, bool avec_media) {
  Json liens{{"self", Json::array({{{"href", route_rest(base, "/wp/v2/posts/" + std::to_string(article.id))}}})},
             {"collection", Json::array({{{"href", route_rest(base, "/wp/v2/posts")}}})}};
  if (article.image) {
    liens["wp:featuredmedia"] = Json::array(
        {{{"embeddable", true}, {"href", route_rest(base, "/wp/v2/media/" + std::to_string(100000 + article.id))}}});
  }
  Json objet{{"id", article.id},
             {"date", article.date},
             {"date_gmt", article.date},
             {"guid", {{"rendered", std::string(base) + "/?p=" + std::to_string(article.id)}}},
             {"modified", article.date},
             {"modified_gmt", article.date},
             {"slug", article.slug},
             {"status", "publish"},
             {"type", "post"},
             {"link", lien_article(base, article)},
             {"title", {{"rendered", article.titre}}},
             {"content", {{"rendered", article.contenu}, {"protected", false}}},
             {"excerpt", {{"rendered", "<p>" + article.extrait + " [&hellip;]</p>\n"}, {"protected", false}}},
             {"author", 1},
             {"featured_media", article.image ? 100000 + article.id : 0},
             {"sticky", false},
             {"format", "standard"},
             {"categories", article.categories},
             {"tags", Json::array()},
             {"_links", liens}};
  if (avec_media && article.image) objet["_embedded"] = Json{{"wp:featuredmedia", Json::array({media(base, article)})}};
  return objet;
}

// `_fields` keeps the named top-level keys (a dotted name keeps its first part).
Json filtrer(const Json& objet, const std::optional<std::string>& champs) {
  if (!champs) return objet;
  std::set<std::string> gardes;
  for (const std::string& champ : liste(*champs)) gardes.insert(champ.substr(0, champ.find('.')));
  Json filtre = Json::object();
  for (const auto& [cle, valeur] : objet.items()) {
    if (gardes.contains(cle)) filtre[cle] = valeur;
  }
  return filtre;
}

std::expected<std::uint64_t, Reponse> par_page(const std::multimap<std::string, std::string>& parametres) {
  auto valeur = parametre(parametres, "per_page");
  if (!valeur) return 10;
  std::uint64_t nombre = 0;
  auto [fin, erreur] = std::from_chars(valeur->data(), valeur->data() + valeur->size(), nombre);
  if (erreur != std::errc() || fin != valeur->data() + valeur->size() || nombre < 1 || nombre > 100) {
    return std::unexpected(erreur_rest(400, "rest_invalid_param", "Invalid parameter(s): per_page",
                                       Json{{"params", {{"per_page", "per_page must be between 1 (inclusive) and 100 (inclusive)"}}}}));
  }
  return nombre;
}

Reponse categories(const Contenu& contenu, std::string_view base, const std::multimap<std::string, std::string>& parametres) {
  auto nombre = par_page(parametres);
  if (!nombre) return nombre.error();
  std::optional<std::set<std::string>> slugs;
  if (auto valeur = parametre(parametres, "slug")) {
    auto elements = liste(*valeur);
    slugs.emplace(elements.begin(), elements.end());
  }
  std::vector<const Categorie*> choisies;
  for (const Categorie& c : contenu.categories) {
    if (!slugs || slugs->contains(c.slug)) choisies.push_back(&c);
  }
  // WordPress lists terms by name.
  std::ranges::stable_sort(choisies, {}, [](const Categorie* c) { return c->nom; });
  Json sortie = Json::array();
  const auto champs = parametre(parametres, "_fields");
  for (const Categorie* c : choisies) {
    if (sortie.size() >= *nombre) break;
    std::size_t compte = std::ranges::count_if(contenu.articles, [&](const Article& a) {
      return std::ranges::find(a.categories, c->id) != a.categories.end();
    });
    Json objet{{"id", c->id},
               {"count", compte},
               {"description", c->description},
               {"link", std::string(base) + "/category/" + c->slug + "/"},
               {"name", c->nom},
               {"slug", c->slug},
               {"taxonomy", "category"},
               {"parent", 0},
               {"meta", Json::array()},
               {"_links", {{"self", Json::array({{{"href", route_rest(base, "/wp/v2/categories/" + std::to_string(c->id))}}})}}}};
    sortie.push_back(filtrer(objet, champs));
  }
  Reponse reponse = reponse_wordpress(200, sortie);
  reponse.entetes.emplace_back("X-WP-Total", std::to_string(choisies.size()));
  reponse.entetes.emplace_back("X-WP-TotalPages", choisies.empty() ? "0" : "1");
  return reponse;
}

Reponse posts(const Contenu& contenu, std::string_view base, const std::multimap<std::string, std::string>& parametres) {
  auto nombre = par_page(parametres);
  if (!nombre) return nombre.error();
  std::optional<std::set<std::uint64_t>> voulues;
  if (auto valeur = parametre(parametres, "categories")) {
    voulues.emplace();
    for (const std::string& element : liste(*valeur)) {
      std::uint64_t id = 0;
      auto [fin, erreur] = std::from_chars(element.data(), element.data() + element.size(), id);
      if (erreur != std::errc() || fin != element.data() + element.size()) {
        return erreur_rest(400, "rest_invalid_param", "Invalid parameter(s): categories",
                           Json{{"params", {{"categories", "categories[0] is not of type integer."}}}});
      }
      voulues->insert(id);
    }
  }
  bool avec_media = false;
  if (auto embed = parametre(parametres, "_embed")) {
    auto noms = liste(*embed);
    avec_media = embed->empty() || *embed == "1" || *embed == "true" || std::ranges::find(noms, "wp:featuredmedia") != noms.end();
  }
  std::vector<const Article*> choisis;
  for (const Article& a : contenu.articles) {
    bool garde = !voulues || std::ranges::any_of(a.categories, [&](std::uint64_t c) { return voulues->contains(c); });
    if (garde) choisis.push_back(&a);
  }
  std::ranges::stable_sort(choisis, std::greater<>{}, [](const Article* a) { return a->date; });
  const auto champs = parametre(parametres, "_fields");
  Json sortie = Json::array();
  for (const Article* a : choisis) {
    if (sortie.size() >= *nombre) break;
    sortie.push_back(filtrer(post(base, *a, avec_media), champs));
  }
  Reponse reponse = reponse_wordpress(200, sortie);
  reponse.entetes.emplace_back("X-WP-Total", std::to_string(choisis.size()));
  reponse.entetes.emplace_back("X-WP-TotalPages", std::to_string((choisis.size() + *nombre - 1) / *nombre));
  return reponse;
}

Reponse page_html(int statut, std::string_view titre, std::string_view corps) {
  Reponse reponse;
  reponse.statut = statut;
  reponse.type = "text/html; charset=utf-8";
  reponse.corps = "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + std::string(titre) +
                  " &ndash; Velmora Online</title></head>\n<body>\n<h1>" + std::string(titre) + "</h1>\n" +
                  std::string(corps) + "\n<p><a href=\"/\">Velmora Online</a></p>\n</body></html>\n";
  return reponse;
}

}  // namespace

Reponse site_rest(const fs::path& dossier_site, std::string_view base,
                  const std::multimap<std::string, std::string>& parametres) {
  auto contenu = lire_contenu(dossier_site);
  if (!contenu) return erreur_rest(500, "vmr_site_illisible", contenu.error());
  std::string route = parametre(parametres, "rest_route").value_or("/");
  while (route.size() > 1 && route.back() == '/') route.pop_back();
  if (route == "/wp/v2/categories") return categories(*contenu, base, parametres);
  if (route == "/wp/v2/posts") return posts(*contenu, base, parametres);
  return erreur_rest(404, "rest_no_route", "No route was found matching the URL and request method.");
}

Reponse site_page(const fs::path& dossier_site, std::string_view base, std::string_view chemin) {
  auto contenu = lire_contenu(dossier_site);
  if (!contenu) return page_html(404, "Introuvable", "<p>Cette page n&rsquo;existe pas.</p>");
  if (chemin == "/") {
    std::string liste_html = "<ul>\n";
    for (const Article& a : contenu->articles) {
      liste_html += "<li><a href=\"" + lien_article(base, a) + "\">" + a.titre + "</a></li>\n";
    }
    return page_html(200, "Actualit&eacute;s", liste_html + "</ul>");
  }
  for (const Article& a : contenu->articles) {
    if (lien_article(base, a) == std::string(base) + std::string(chemin)) return page_html(200, a.titre, a.contenu);
  }
  return page_html(404, "Introuvable", "<p>Cette page n&rsquo;existe pas.</p>");
}

}  // namespace services_locaux::detail
