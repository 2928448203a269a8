#!/usr/bin/env bash
# The player's road by keyboard alone, from the first start to Play: Tab and
# Shift+Tab move the focus between the widgets (the tabs, links, news cards,
# fields, the checkbox, the themed buttons, "Parcourir…"), Enter or Space
# presses, typing fills the fields. The pointer is parked in a corner and never
# clicks. Where the focus is comes from the launcher's `focus-clavier`
# landmark; the focus ring of the themed buttons is checked in screenshots.
#   parcours-clavier.sh LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
source "$(dirname "$0")/../../commun/parcours.sh"
vmr_under_xvfb "$0" "$@"

road_prepare "$@"
road_publish "$publier" "$cle" "$jeu_demo" 1.0.0 "$srv"
unset DBUS_SESSION_BUS_ADDRESS

# Pause and Resume are walked once, by the pointer's road: the download
# here runs at full speed.
vmr_services_start "$services" "$srv"
road_stand_ins
mkdir -p "$VMR_TRAVAIL/choisi"
echo "$VMR_TRAVAIL/choisi" >"$VMR_TRAVAIL/zenity-reponse"

road_start
# The pointer away from every widget, for good.
vmr_move_pointer 5 300

# The focus: "x0 y0 x1 y1 state" of the focused widget.
focus() { vmr_landmark focus-clavier; }

# The focus is on the landmark NAME (same rectangle), shown.
focus_sur() {
  local f r
  f=$(focus) || return 1
  r=$(vmr_landmark "$1") || return 1
  [ "$(echo "$f" | cut -d' ' -f1-4)" = "$(echo "$r" | cut -d' ' -f1-4)" ] || return 1
  [ -z "${2:-}" ] || echo "$r" | cut -d' ' -f5- | grep -Eq -- "$2" || return 1
  echo "$f" | grep -Eq ' (visible|saisie)$'
}

# aller NAME [STATE] [KEY]: presses Tab (or KEY) until the focus is on NAME,
# as a player does; fails after 40 presses. Prints how many it took.
aller() {
  local n=0 touche=${3:-Tab}
  until focus_sur "$1" "${2:-}"; do
    [ "$n" -lt 40 ] || vmr_fail "$touche ne mène pas à « $1 » (focus : $(focus || echo aucun))"
    vmr_key "$touche"
    n=$((n + 1))
  done
  echo "« $1 » atteint en $n × $touche"
}

# Light-gold pixels (the ring #EED38C, smoothed) in the band 2 to 6 points
# left of a landmark, across its middle third.
anneau() {
  local x0 y0 x1 y1 reste h
  read -r x0 y0 x1 y1 reste < <(vmr_landmark "$2")
  h=$(((y1 - y0) / 3))
  convert "$1" -crop "5x${h}+$((x0 - 6))+$((y0 + h))" +repage -depth 8 txt:- \
    | awk -F'[(),]' 'NR > 1 && $3 > 200 && $4 > 175 && $5 > 100 && $5 < 190 { n++ } END { print n + 0 }'
}

# 1. First start: nothing focused is shown; the themed buttons have no ring.
vmr_wait_landmark actu-carte-3 '' 60
vmr_wait_landmark bouton-secondaire '^actif Installer$'
vmr_wait_landmark lien-communaute  # with the first status answer, 0 to 5 s after start
vmr_capture 01-sans-focus
[ "$(anneau "$VMR_CAPTURES/01-sans-focus.png" bouton-secondaire)" = 0 ] || vmr_fail "un anneau sans focus autour d'Installer"
[ "$(anneau "$VMR_CAPTURES/01-sans-focus.png" bouton-parcourir)" = 0 ] || vmr_fail "un anneau sans focus autour de Parcourir"

# Every kind of widget is on the Tab road: tabs, the community link, the
# news, the fields, the checkbox, the links, "Parcourir…", the buttons.
vus=""
for i in $(seq 1 30); do
  vmr_key Tab
  f=$(focus)
  nom=$(awk -v r="$(echo "$f" | cut -d' ' -f1-4)" '$1 != "focus-clavier" && $1 !~ /^texte:/ && ($2 " " $3 " " $4 " " $5) == r { print $1; exit }' "$VMR_REPERES")
  vus="$vus ${nom:-?}"
