#!/usr/bin/env bash
# The status service answers 503 with "Retry-After: 3600" to every poll, and
# the update server answers the start-up check the same way once. The status
# task holds its polls for the hour; the window still answers the player:
# Retry and "Rechercher les mises à jour" reach the update server at once,
# the language switch redraws everything, and the status service is not
# asked again meanwhile. The window's polls are 30 s apart, longer than this
# test: that the hold outlasts the next poll is checked on the status task
# with a short period (tests/integration/maintenance).
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"

launcher=$1 services=$2 publier=$3 cle=$4 demo=$5
export VMR_CAPTURES=$6
vmr_isolate
rm -rf "$VMR_CAPTURES"
unset DBUS_SESSION_BUS_ADDRESS

# The demo site and status, and a small signed release.
cp -r "$demo" "$VMR_TRAVAIL/services"
mkdir -p "$VMR_TRAVAIL/jeu" "$VMR_TRAVAIL/services/maj"
head -c 65536 /dev/urandom >"$VMR_TRAVAIL/jeu/Velmora.exe"
"$publier" --cle "$cle" --jeu "$VMR_TRAVAIL/jeu" --version 1.0.0 --sortie "$VMR_TRAVAIL/services/maj" >/dev/null
cat >"$VMR_TRAVAIL/retenue.json" <<'FIN'
{"regles": [
  {"chemin": "/api/etat", "statut": 503, "corps": "{\"erreur\":\"surcharge\"}", "entetes": {"Retry-After": "3600"}},
  {"chemin": "/maj/version.json", "fois": 1, "statut": 503, "entetes": {"Retry-After": "3600"}}
]}
FIN
vmr_services_start "$services" "$VMR_TRAVAIL/services" "$VMR_TRAVAIL/retenue.json"
compte() { curl -s "$VMR_BASE/admin/compte?chemin=$1"; }

donnees="$VMR_TRAVAIL/donnees"
vmr_data_in_french "$donnees"
vmr_launcher_start "$launcher" "$donnees"

# 1. Both services asked for quiet: the status poll says how long, once.
vmr_wait_log "état du serveur illisible : requête : réponse HTTP 503 \(le service demande d'attendre 3600 s\)"
vmr_wait_landmark titre-statut '^Recherche de mises à jour impossible$'
vmr_wait_landmark bouton-secondaire '^actif Réessayer$'
[ "$(compte /maj/version.json)" = 1 ] || vmr_fail "version.json demandé $(compte /maj/version.json) fois au démarrage"
vmr_capture retenue-echec

# 2. Retry is the player's: it goes to the update server at once.
vmr_click bouton-secondaire '^actif Réessayer$'
vmr_wait_landmark bouton-secondaire '^actif Installer$'
vmr_wait_landmark titre-statut '^Jeu disponible$'
[ "$(compte /maj/version.json)" = 2 ] || vmr_fail "Réessayer : version.json demandé $(compte /maj/version.json) fois"

# 3. So is "Rechercher les mises à jour".
vmr_click bouton-rechercher '^actif '
vmr_wait 20 sh -c "[ \"\$(curl -s '$VMR_BASE/admin/compte?chemin=/maj/version.json')\" = 3 ]" \
  || vmr_fail "Rechercher les mises à jour : version.json demandé $(compte /maj/version.json) fois"
vmr_wait_landmark titre-statut '^Jeu disponible$'

# 4. The language switch redraws the window in English (the switcher shows
# "English · Français": English is its left end).
read -r x0 y0 x1 y1 _ < <(vmr_landmark selecteur-langue)
vmr_move_pointer $((x0 + 8)) $(((y0 + y1) / 2))
xdotool click 1
vmr_wait_landmark bouton-secondaire '^actif Install$'
vmr_wait_landmark titre-statut '^Game available$'
vmr_capture retenue-anglais

# 5. Meanwhile the status service was asked once, and its failure logged once.
[ "$(compte /api/etat)" = 1 ] || vmr_fail "le service d'état a été interrogé $(compte /api/etat) fois malgré Retry-After"
[ "$(grep -c "état du serveur illisible" "$donnees/launcher.log")" = 1 ] || vmr_fail "échec de l'état journalisé plusieurs fois"
vmr_launcher_stop
echo "retenue du serveur : sondages de l'état retenus, boutons du joueur servis aussitôt"
