#!/usr/bin/env bash
# The install-and-play road with the pointer, in the real window under Xvfb:
# Install, the download's progress (Pause and Resume are walked by the
# player's road, tests/interface/parcours), the installed version in the log
# and on disk, then Play's face asking to sign in; at both window
# sizes and in both languages no text leaves its button or card. A second run
# against an unreachable update server shows the failure, Retry and the
# details panel.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"

launcher=$1 services=$2 publier=$3 cle=$4 jeu_demo=$5
export VMR_CAPTURES=$6
vmr_isolate
rm -rf "$VMR_CAPTURES"

# A signed release of a few MiB that does not compress.
mkdir -p "$VMR_TRAVAIL/jeu" "$VMR_TRAVAIL/services/maj"
cp "$jeu_demo" "$VMR_TRAVAIL/jeu/Velmora.exe"
head -c $((4 * 1024 * 1024)) /dev/urandom >"$VMR_TRAVAIL/jeu/donnees.pak"
"$publier" --cle "$cle" --jeu "$VMR_TRAVAIL/jeu" --version 1.0.0 --sortie "$VMR_TRAVAIL/services/maj" --sans-liste >/dev/null

# The download waits at its first MiB while the screen is checked.
vmr_held_scenario "$VMR_TRAVAIL/retenue.json" client-1.0.0.zip 1048576
vmr_services_start "$services" "$VMR_TRAVAIL/services" "$VMR_TRAVAIL/retenue.json"

# The folder picker's stand-in: a zenity on the PATH that notes how it was
# asked and answers a folder that already holds something.
mkdir -p "$VMR_TRAVAIL/bin" "$VMR_TRAVAIL/jeux/autre-jeu"
cat >"$VMR_TRAVAIL/bin/zenity" <<FIN
#!/bin/sh
printf '%s\n' "\$@" >"$VMR_TRAVAIL/zenity.txt"
echo "$VMR_TRAVAIL/jeux"
FIN
chmod +x "$VMR_TRAVAIL/bin/zenity"
export PATH="$VMR_TRAVAIL/bin:$PATH"
donnees="$VMR_TRAVAIL/donnees"
vmr_data_in_french "$donnees" "$VMR_TRAVAIL/donnees-2"
vmr_launcher_start "$launcher" "$donnees"
vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "fenêtre pas à 1280x760"

# Couleur d'un pixel au milieu du bord gauche d'un repère (à 5 points du bord).
bord_gauche() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_landmark "$2")
  vmr_pixel "$1" $((x0 + 5)) $(((y0 + y1) / 2)) | tr "A-F" "a-f"
}

# 1. Before anything: Install, and Play that asks for the installation.
vmr_wait_landmark bouton-secondaire '^actif Installer$'
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Installez d'abord le jeu$"
vmr_wait_landmark titre-statut '^Jeu disponible$'
vmr_wait_landmark champ-dossier "$donnees/client"
vmr_wait_landmark place-libre
vmr_check_texts "fr 1280x760 avant installation"
vmr_capture fr-1280-installer
img="$VMR_CAPTURES/fr-1280-installer.png"
[ "$(bord_gauche "$img" bouton-jouer)" = "141b2e" ] || vmr_fail "Jouer désactivé : fond $(bord_gauche "$img" bouton-jouer)"
read -r r g b < <(bord_gauche "$img" bouton-secondaire | sed 's/../0x& /g' | xargs printf '%d %d %d\n')
[ "$r" -gt 200 ] && [ "$g" -gt 150 ] && [ "$b" -lt 110 ] || vmr_fail "Installer n'est pas doré : $r $g $b"
[ "$(vmr_pixels_of "$img" titre-statut EED38C)" -gt 0 ] || vmr_fail "titre « Jeu disponible » sans #EED38C"