done
echo "ordre de Tab :$vus"
for nom in onglet-notes onglet-site lien-communaute bouton-lire-la-suite actu-carte-1 champ-pseudo champ-mot-de-passe \
  bouton-connexion case-rester-connecte lien-creer-compte champ-dossier bouton-parcourir bouton-rechercher bouton-secondaire; do
  case " $vus " in *" $nom "*) ;; *) vmr_fail "Tab n'atteint pas « $nom » :$vus" ;; esac
done

# Hand-drawn widgets are pressed like buttons: the community link with
# Enter, a news card with Space, each opening its page.
ouverts() { if [ -f "$VMR_OUVERTS" ]; then wc -l <"$VMR_OUVERTS"; else echo 0; fi; }
ouverts_plus_de() { [ "$(ouverts)" -gt "$1" ]; }
aller lien-communaute
vmr_key Return
vmr_wait 10 ouverts_plus_de 0 || vmr_fail "Entrée sur le lien de la communauté n'ouvre rien"
[ "$(tail -n1 "$VMR_OUVERTS")" = "https://discord.gg/velmora" ] || vmr_fail "lien ouvert : $(tail -n1 "$VMR_OUVERTS")"
aller actu-carte-1
vmr_key space
vmr_wait 10 ouverts_plus_de 1 || vmr_fail "Espace sur la carte de l'article n'ouvre rien"
case "$(tail -n1 "$VMR_OUVERTS")" in
  "$VMR_BASE"/*printemps*'?lang=fr') ;;
  *) vmr_fail "article ouvert : $(tail -n1 "$VMR_OUVERTS")" ;;
esac

# 2. "Parcourir…" with Space: the picker's answer fills the field.
aller bouton-parcourir
vmr_capture 02-focus-parcourir
[ "$(anneau "$VMR_CAPTURES/02-focus-parcourir.png" bouton-parcourir)" -gt 0 ] || vmr_fail "pas d'anneau autour de Parcourir"
vmr_key space
vmr_wait_landmark champ-dossier "^$VMR_TRAVAIL/choisi\$"
# Then, one step back, a folder typed by hand.
jeu="$VMR_TRAVAIL/jeux/Velmora"
aller champ-dossier '' shift+Tab
vmr_key ctrl+a
vmr_type "$jeu"
vmr_wait_landmark champ-dossier "^$jeu\$"

# 3. Install with Enter.
aller bouton-secondaire '^actif Installer$'
vmr_capture 03-focus-installer
[ "$(anneau "$VMR_CAPTURES/03-focus-installer.png" bouton-secondaire)" -gt 0 ] || vmr_fail "pas d'anneau autour d'Installer"
vmr_key Return
vmr_wait_log "dossier d'installation : $jeu\$"
vmr_wait_log 'version 1\.0\.0 installée' 90
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Connectez-vous d'abord$"

# 4. Sign in: the two fields typed, "Rester connecté" unticked with Space,
# back to the button with Shift+Tab, Enter.
aller champ-pseudo
vmr_type demo
vmr_wait_landmark champ-pseudo '^actif demo$'
vmr_key Tab
vmr_wait 10 focus_sur champ-mot-de-passe || vmr_fail "Tab ne mène pas du pseudo au mot de passe"
vmr_type demo-velmora
vmr_wait_landmark champ-mot-de-passe rempli
aller case-rester-connecte '^coche'
vmr_key space
vmr_wait_landmark case-rester-connecte '^decoche'
aller bouton-connexion '' shift+Tab
vmr_key Return
vmr_wait_landmark menu-compte '^demo$' 30
vmr_wait_landmark bouton-jouer '^actif Jouer$'

# 5. Play with Enter, the ring shown on it first.
aller bouton-jouer '^actif Jouer$'
vmr_capture 04-focus-jouer
[ "$(anneau "$VMR_CAPTURES/04-focus-jouer.png" bouton-jouer)" -gt 0 ] || vmr_fail "pas d'anneau autour de Jouer"
PARCOURS_MINIMISATIONS=$(road_minimisations)
vmr_key Return
road_game_started "$jeu/versions/1.0.0"
road_close_game "$jeu/versions/1.0.0"

# Nothing was clicked: the pointer stayed where it was put.
[ "$(vmr_landmark pointeur | cut -d' ' -f1-2)" = "5 300" ] || vmr_fail "le pointeur a bougé : $(vmr_landmark pointeur)"
echo "parcours du joueur au clavier seul : conforme en $(($(date +%s) - debut)) s"
