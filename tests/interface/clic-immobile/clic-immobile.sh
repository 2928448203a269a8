#!/usr/bin/env bash
# A player clicks and waits, the pointer still: what the click opens is on
# the screen within two frames of the ones that take the click. The time it
# takes is printed, not judged: a loaded machine draws slower, and the speed
# is the benches' to measure. The pointer is put on the widget first (as a
# player's hand moves there), then never moved again: no test motion brings
# a frame.
#   1. "Afficher les détails" after a failed check: the details panel.
#   2. Signed in, the account area: the account menu (a popup measured on a
#      hidden frame before it shows).
#   3. During a stalled download, the pointer resting on the disabled
#      "Rechercher les mises à jour": its hover text.
#   clic-immobile.sh LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
source "$(dirname "$0")/../../commun/parcours.sh"
vmr_under_xvfb "$0" "$@"

road_prepare "$@"
unset DBUS_SESSION_BUS_ADDRESS

# The press and the release take at most three frames (one may have begun
# before the click arrived); what they open shows within two more (a new
# window is measured on a hidden frame, then shown).
images_permises=5

# The first download stalls after 200 kB: a task runs, nothing moves.
echo '{"regles":[{"chemin":"/maj/client-1.0.0.zip","methode":"GET","fois":1,"bloquerApresOctets":200000}]}' \
  >"$VMR_TRAVAIL/bloque.json"
vmr_services_start "$services" "$srv" "$VMR_TRAVAIL/bloque.json"
road_stand_ins

donnees="$VMR_TRAVAIL/donnees"
vmr_data_in_french "$donnees"
vmr_launcher_start "$launcher" "$donnees"
vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "fenêtre pas à 1280x760"

# pixels_changes A B NAME: how many pixels differ between two screenshots
# inside the landmark NAME (as the second frame placed it).
pixels_changes() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_landmark "$3")
  local g="$((x1 - x0))x$((y1 - y0))+$x0+$y0"
  convert "$1" -crop "$g" +repage "$VMR_TRAVAIL/a.png"
  convert "$2" -crop "$g" +repage "$VMR_TRAVAIL/b.png"
  { compare -metric AE "$VMR_TRAVAIL/a.png" "$VMR_TRAVAIL/b.png" null: 2>&1 >/dev/null || true; } | awk '{ printf "%d\n", $1 }'
}

# Polling without starting a process at each turn (a busy machine takes tens
# of milliseconds per process): the time from bash, the pause from a read on
# a pipe that nobody writes, the landmarks read with mapfile.
mkfifo "$VMR_TRAVAIL/veille"
exec {veille}<>"$VMR_TRAVAIL/veille"

