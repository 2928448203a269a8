#!/usr/bin/env bash
# The player's whole road in the real window, with the pointer and the
# keyboard through XTEST and nothing else: a fresh data folder, the news and
# the community link, a typed folder that does not exist yet, Install, the
# progress with speed and time left, Pause, Resume (the one road that walks
# them, through tests/commun/parcours.sh), sign-in, Play (the
# stand-in game starts in its folder, consumes its handoff, has its token
# accepted, the launcher minimises), the game closed, a newer release
# published meanwhile, "Rechercher les mises à jour", Update, the new version
# played, "Changer de dossier" onto another volume, Play again, sign-out.
#   parcours.sh LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
source "$(dirname "$0")/../../commun/parcours.sh"
road_mount_space "$0" "$@"
vmr_under_xvfb "$0" "$@"

road_prepare "$@"
road_publish "$publier" "$cle" "$jeu_demo" 1.0.0 "$srv"

# No session bus: the credential store fails at once and no keyring prompt
# can appear; "Rester connecté" is unticked below anyway.
unset DBUS_SESSION_BUS_ADDRESS

# The first download waits at its first MiB for the pointer's Pause; the
# resumed one and the update run at full speed.
road_held_scenario "$VMR_TRAVAIL/retenue.json"
vmr_services_start "$services" "$srv" "$VMR_TRAVAIL/retenue.json"
road_stand_ins

# Another volume for the move: a small tmpfs (as root, or in the road's own
# namespace; where neither is possible the move stays on this volume and is a
# rename, and the output says why).
PARCOURS_VOLUME="$VMR_TRAVAIL/autre-volume"
mkdir -p "$PARCOURS_VOLUME"
if refus=$(mount -t tmpfs -o size=256m tmpfs "$PARCOURS_VOLUME" 2>&1); then
  autre_volume=1
else
  PARCOURS_VOLUME=""
  autre_volume=0
  echo "SAUTÉ : déplacement vers un autre volume non vérifié, mount tmpfs refusé ici (uid $(id -u), unshare -Urm impossible) : $refus"
fi

road_start

# 1. First start: the news, the community link, Install offered.
vmr_wait_landmark actu-une 'Notes de mise à jour 0\.7\.0' 60
vmr_wait_landmark actu-carte-1
vmr_wait_landmark lien-communaute
vmr_wait_landmark bouton-secondaire '^actif Installer$'
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Installez d'abord le jeu$"
vmr_wait_landmark champ-dossier "^$donnees/client$"
if vmr_landmark hors-ligne >/dev/null; then vmr_fail "la ligne hors ligne est affichée avec les services en marche"; fi
vmr_move_pointer 600 400
vmr_capture 01-premier-demarrage
img="$VMR_CAPTURES/01-premier-demarrage.png"
read -r x0 y0 x1 y1 _ < <(vmr_landmark bouton-secondaire)
road_gold "$img" $((x0 + 5)) $(((y0 + y1) / 2)) || vmr_fail "Installer n'est pas doré"
[ "$(vmr_pixels_of "$img" titre-statut EED38C)" -gt 0 ] || vmr_fail "titre « Jeu disponible » sans #EED38C"
[ "$(ls -A "$donnees")" != "" ] && [ ! -e "$donnees/client" ] || vmr_fail "le dossier du jeu existe avant l'installation"
# The community link opens the invitation unchanged.
vmr_click lien-communaute
vmr_wait 10 test -s "$VMR_OUVERTS" || vmr_fail "xdg-open n'a pas été appelé pour la communauté"
[ "$(tail -n1 "$VMR_OUVERTS")" = "https://discord.gg/velmora" ] || vmr_fail "lien ouvert : $(tail -n1 "$VMR_OUVERTS")"

# 2. A folder that does not exist yet, typed by hand.
jeu="$VMR_TRAVAIL/jeux/Velmora Online"
vmr_click champ-dossier
vmr_key ctrl+a
vmr_type "$jeu"
vmr_wait_landmark champ-dossier "^$jeu\$"
[ ! -e "$VMR_TRAVAIL/jeux" ] || vmr_fail "le dossier tapé existe déjà"

# 3. Install: the progress with its speed and the time left.
road_install_held road_click "$jeu"
vmr_move_pointer 600 400
vmr_capture 02-telechargement
vmr_check_texts "téléchargement"
img="$VMR_CAPTURES/02-telechargement.png"
read -r x0 y0 x1 y1 _ < <(vmr_landmark barre-progression)
road_gold "$img" $((x0 + 2)) $(((y0 + y1) / 2)) || vmr_fail "la barre de progression n'est pas dorée à gauche"
[ "$(vmr_pixel "$img" $((x1 - 3)) $(((y0 + y1) / 2)) | tr A-F a-f)" = "1a2440" ] \
  || vmr_fail "la barre de progression est pleine au début du téléchargement"

# 4. Pause, then Resume from where it stopped (the walk of every road).
road_pause_resume road_click "$jeu"
[ "$(cat "$jeu/actuelle.json")" = "$(printf '{\n  "version": "1.0.0",\n  "precedente": null\n}')" ] \
  || vmr_fail "actuelle.json : $(cat "$jeu/actuelle.json")"
vmr_wait_landmark titre-statut '^Le jeu est à jour$'
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Connectez-vous d'abord$"

