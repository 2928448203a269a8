// The manifest's addresses (`url` of the game and of the launcher) joined
// with the update address, then checked, as every download is.
#include <string>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "maj/manifeste.hpp"
#include "net/net.hpp"
#include "fuzz/cible.hpp"

namespace {

void join_and_check(std::string_view base, std::string_view url) {
  const std::string joined = net::join_address(base, url);
  const std::string trimmed = commun::trim(url);
  const std::string lower = commun::ascii_lower(trimmed);
  if (lower.starts_with("https://") || lower.starts_with("http://")) {
    if (joined != trimmed) __builtin_trap();
  } else if (!joined.starts_with(std::string(base) + "/")) {
    __builtin_trap();
  }
  (void)config::check_address(joined);
}

}  // namespace

VMR_CIBLE(text) {
  auto manifest = maj::read_manifest(text);
  if (!manifest) return;
  for (std::string_view base : {"https://services.velmora-online.example/maj", "http://127.0.0.1:8080/maj"}) {
    join_and_check(base, manifest->url);
    if (manifest->launcher) join_and_check(base, manifest->launcher->url);
  }
}