# cliquer_sans_bouger NAME LANDMARK: the pointer rests on NAME's middle; one
# click, then the pointer is left alone until LANDMARK shows. Prints "frames
# ms" (frames drawn since the last one before the click, time from the click).
cliquer_sans_bouger() {
  local nom=$1 cible=$2 x y avant t0 t ligne n trouve premiere=""
  vmr_wait_landmark "$nom"
  read -r x y < <(vmr_centre "$nom")
  vmr_move_pointer "$x" "$y"
  avant=$(vmr_image)
  xdotool click 1
  t0=${EPOCHREALTIME/./}
  t0=$((10#$t0))
  local limite=$((t0 + 10000000)) lignes=()
  while :; do
    mapfile -t lignes <"$VMR_REPERES" 2>/dev/null || lignes=()
    trouve="" n=""
    for ligne in "${lignes[@]}"; do
      [[ $ligne == "$cible "* ]] && trouve=1
      [[ $ligne == "cadre "* ]] && n=${ligne##* }
    done
    t=${EPOCHREALTIME/./}
    t=$((10#$t))
    # The first frame after the click: how fast this machine draws now.
    [ -z "$premiere" ] && [ -n "$n" ] && [ "$n" -gt "$avant" ] && premiere=$t
    if [ -n "$trouve" ] && [ -n "$n" ]; then
      echo "$((n - avant)) $(((t - t0) / 1000)) $(((${premiere:-$t} - t0) / 1000))"
      return 0
    fi
    [ "$t" -lt "$limite" ] || { echo "absent $(($(vmr_image) - avant)) 0"; return 0; }
    read -r -t 0.01 -u "$veille" _ || true
  done
}

# verifier_delai WHAT "frames ms first-frame-ms": within the frames allowed.
verifier_delai() {
  local images ms premiere
  read -r images ms premiere <<<"$2"
  echo "$1 : à l'écran $images images après la dernière d'avant le clic, en $ms ms (première image en $premiere ms)"
  [ "$images" != absent ] || vmr_fail "$1 : rien à l'écran 10 s après le clic, le pointeur immobile ($ms images dessinées)"
  [ "$images" -le "$images_permises" ] || vmr_fail "$1 : $images images après le clic (au plus $images_permises)"
}

# 1. The check fails (nothing published yet): "Afficher les détails".
vmr_wait_landmark lien-details '^actif Afficher les détails$' 30
vmr_wait_landmark actu-carte-3 '' 60
vmr_capture 1-avant-details
mesure=$(cliquer_sans_bouger lien-details details-echec)
vmr_capture 1-details
verifier_delai "panneau des détails" "$mesure"
vmr_wait_landmark lien-details '^actif Masquer les détails$'
n=$(pixels_changes "$VMR_CAPTURES/1-avant-details.png" "$VMR_CAPTURES/1-details.png" details-echec)
echo "panneau des détails : $n pixels changés dans son cadre"
[ "$n" -gt 2000 ] || vmr_fail "le panneau des détails n'est pas dessiné ($n pixels changés)"
[ "$(vmr_pixels_of "$VMR_CAPTURES/1-details.png" details-echec 16203A)" -gt 1000 ] \
  || vmr_fail "le panneau des détails n'a pas son fond #16203A"
vmr_click lien-details
vmr_wait_landmark lien-details '^actif Afficher les détails$' 5
if vmr_landmark details-echec >/dev/null; then vmr_fail "les détails restent ouverts"; fi

# 2. Signed in, the account menu.
road_fill_sign_in
vmr_key Return
vmr_wait_landmark menu-compte '^demo$' 30
vmr_capture 2-avant-menu
mesure=$(cliquer_sans_bouger menu-compte bouton-deconnexion)
vmr_capture 2-menu
verifier_delai "menu du compte" "$mesure"
vmr_wait_landmark bouton-mon-compte
# Over the game card, of the menu's own colour, the label is what changes.
n=$(pixels_changes "$VMR_CAPTURES/2-avant-menu.png" "$VMR_CAPTURES/2-menu.png" bouton-deconnexion)
echo "menu du compte : $n pixels changés sous « Se déconnecter »"
[ "$n" -gt 400 ] || vmr_fail "le menu du compte n'est pas dessiné ($n pixels changés)"
# A quick tap of Escape closes it.
vmr_key Escape
vmr_wait 5 sh -c "! grep -q '^bouton-deconnexion ' '$VMR_REPERES'" || vmr_fail "Échap ne ferme pas le menu"

# 3. A download that stalls: "Rechercher les mises à jour" is disabled, with
# its hover text.
road_publish "$publier" "$cle" "$jeu_demo" 1.0.0 "$srv"
vmr_click bouton-secondaire '^actif Réessayer$'
vmr_click bouton-secondaire '^actif Installer$'
vmr_wait_landmark bouton-secondaire '^actif Pause$' 30
vmr_wait_landmark bouton-rechercher '^inactif ' 10
vmr_wait_landmark barre-progression '^0\.0[1-9]' 30
read -r x0 y0 x1 y1 _ < <(vmr_landmark bouton-rechercher)
vmr_capture 3-avant-bulle
x=$(((x0 + x1) / 2)) y=$(((y0 + y1) / 2))
vmr_move_pointer "$x" "$y"
avant=$(vmr_image)
# The hover text has its own landmark-free window: seen in the pixels, around
# the pointer, once the window has drawn what the rest asks.
bulle_dessinee() {
  vmr_capture 3-bulle >/dev/null
  local gx=$((x > 300 ? x - 300 : 0)) gy=$((y > 100 ? y - 100 : 0))
  local gw=$((x + 300 < 1280 ? x + 300 - gx : 1280 - gx)) gh=$((y + 100 < 760 ? y + 100 - gy : 760 - gy))
  local g="${gw}x${gh}+$gx+$gy"
  convert "$VMR_CAPTURES/3-avant-bulle.png" -crop "$g" +repage "$VMR_TRAVAIL/a.png"
  convert "$VMR_CAPTURES/3-bulle.png" -crop "$g" +repage "$VMR_TRAVAIL/b.png"
  local n
  n=$({ compare -metric AE "$VMR_TRAVAIL/a.png" "$VMR_TRAVAIL/b.png" null: 2>&1 >/dev/null || true; } | awk '{ printf "%d\n", $1 }')
  [ "$n" -gt 1500 ]
}
vmr_wait 3 bulle_dessinee || vmr_fail "pas de bulle sur « Rechercher les mises à jour » désactivé"
echo "bulle du bouton désactivé : à l'écran $(($(vmr_image) - avant)) images après celle du pointeur"
echo "clic immobile : le menu, les détails et la bulle s'affichent sans bouger le pointeur"