# 5. Sign in with the pointer and the keyboard.
road_fill_sign_in
vmr_click bouton-connexion
vmr_wait_landmark menu-compte '^demo$' 30
vmr_wait_landmark bouton-jouer '^actif Jouer$'
vmr_move_pointer 600 400
vmr_capture 04-connecte
vmr_check_texts "connecté, à jour"
img="$VMR_CAPTURES/04-connecte.png"
read -r x0 y0 x1 y1 _ < <(vmr_landmark bouton-jouer)
road_gold "$img" $(((x0 + x1) / 2)) $((y0 + 6)) || vmr_fail "Jouer n'est pas doré une fois connecté"
[ "$(vmr_pixels_of "$img" titre-statut 5FD08A)" -gt 0 ] || vmr_fail "titre « à jour » sans #5FD08A"

# 6. Play: the game in the version's folder, the launcher minimised.
road_play "$jeu/versions/1.0.0"
road_close_game "$jeu/versions/1.0.0"

# 7. A newer release is published while the launcher runs; the player asks.
road_publish "$publier" "$cle" "$jeu_demo" 1.1.0 "$srv"
vmr_click bouton-rechercher '^actif Rechercher les mises à jour$'
vmr_wait_log 'version publiée : 1\.1\.0'
vmr_wait_landmark bouton-secondaire '^actif Mettre à jour$'
vmr_wait_landmark titre-statut '^Mise à jour disponible$'
vmr_wait_landmark ligne-statut '^Version 1\.0\.0 → 1\.1\.0 '
vmr_move_pointer 600 400
vmr_capture 05-mise-a-jour-proposee
vmr_click bouton-secondaire '^actif Mettre à jour$'
vmr_wait_log 'version 1\.1\.0 installée'
vmr_wait_landmark titre-statut '^Le jeu est à jour$'
[ -f "$jeu/versions/1.1.0/.vmr-complet" ] || vmr_fail "version 1.1.0 non marquée complète"
[ "$(cat "$jeu/versions/1.1.0/version.txt")" = "1.1.0" ] || vmr_fail "la 1.1.0 n'a pas ses fichiers"
# The version replaced stays, to go back to.
[ "$(cat "$jeu/actuelle.json")" = "$(printf '{\n  "version": "1.1.0",\n  "precedente": "1.0.0"\n}')" ] \
  || vmr_fail "actuelle.json : $(cat "$jeu/actuelle.json")"
[ -f "$jeu/versions/1.0.0/.vmr-complet" ] || vmr_fail "la version précédente 1.0.0 n'est pas gardée"
[ "$(ls "$jeu/versions")" = "$(printf '1.0.0\n1.1.0')" ] || vmr_fail "versions : $(ls "$jeu/versions")"
if vmr_landmark bouton-secondaire >/dev/null; then vmr_fail "un bouton reste après la mise à jour : $(vmr_landmark bouton-secondaire)"; fi

# 8. The new version plays.
road_play "$jeu/versions/1.1.0"
road_close_game "$jeu/versions/1.1.0"

# 9. "Changer de dossier" onto the other volume (the picker answers its root,
# empty: the game goes there as it is).
if [ "$autre_volume" = 1 ]; then
  cible="$PARCOURS_VOLUME"
  ligne="installation copiée : $jeu → $cible"
else
  cible="$VMR_TRAVAIL/ailleurs"
  ligne="installation déplacée \(renommage\) : $jeu → $cible"
fi
echo "$cible" >"$VMR_TRAVAIL/zenity-reponse"
vmr_click bouton-changer-dossier '^actif Changer de dossier$'
vmr_wait_log "^[0-9: -]+ $ligne\$" 60
vmr_wait_log "dossier d'installation : $cible\$"
grep -qx -- '--directory' "$VMR_TRAVAIL/zenity.txt" || vmr_fail "zenity sans --directory"
vmr_wait_landmark bouton-changer-dossier '^actif '
[ -f "$cible/versions/1.1.0/.vmr-complet" ] || vmr_fail "la 1.1.0 n'est pas dans le nouveau dossier"
cmp -s "$VMR_TRAVAIL/jeu-1.1.0/donnees.pak" "$cible/versions/1.1.0/donnees.pak" || vmr_fail "données déplacées différentes"
grep -q '"version": "1\.1\.0"' "$cible/actuelle.json" || vmr_fail "actuelle.json déplacé : $(cat "$cible/actuelle.json")"
[ ! -e "$jeu" ] || vmr_fail "l'ancien dossier reste : $(ls -A "$jeu")"
grep -q "\"dossierJeu\": *\"${cible//\//\\/}\"" "$donnees/launcher.json" || grep -q "$cible" "$donnees/launcher.json" \
  || vmr_fail "launcher.json ne nomme pas le nouveau dossier : $(cat "$donnees/launcher.json")"
vmr_wait_landmark titre-statut '^Le jeu est à jour$'
vmr_wait_landmark ligne-statut 'Le jeu a été déplacé\.$'
vmr_move_pointer 600 400
vmr_capture 06-deplace
vmr_check_texts "déplacé"

# 10. Play again from the new folder.
road_play "$cible/versions/1.1.0"
road_close_game "$cible/versions/1.1.0"

# 11. Sign out: the card is back, Play asks for a session again.
vmr_click menu-compte
vmr_click bouton-deconnexion
vmr_wait_landmark champ-pseudo '^actif demo$'
vmr_wait_landmark compte-hors-ligne 'Non connecté'
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Connectez-vous d'abord$"
vmr_move_pointer 600 400
vmr_capture 07-deconnecte

if grep -q 'demo-velmora' "$donnees/launcher.log"; then vmr_fail "le mot de passe est dans le journal"; fi
if grep -qE 'jeton [0-9a-f]{16}' "$donnees/launcher.log"; then vmr_fail "un jeton est dans le journal"; fi
echo "parcours du joueur à la souris : conforme en $(($(date +%s) - debut)) s"
