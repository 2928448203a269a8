#!/usr/bin/env bash
# Opens the launcher in a virtual X server, checks its window, takes
# screenshots at the initial and the minimum size, then checks that a second
# start exits 0 and leaves a single window.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"

launcher=$1
export VMR_CAPTURES=$2
mkdir -p "$VMR_CAPTURES"
vmr_isolate
travail=$VMR_TRAVAIL
donnees="$travail/donnees"

# With its landmarks, which count the frames drawn.
vmr_launcher_start "$launcher" "$donnees" --serveur-maj http://127.0.0.1:9/maj --serveur-jeu ws://127.0.0.1:9/ws
pid=$VMR_PID
fenetre=$VMR_FENETRE
titre=$(xdotool getwindowname "$fenetre")
[ "$titre" = "Velmora Online" ] || { echo "titre inattendu : $titre"; exit 1; }
echo "fenêtre trouvée : $titre"

# Taken once a frame at that size has been drawn and the next one begun.
capture() {
  local nom=$1 largeur=$2 hauteur=$3
  vmr_size "$largeur" "$hauteur"
  vmr_capture "$nom"
  local taille
  taille=$(identify -format '%wx%h' "$VMR_CAPTURES/$nom.png")
  echo "capture $nom : $taille"
  [ "$taille" = "${largeur}x${hauteur}" ] || { echo "taille de capture inattendue ($taille)"; exit 1; }
  if [ -x "$(dirname "$0")/verifier-pixels.sh" ]; then
    "$(dirname "$0")/verifier-pixels.sh" "$VMR_CAPTURES/$nom.png" "$largeur" "$hauteur"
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
