#include "interface/pages_site.hpp"

#include "commun/langue.hpp"

namespace interface::panels {

std::string site_page(std::string_view root, SitePage page) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  switch (page) {
    case SitePage::root:
      return std::string(root);
    case SitePage::account:
      return commun::fill("{}/?vmr=compte", root);
    case SitePage::patch_notes:
      return commun::fill("{}/?vmr=notes", root);
    case SitePage::cards:
      return commun::fill("{}/?vmr=cartes", root);
  }
  // Reached only for a value outside the listed enumerators; it falls back to the bare root.
  return std::string(root);
}

}  // namespace interface::panels