# 1b. The folder: Browse… answers a folder holding other things, which gets
# the `Velmora` subfolder; a relative path typed by hand is refused and
# starts nothing; Browse… again clears the refusal.
vmr_click bouton-parcourir
vmr_wait_landmark champ-dossier "^$VMR_TRAVAIL/jeux/Velmora$"
grep -qx -- '--directory' "$VMR_TRAVAIL/zenity.txt" || vmr_fail "zenity sans --directory"
grep -qx -- "--filename=$donnees/" "$VMR_TRAVAIL/zenity.txt" || vmr_fail "zenity pas ouvert au plus proche dossier existant : $(cat "$VMR_TRAVAIL/zenity.txt")"
vmr_click champ-dossier
vmr_key ctrl+a
vmr_type "jeux/relatif"
vmr_wait_landmark champ-dossier '^jeux/relatif$'
vmr_click bouton-secondaire '^actif Installer$'
vmr_wait_landmark erreur-carte '^Choisissez un dossier complet, par exemple C:\\Jeux\\Velmora\.$'
vmr_wait_landmark bouton-secondaire '^actif Installer$'
if grep -q "dossier d'installation" "$donnees/launcher.log"; then vmr_fail "un dossier refusé a été pris"; fi
vmr_capture fr-1280-dossier-refuse
vmr_check_texts "fr 1280x760 dossier refusé"
vmr_click bouton-parcourir
vmr_wait_landmark champ-dossier "^$VMR_TRAVAIL/jeux/Velmora$"
vmr_wait 10 sh -c "! grep -q '^erreur-carte ' '$VMR_REPERES'" || vmr_fail "le refus reste affiché"
jeu="$VMR_TRAVAIL/jeux/Velmora"

# 2. Install: the download shows its progress, and Pause.
vmr_click bouton-secondaire '^actif Installer$'
vmr_wait_held
vmr_wait_landmark bouton-secondaire '^actif Pause$'
vmr_wait_landmark titre-statut '^Téléchargement de la 1\.0\.0$'
vmr_wait_landmark barre-progression '^0\.[0-9]*[1-9]'
vmr_wait_landmark ligne-statut '^[0-9]+,[0-9] / [0-9]+,[0-9] Mo'
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Installez d'abord le jeu$"
vmr_wait_landmark bouton-rechercher '^inactif '
vmr_move_pointer 600 400  # off the buttons: their colours at rest
vmr_wait_landmark ligne-statut ' Mo/s · .* restantes$'
vmr_capture fr-1280-telechargement
img="$VMR_CAPTURES/fr-1280-telechargement.png"
[ "$(bord_gauche "$img" bouton-secondaire)" = "0f1729" ] || vmr_fail "Pause : fond $(bord_gauche "$img" bouton-secondaire)"
[ "$(vmr_pixels_of "$img" titre-statut EED38C)" -gt 0 ] || vmr_fail "titre du téléchargement sans #EED38C"
vmr_check_texts "fr 1280x760 téléchargement"

# 3. The download goes on at full speed: installed, in the log and on disk.
vmr_release
vmr_wait_log 'version 1\.0\.0 installée'
vmr_wait_log "dossier d'installation : $jeu\$"
[ -f "$jeu/versions/1.0.0/Velmora.exe" ] || vmr_fail "Velmora.exe absent du dossier de la version"
[ -f "$jeu/versions/1.0.0/.vmr-complet" ] || vmr_fail "version non marquée complète"
grep -q '1\.0\.0' "$jeu/actuelle.json" || vmr_fail "actuelle.json ne nomme pas 1.0.0"
cmp -s "$VMR_TRAVAIL/jeu/donnees.pak" "$jeu/versions/1.0.0/donnees.pak" || vmr_fail "données du jeu différentes"

# 4. Play now asks to sign in; the status says up to date.
vmr_wait_landmark bouton-jouer "^inactif Jouer \| Connectez-vous d'abord$"
vmr_wait_landmark titre-statut '^Le jeu est à jour$'
vmr_wait_landmark bouton-changer-dossier '^actif Changer de dossier$'
if vmr_landmark bouton-secondaire >/dev/null; then vmr_fail "un bouton secondaire reste : $(vmr_landmark bouton-secondaire)"; fi
vmr_capture fr-1280-installe
img="$VMR_CAPTURES/fr-1280-installe.png"
[ "$(vmr_pixels_of "$img" titre-statut 5FD08A)" -gt 0 ] || vmr_fail "titre « à jour » sans #5FD08A"
[ "$(bord_gauche "$img" bouton-jouer)" = "141b2e" ] || vmr_fail "Jouer désactivé : fond $(bord_gauche "$img" bouton-jouer)"
vmr_check_texts "fr 1280x760 installé"

