#!/usr/bin/env bash
# Opens the launcher in a virtual X server, checks its window, takes
# screenshots at the initial and the minimum size, then checks that a second
# start exits 0 and leaves a single window.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_sous_xvfb "$0" "$@"

launcher=$1
captures=$2
mkdir -p "$captures"
vmr_isoler
travail=$VMR_TRAVAIL
trap 'kill "${pid:-}" 2>/dev/null || true; wait "${pid:-}" 2>/dev/null || true; vmr_nettoyer' EXIT
donnees="$travail/donnees"

"$launcher" --dossier-donnees "$donnees" --serveur-maj http://127.0.0.1:9/maj \
  --serveur-jeu ws://127.0.0.1:9/ws >"$travail/sortie.txt" 2>&1 &
pid=$!

fenetre=""
for _ in $(seq 1 100); do
  fenetre=$(xdotool search --name '^Velmora Online$' 2>/dev/null | head -n1 || true)
  [ -n "$fenetre" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "le launcher s'est arrêté :"; cat "$travail/sortie.txt"; exit 1
  fi
  sleep 0.1
done
[ -n "$fenetre" ] || { echo "aucune fenêtre « Velmora Online »"; exit 1; }
titre=$(xdotool getwindowname "$fenetre")
[ "$titre" = "Velmora Online" ] || { echo "titre inattendu : $titre"; exit 1; }
echo "fenêtre trouvée : $titre"

capture() {
  local nom=$1 largeur=$2 hauteur=$3
  xdotool windowsize --sync "$fenetre" "$largeur" "$hauteur" || xdotool windowsize "$fenetre" "$largeur" "$hauteur"
  sleep 1.5
  import -window "$fenetre" "$captures/$nom.png"
  local taille
  taille=$(identify -format '%wx%h' "$captures/$nom.png")
  echo "capture $nom : $taille"
  [ "$taille" = "${largeur}x${hauteur}" ] || { echo "taille de capture inattendue ($taille)"; exit 1; }
  if [ -x "$(dirname "$0")/verifier-pixels.sh" ]; then
    "$(dirname "$0")/verifier-pixels.sh" "$captures/$nom.png" "$largeur" "$hauteur"
  fi
}
capture initiale 1280 760
capture minimale 1024 640

# The log's first line names the launcher's version.
premiere=$(head -n1 "$donnees/launcher.log")
echo "$premiere" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} démarrage du launcher 0\.7\.0$' \
  || { echo "première ligne du journal inattendue : $premiere"; exit 1; }

# A second start brings the first window forward and exits 0, writing nothing.
autres="$travail/autres-donnees"
timeout 20 "$launcher" --dossier-donnees "$autres"
[ ! -e "$autres" ] || { echo "la seconde instance a créé son dossier de données"; exit 1; }
nombre=$(xdotool search --name '^Velmora Online$' | wc -l)
[ "$nombre" = "1" ] || { echo "$nombre fenêtres « Velmora Online »"; exit 1; }
kill -0 "$pid" || { echo "la première instance s'est arrêtée"; exit 1; }
echo "seconde instance : code 0, une seule fenêtre"
