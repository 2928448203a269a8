#!/usr/bin/env bash
# Offline, and faults on the road, in the real window. A first session
# installs the game, signs in with "Rester connecté" (the session goes to a
# private keyring) and fills the news cache. The services are stopped and the
# launcher started again: the news come from the cache with the offline line,
# the status says "Serveur injoignable" with Retry, and Play stays enabled (a
# version installed, a session held). The services come back on the same
# port: Retry, up to date. Then a newer release whose download the services
# cut in the middle: the download resumes by itself and the update installs.
#   hors-ligne.sh LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
source "$(dirname "$0")/../../commun/parcours.sh"
vmr_under_xvfb "$0" "$@"
# A private session bus for the keyring that keeps the session.
if [ -z "${VMR_DANS_DBUS:-}" ]; then
  export VMR_DANS_DBUS=1
  exec dbus-run-session -- "$0" "$@"
fi

road_prepare "$@"

road_keyring

road_publish "$publier" "$cle" "$jeu_demo" 1.0.0 "$srv"
vmr_services_start "$services" "$srv"
port=${VMR_BASE##*:}
road_stand_ins

# ---- First session: install, sign in and stay signed in, news cached -------
donnees="$VMR_TRAVAIL/donnees"
jeu="$donnees/client"
vmr_data_in_french "$donnees"
vmr_launcher_start "$launcher" "$donnees"
vmr_wait_landmark actu-une 'Notes de mise à jour 0\.7\.0' 60
vmr_click bouton-secondaire '^actif Installer$'
vmr_wait_log 'version 1\.0\.0 installée'
vmr_click champ-pseudo actif
vmr_type demo
vmr_wait_landmark case-rester-connecte '^coche'
vmr_click champ-mot-de-passe actif
vmr_type demo-velmora
vmr_key Return
vmr_wait_landmark menu-compte '^demo$' 30
vmr_wait_landmark bouton-jouer '^actif Jouer$'
vmr_wait 20 test -s "$donnees/actus/actus.json" || vmr_fail "aucun cache des nouvelles"
if grep -q 'non enregistré' "$donnees/launcher.log"; then vmr_fail "session non gardée : $(grep 'non enregistré' "$donnees/launcher.log")"; fi
vmr_launcher_stop

# ---- The services stopped: the same start, offline --------------------------
kill "$VMR_SERVICES_PID"
wait "$VMR_SERVICES_PID" 2>/dev/null || true
VMR_SERVICES_PID=""
lignes=$(wc -l <"$donnees/launcher.log")
vmr_launcher_start "$launcher" "$donnees"
vmr_wait_landmark titre-statut '^Serveur injoignable$' 60
vmr_wait_landmark bouton-secondaire '^actif Réessayer$'
vmr_wait_landmark hors-ligne '^Hors ligne : dernières nouvelles connues$' 60
vmr_wait_landmark actu-une 'Notes de mise à jour 0\.7\.0'
vmr_wait_landmark menu-compte '^demo$'
vmr_wait_landmark bouton-jouer '^actif Jouer$'
vmr_wait 30 sh -c "tail -n +$((lignes + 1)) '$donnees/launcher.log' | grep -q 'jeton enregistré : vérification impossible'" \
  || vmr_fail "la vérification du jeton hors ligne n'est pas dans le journal"
vmr_move_pointer 600 400
vmr_capture 01-hors-ligne
img="$VMR_CAPTURES/01-hors-ligne.png"
[ "$(vmr_pixels_of "$img" titre-statut FF8A80)" -gt 0 ] || vmr_fail "titre « Serveur injoignable » sans #FF8A80"
read -r x0 y0 x1 y1 _ < <(vmr_landmark bouton-jouer)
road_gold "$img" $(((x0 + x1) / 2)) $((y0 + 6)) || vmr_fail "Jouer n'est pas doré hors ligne"
# Play works offline up to the game, which then cannot reach its service.
rm -f "$jeu/versions/1.0.0/jeu-demo.log"
vmr_click bouton-jouer '^actif Jouer$'
vmr_wait_log "lancement de $jeu/versions/1\.0\.0/Velmora\.exe\$"
vmr_wait 20 grep -q 'vérification échouée' "$jeu/versions/1.0.0/jeu-demo.log" 2>/dev/null \
  || vmr_fail "le jeu hors ligne : $(cat "$jeu/versions/1.0.0/jeu-demo.log" 2>/dev/null)"
PARCOURS_JEU=$(road_game_pid) || true
[ -n "$PARCOURS_JEU" ] && road_close_game "$jeu/versions/1.0.0"
vmr_wait 10 vmr_focus || true

# ---- The services back on the same port: Retry, up to date ------------------
# They will cut the newer release's archive once, after 1 000 000 bytes.
echo '{"regles":[{"chemin":"/maj/client-1.1.0.zip","methode":"GET","fois":1,"couperApresOctets":1000000}]}' \
  >"$VMR_TRAVAIL/coupure.json"
: >"$VMR_TRAVAIL/services.txt"
"$services" --port "$port" --dossier "$srv" --scenario "$VMR_TRAVAIL/coupure.json" >"$VMR_TRAVAIL/services.txt" 2>&1 &
VMR_SERVICES_PID=$!
vmr_wait 20 grep -q 'à l.écoute sur' "$VMR_TRAVAIL/services.txt" \
  || vmr_fail "les services ne reprennent pas le port $port : $(cat "$VMR_TRAVAIL/services.txt")"
vmr_click bouton-secondaire '^actif Réessayer$'
vmr_wait_landmark titre-statut '^Le jeu est à jour$' 60
vmr_wait 10 sh -c "! grep -q '^bouton-secondaire ' '$VMR_REPERES'" || vmr_fail "Réessayer reste affiché"
vmr_wait_landmark bouton-jouer '^actif Jouer$'
[ "$(tail -n +$((lignes + 1)) "$donnees/launcher.log" | grep -c 'version publiée : 1\.0\.0')" = 1 ] \
  || vmr_fail "la recherche après Réessayer n'est pas dans le journal"
vmr_move_pointer 600 400
vmr_capture 02-de-retour

# ---- A download cut in the middle resumes by itself -------------------------
road_publish "$publier" "$cle" "$jeu_demo" 1.1.0 "$srv"
[ -f "$srv/maj/client-1.1.0.zip" ] || vmr_fail "archive de la 1.1.0 introuvable : $(ls "$srv/maj")"
# Without its file list the update takes the whole archive, which is what
# this step cuts and resumes.
rm -f "$srv/maj/client-1.1.0.fichiers.json"
vmr_click bouton-rechercher '^actif Rechercher les mises à jour$'
vmr_wait_landmark bouton-secondaire '^actif Mettre à jour$' 30
vmr_click bouton-secondaire '^actif Mettre à jour$'
vmr_wait_log 'téléchargement coupé, nouvel essai dans ' 60
vmr_wait_log 'reprise du téléchargement à 1000000 octets' 60
vmr_wait_log 'version 1\.1\.0 installée' 60
vmr_wait_landmark titre-statut '^Le jeu est à jour$'
cmp -s "$VMR_TRAVAIL/jeu-1.1.0/donnees.pak" "$jeu/versions/1.1.0/donnees.pak" || vmr_fail "données de la 1.1.0 différentes"
grep -q '"version": "1\.1\.0"' "$jeu/actuelle.json" || vmr_fail "actuelle.json : $(cat "$jeu/actuelle.json")"
if ls "$jeu/tmp" 2>/dev/null | grep -q .; then vmr_fail "un téléchargement partiel reste : $(ls "$jeu/tmp")"; fi
vmr_move_pointer 600 400
vmr_capture 03-reprise-apres-coupure
echo "hors ligne, retour des services et coupure du téléchargement : conformes en $(($(date +%s) - debut)) s"
