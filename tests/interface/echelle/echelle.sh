#!/usr/bin/env bash
# The real window at the desktop's scale, read from Xft.dpi as desktops (and
# `xrdb -merge`) publish it: at 96 DPI the window is 1280x760, at 144 it is
# 1920x1140 and every text is one and a half times as high, on the screen as
# in the landmarks; no text leaves its button or card. Then, the window still
# open at 144, the desktop goes back to 96: at the next resize the window
# takes its size in points at 100 % and its text comes back to the 96 height
# once the fonts baked again are swapped in.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
if [ -z "${DISPLAY:-}" ] || [ -z "${VMR_DANS_XVFB:-}" ]; then
  export VMR_DANS_XVFB=1
  # Large enough for 1920x1140.
  # -noreset: the resources set by xrdb stay once it disconnects.
  exec xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp -r -noreset" "$0" "$@"
fi

launcher=$1
export VMR_CAPTURES=$2
vmr_isolate
unset VMR_ECHELLE GDK_SCALE
mkdir -p "$VMR_CAPTURES"

xft_dpi() { echo "Xft.dpi: $1" | xrdb -nocpp -merge; }

# The window's inner size as the X server has it.
taille_fenetre() { xdotool getwindowgeometry "$VMR_FENETRE" | sed -n 's/^ *Geometry: //p'; }

# encre FILE LANDMARK: the height in pixels of what is drawn inside the
# landmark (its text), background trimmed away.
encre() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_landmark "$2")
  convert "$1" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -fuzz 12% -trim -format '%h' info:
}

hauteur_repere() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_landmark "$1")
  echo $((y1 - y0))
}

# The status title: a text of the launcher's own on a plain background.
texte=titre-statut

demarrer() {
  vmr_launcher_start "$launcher" "$VMR_TRAVAIL/donnees-$1" --serveur-maj http://127.0.0.1:9/maj \
    --serveur-jeu ws://127.0.0.1:9/ws
  vmr_wait_landmark "$texte" 'injoignable|unreachable'
}

# ---- 96 DPI
xft_dpi 96
demarrer 96
vmr_wait_log "échelle d'affichage : 100 % \(ressource X Xft dpi 96\)"
vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "pas à 1280x760 à 96 dpi"
[ "$(taille_fenetre)" = "1280x760" ] || vmr_fail "fenêtre $(taille_fenetre) à 96 dpi"
vmr_check_texts "96 dpi"
vmr_capture echelle-96
repere_96=$(hauteur_repere "$texte")
encre_96=$(encre "$VMR_CAPTURES/echelle-96.png" "$texte")
vmr_launcher_stop

# ---- 144 DPI
xft_dpi 144
demarrer 144
vmr_wait_log "échelle d'affichage : 150 % \(ressource X Xft dpi 144\)"
vmr_wait 20 vmr_frame_at_size 1920 1140 || vmr_fail "pas à 1920x1140 à 144 dpi"
[ "$(taille_fenetre)" = "1920x1140" ] || vmr_fail "fenêtre $(taille_fenetre) à 144 dpi"
vmr_check_texts "144 dpi"
vmr_capture echelle-144
repere_144=$(hauteur_repere "$texte")
encre_144=$(encre "$VMR_CAPTURES/echelle-144.png" "$texte")
echo "mesure : $texte, repère $repere_96 px à 96 dpi, $repere_144 px à 144 ; encre $encre_96 px puis $encre_144 px"
# 1.5 × within a pixel, in twice the integers.
ecart=$((2 * repere_144 - 3 * repere_96))
[ "${ecart#-}" -le 2 ] || vmr_fail "repère $repere_144 px à 144 dpi pour $repere_96 px à 96"
ecart=$((2 * encre_144 - 3 * encre_96))
[ "${ecart#-}" -le 3 ] || vmr_fail "texte haut de $encre_144 px à 144 dpi pour $encre_96 px à 96"

# ---- back to 96 while the window is open: seen at the next resize.
xft_dpi 96
xdotool windowsize "$VMR_FENETRE" 1800 1050
vmr_wait_log "échelle d'affichage changée : 100 % \(ressource X Xft dpi 96\)" 20
vmr_wait 20 vmr_frame_at_size 1200 700 || vmr_fail "pas à 1200x700 après le retour à 96 dpi"
encre_retour() {
  vmr_capture echelle-retour
  [ "$(encre "$VMR_CAPTURES/echelle-retour.png" "$texte")" = "$encre_96" ]
}
vmr_wait 20 encre_retour || vmr_fail "le texte n'est pas revenu à $encre_96 px après le retour à 96 dpi"
vmr_check_texts "retour à 96 dpi"
echo "échelle : 96 et 144 dpi, puis retour à 96 fenêtre ouverte"
