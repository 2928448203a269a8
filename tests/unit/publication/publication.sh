#!/usr/bin/env bash
# The release switch: configuring this source tree again, without then with
# the release key. Neither configure may make a development key.
#   publication.sh SOURCE
set -euo pipefail
source=$1
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
echec() { echo "ÉCHEC : $*" >&2; exit 1; }

if cmake -S "$source" -B "$travail/sans-cle" -G Ninja -DVMR_PUBLICATION=ON >"$travail/sans-cle.log" 2>&1; then
  echec "une construction de publication sans VMR_CLE_PUBLIQUE a été configurée"
fi
grep -q "VMR_PUBLICATION=ON demande la clé de publication" "$travail/sans-cle.log" ||
  { cat "$travail/sans-cle.log" >&2; echec "message de refus absent"; }
[ ! -e "$travail/sans-cle/cles-dev" ] || echec "clé de développement générée malgré VMR_PUBLICATION"

if cmake -S "$source" -B "$travail/absente" -G Ninja -DVMR_PUBLICATION=ON \
    -DVMR_CLE_PUBLIQUE="$travail/nulle-part.txt" >"$travail/absente.log" 2>&1; then
  echec "une clé de publication introuvable a été acceptée"
fi
grep -qF "VMR_CLE_PUBLIQUE : $travail/nulle-part.txt introuvable" "$travail/absente.log" ||
  { cat "$travail/absente.log" >&2; echec "message de refus de la clé introuvable absent"; }
[ ! -e "$travail/absente/cles-dev" ] || echec "clé de développement générée pour une clé de publication introuvable"

# A key file that is not an Ed25519 public key in base64 (32 bytes: 44
# characters ending with one "=") stops the configuration with the reason.
cles_fausses=(
  "vide:"
  "31-octets:$(head -c 31 /dev/zero | base64 -w0)"
  "33-octets:$(head -c 33 /dev/zero | base64 -w0)"
  "texte:pas une clé publique du tout, ni du base64 !!"
  "sans-remplissage:$(head -c 32 /dev/zero | base64 -w0 | tr -d =)"
)
for cas in "${cles_fausses[@]}"; do
  nom=${cas%%:*}
  printf '%s\n' "${cas#*:}" >"$travail/cle-$nom.txt"
  if cmake -S "$source" -B "$travail/fausse-$nom" -G Ninja -DVMR_PUBLICATION=ON \
      -DVMR_CLE_PUBLIQUE="$travail/cle-$nom.txt" -DVMR_TESTS=OFF -DVMR_INTERFACE=OFF >"$travail/fausse-$nom.log" 2>&1; then
    echec "clé de publication invalide ($nom) acceptée"
  fi
  grep -q "clé publique invalide" "$travail/fausse-$nom.log" ||
    { cat "$travail/fausse-$nom.log" >&2; echec "message de refus de la clé invalide ($nom) absent"; }
done

# A release key of the test's own (its private half is thrown away).
(cd "$travail" && umask 077 && openssl genpkey -algorithm ed25519 -out privee.pem 2>/dev/null &&
  openssl pkey -in privee.pem -pubout -outform DER | tail -c 32 | base64 -w0 >cle-publique-launcher.txt)
cle=$(cat "$travail/cle-publique-launcher.txt")
cmake -S "$source" -B "$travail/avec-cle" -G Ninja -DVMR_PUBLICATION=ON \
  -DVMR_CLE_PUBLIQUE="$travail/cle-publique-launcher.txt" -DVMR_TESTS=OFF -DVMR_INTERFACE=OFF \
  >"$travail/avec-cle.log" 2>&1 || { cat "$travail/avec-cle.log" >&2; echec "configuration avec la clé refusée"; }
[ ! -e "$travail/avec-cle/cles-dev" ] || echec "clé de développement générée malgré la clé de publication"
genere=$travail/avec-cle/src/signature/cle_publique.cpp
grep -qF "\"$cle\"" "$genere" || echec "la clé de publication n'est pas celle du programme"
grep -q "built_with_development_key() { return false; }" "$genere" || echec "construction marquée de développement"
# The players' build flag reaches the configuration module: the server and
# site overrides are ignored there (tests_config_joueurs checks the rule).
commandes=$travail/avec-cle/compile_commands.json
grep -q -- "-DVMR_CONSTRUCTION_JOUEURS=1 .*construction/construction.cpp" "$commandes" ||
  echec "la construction pour les joueurs n'est pas marquée comme telle"
grep -q -- "-DVMR_CONSTRUCTION_JOUEURS=0 " "$commandes" && echec "une construction de développement mêlée à celle des joueurs"
echo "publication : refus sans clé ou avec une clé invalide, clé de publication seule prise, surcharges écartées"
