#!/usr/bin/env bash
# Starts vmr-texte-atlas in a virtual X server and checks its screenshot: the
# capitals must show as white strokes with black between them (the atlas's
# alpha is used, and its colour is white), and the square must be white.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
VMR_XVFB_ECRAN=800x600x24 vmr_under_xvfb "$0" "$@"

programme=$1
captures=$2
mkdir -p "$captures"
"$programme" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

fenetre=""
for _ in $(seq 1 100); do
  fenetre=$(xdotool search --name '^vmr-texte-atlas$' 2>/dev/null | head -n1 || true)
  [ -n "$fenetre" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "le programme s'est arrêté"; exit 1; }
  sleep 0.1
done
[ -n "$fenetre" ] || { echo "aucune fenêtre"; exit 1; }
image=$captures/texte.png

# Shares of the pixels of a region (WxH+X+Y), in percent: light grey to
# white, near black, and coloured (channels apart by more than 16).
parts() {
  convert "$image" -crop "$1" +repage -depth 8 txt:- | tail -n +2 | awk -F'[(),]' '
      { r = $3 + 0; g = $4 + 0; b = $5 + 0; n++
        hi = r > g ? r : g; hi = hi > b ? hi : b; lo = r < g ? r : g; lo = lo < b ? lo : b
        if (hi - lo > 16) c++; else if (lo >= 200) w++; else if (hi <= 16) k++ }
      END { if (n == 0) exit 1; printf "%d %d %d\n", 100 * w / n, 100 * k / n, 100 * c / n }'
}

# The window shows black until its first frame with the atlas is drawn: the
# capture is taken again until the square is there (the letters are drawn
# in the same frame).
carre_dessine() {
  import -window "$fenetre" "$image" 2>/dev/null || return 1
  local clair
  read -r clair _ < <(parts 60x80+310+50) && [ "$clair" -ge 99 ]
}
vmr_wait 20 carre_dessine || echo "pas de carré blanc en 20 s : la dernière capture est vérifiée"

erreurs=0
# Around the two capitals (the 13-pixel face drawn at 104: about 110x66).
mesure=$(parts 110x66+25+62) || { echo "capture illisible : $image"; exit 1; }
read -r clair noir colore <<<"$mesure"
echo "lettres : ${clair} % clair, ${noir} % noir, ${colore} % coloré"
if [ "$clair" -lt 8 ]; then echo "ÉCHEC : presque pas de traits blancs"; erreurs=$((erreurs + 1)); fi
if [ "$noir" -lt 30 ]; then echo "ÉCHEC : les lettres sont des pavés (alpha de l'atlas ignoré)"; erreurs=$((erreurs + 1)); fi
if [ "$colore" -gt 1 ]; then echo "ÉCHEC : des lettres colorées (couleur de l'atlas fausse)"; erreurs=$((erreurs + 1)); fi
mesure=$(parts 60x80+310+50) || { echo "capture illisible : $image"; exit 1; }
read -r clair noir colore <<<"$mesure"
echo "carré : ${clair} % clair"
if [ "$clair" -lt 99 ]; then echo "ÉCHEC : le carré n'est pas blanc"; erreurs=$((erreurs + 1)); fi
[ "$erreurs" -eq 0 ]