# 5. Both sizes, both languages: no text leaves its button or card.
vmr_size 1024 640
vmr_wait_landmark bouton-jouer "Connectez-vous d'abord"
vmr_check_texts "fr 1024x640 installé"
vmr_capture fr-1024-installe
# The switcher shows "English · Français": English is its left end.
read -r x0 y0 x1 y1 _ < <(vmr_landmark selecteur-langue)
vmr_move_pointer $((x0 + 8)) $(((y0 + y1) / 2))
xdotool click 1
vmr_wait_landmark bouton-jouer '^inactif Play \| Sign in first$'
vmr_wait_landmark titre-statut '^The game is up to date$'
vmr_check_texts "en 1024x640 installé"
vmr_capture en-1024-installe
vmr_size 1280 760
vmr_wait_landmark bouton-jouer 'Sign in first'
vmr_check_texts "en 1280x760 installé"
vmr_capture en-1280-installe
vmr_launcher_stop

# 6. The update server cannot be reached: the failure, Retry and the details.
unset VMR_BASE
vmr_launcher_start "$launcher" "$VMR_TRAVAIL/donnees-2" --serveur-maj http://127.0.0.1:9/maj \
  --serveur-jeu ws://127.0.0.1:9/ws
vmr_wait_landmark titre-statut '^Serveur injoignable$'
vmr_wait_landmark bouton-secondaire '^actif Réessayer$'
vmr_wait_landmark lien-details '^actif Afficher les détails$'
vmr_move_pointer 600 400
vmr_capture fr-1280-injoignable
img="$VMR_CAPTURES/fr-1280-injoignable.png"
[ "$(vmr_pixels_of "$img" titre-statut FF8A80)" -gt 0 ] || vmr_fail "titre de l'échec sans #FF8A80"
[ "$(bord_gauche "$img" bouton-secondaire)" = "0f1729" ] || vmr_fail "Réessayer : fond $(bord_gauche "$img" bouton-secondaire)"
read -r x y < <(vmr_centre bouton-secondaire)
vmr_move_pointer "$x" "$y"
vmr_capture fr-1280-reessayer-survole
[ "$(bord_gauche "$VMR_CAPTURES/fr-1280-reessayer-survole.png" bouton-secondaire)" = "16203a" ] \
  || vmr_fail "Réessayer survolé : fond $(bord_gauche "$VMR_CAPTURES/fr-1280-reessayer-survole.png" bouton-secondaire)"
vmr_click lien-details
vmr_wait_landmark details-echec
vmr_wait_landmark lien-details '^actif Masquer les détails$'
vmr_wait_landmark texte:details-echec:journal
vmr_check_texts "fr 1280x760 détails"
vmr_capture fr-1280-details
img="$VMR_CAPTURES/fr-1280-details.png"
[ "$(bord_gauche "$img" details-echec)" = "16203a" ] || vmr_fail "panneau des détails : fond $(bord_gauche "$img" details-echec)"
vmr_size 1024 640
vmr_wait_landmark details-echec
vmr_check_texts "fr 1024x640 détails"
vmr_capture fr-1024-details

# Retry checks again, which closes the details until the new failure.
vmr_click bouton-secondaire '^actif Réessayer$'
vmr_wait_landmark lien-details '^actif Afficher les détails$'
if vmr_landmark details-echec >/dev/null; then vmr_fail "les détails restent ouverts après Réessayer"; fi
vmr_wait_landmark titre-statut '^Serveur injoignable$'
echo "barre d'action : installation, échec et détails menés au pointeur"
