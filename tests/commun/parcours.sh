# Sourced after fenetre-reelle.sh by the tests that walk the player's road:
# a small signed release of the stand-in game, the local services with the
# sample website, the stand-ins at the platform edge (folder picker, browser),
# the stand-in game seen from outside, and the window's minimise request.

# parcours_espace_montage "$0" "$@": first line of a road that mounts a
# second volume. Root mounts it as it is; elsewhere the road re-runs itself in
# a user and mount namespace of its own (unshare -Urm), where a tmpfs may be
# mounted without any right on the machine, and what it mounts stays there.
parcours_espace_montage() {
  if [ "$(id -u)" != 0 ] && [ -z "${VMR_DANS_ESPACE:-}" ] && unshare -Urm true 2>/dev/null; then
    export VMR_DANS_ESPACE=1
    exec unshare -Urm "$@"
  fi
}

# parcours_publier PUBLISHER KEY GAME VERSION SERVICES_DIR: a release of a
# few MiB that does not compress (random data), the stand-in game as
# Velmora.exe; without its file list, so that the road walked is the
# archive's (its partial download in tmp\, its resumption).
parcours_publier() {
  local publier=$1 cle=$2 jeu_demo=$3 version=$4 dossier=$5
  local jeu="$VMR_TRAVAIL/jeu-$version"
  mkdir -p "$jeu" "$dossier/maj"
  cp "$jeu_demo" "$jeu/Velmora.exe"
  head -c $((3 * 1024 * 1024)) /dev/urandom >"$jeu/donnees.pak"
  echo "$version" >"$jeu/version.txt"
  "$publier" --cle "$cle" --jeu "$jeu" --version "$version" --sortie "$dossier/maj" --sans-liste >/dev/null \
    || vmr_echec "publication de la $version impossible"
}

# parcours_site DEMO SERVICES_DIR: the sample website and a status with a
# community block and no maintenance.
parcours_site() {
  mkdir -p "$2"
  cp -r "$1/site" "$2/site"
  cat >"$2/etat.json" <<'FIN'
{"maintenance": null, "communaute": {"lien": "https://discord.gg/velmora", "membres": 12480, "enLigne": 1375}}
FIN
}

# parcours_remplacants: zenity answers the folder written in
# $VMR_TRAVAIL/zenity-reponse (and notes how it was asked); xdg-open notes
# the address it was given in $VMR_OUVERTS.
parcours_remplacants() {
  mkdir -p "$VMR_TRAVAIL/bin"
  cat >"$VMR_TRAVAIL/bin/zenity" <<FIN
#!/bin/sh
printf '%s\n' "\$@" >"$VMR_TRAVAIL/zenity.txt"
cat "$VMR_TRAVAIL/zenity-reponse"
FIN
  export VMR_OUVERTS="$VMR_TRAVAIL/ouverts.txt"
  cat >"$VMR_TRAVAIL/bin/xdg-open" <<'FIN'
#!/bin/sh
printf '%s\n' "$1" >>"$VMR_OUVERTS"
FIN
  chmod +x "$VMR_TRAVAIL/bin/zenity" "$VMR_TRAVAIL/bin/xdg-open"
  export PATH="$VMR_TRAVAIL/bin:$PATH"
}

# parcours_observer_racine: records the messages sent to the root window
# (with no window manager, a minimise request is a WM_CHANGE_STATE message
# there). Started before the launcher, whose window's creation shows that
# the watch is in place (parcours_racine_observee).
parcours_observer_racine() {
  PARCOURS_RACINE="$VMR_TRAVAIL/racine.txt"
  stdbuf -oL xev -root -event substructure >"$PARCOURS_RACINE" 2>&1 &
  PARCOURS_XEV_PID=$!
}

parcours_racine_observee() {
  vmr_attendre 10 grep -q 'MapNotify' "$PARCOURS_RACINE" || vmr_echec "xev n'observe pas la fenêtre racine"
}

parcours_minimisations() {
  grep -c 'WM_CHANGE_STATE' "$PARCOURS_RACINE" || true
}

parcours__minimise_plus_que() { [ "$(parcours_minimisations)" -gt "$1" ]; }

# parcours_jeu_pid: the stand-in game started by the launcher (its child
# whose program is Velmora.exe); empty when none runs.
parcours_jeu_pid() {
  local enfant
  for enfant in $(pgrep -P "$VMR_PID" 2>/dev/null); do
    case "$(readlink "/proc/$enfant/exe" 2>/dev/null)" in
      */Velmora.exe) echo "$enfant"; return 0 ;;
    esac
  done
  return 1
}

# parcours_jouer VERSION_FOLDER: Play, then the stand-in game runs in that
# folder, consumes its handoff, has its token accepted by the services, and
# the launcher asks to be minimised. Sets PARCOURS_JEU (the game's pid).
parcours_jouer() {
  local dossier=$1
  PARCOURS_MINIMISATIONS=$(parcours_minimisations)
  rm -f "$dossier/jeu-demo.log"
  vmr_cliquer bouton-jouer '^actif Jouer$'
  parcours_jeu_lance "$dossier"
}

# parcours_jeu_lance VERSION_FOLDER: the checks of parcours_jouer once Play
# was pressed (PARCOURS_MINIMISATIONS: the count of minimise requests before).
parcours_jeu_lance() {
  local dossier=$1
  vmr_attendre_journal "lancement de ${dossier//./\\.}/Velmora\.exe\$"
  vmr_attendre 20 grep -q 'vérification réussie' "$dossier/jeu-demo.log" 2>/dev/null \
    || vmr_echec "le jeu n'a pas vérifié sa session : $(cat "$dossier/jeu-demo.log" 2>/dev/null)"
  grep -q 'remise lue et supprimée' "$dossier/jeu-demo.log" || vmr_echec "remise non lue par le jeu"
  grep -q 'jeton accepté par le service (HTTP 200)' "$dossier/jeu-demo.log" || vmr_echec "jeton non accepté"
  if ls "$VMR_DONNEES/remise" 2>/dev/null | grep -q .; then vmr_echec "une remise reste : $(ls "$VMR_DONNEES/remise")"; fi
  PARCOURS_JEU=$(parcours_jeu_pid) || vmr_echec "le jeu n'est pas un processus du launcher"
  [ "$(readlink "/proc/$PARCOURS_JEU/cwd")" = "$dossier" ] \
    || vmr_echec "le jeu tourne dans $(readlink "/proc/$PARCOURS_JEU/cwd"), pas dans $dossier"
  vmr_attendre 10 parcours__minimise_plus_que "$PARCOURS_MINIMISATIONS" || vmr_echec "le launcher ne s'est pas réduit"
}

# parcours_fermer_jeu: the player closes the game; the launcher takes the
# keyboard again.
parcours_fermer_jeu() {
  local dossier=$1
  kill "$PARCOURS_JEU"
  vmr_attendre 10 grep -q 'jeu fermé' "$dossier/jeu-demo.log" || vmr_echec "le jeu ne s'est pas fermé"
  vmr_attendre 10 sh -c "! kill -0 $PARCOURS_JEU 2>/dev/null" || vmr_echec "le jeu tourne encore"
  PARCOURS_JEU=""
  vmr_attendre 10 vmr_focaliser || vmr_echec "la fenêtre ne reprend pas le focus"
}

# Ends what this file started (the game, xev), then what fenetre-reelle.sh
# started; a mounted volume is unmounted last.
parcours_nettoyer() {
  trap - ERR
  if [ -n "${PARCOURS_JEU:-}" ]; then kill "$PARCOURS_JEU" 2>/dev/null || true; fi
  if [ -n "${PARCOURS_TROUSSEAU:-}" ]; then kill "$PARCOURS_TROUSSEAU" 2>/dev/null || true; fi
  if [ -n "${PARCOURS_XEV_PID:-}" ]; then
    kill "$PARCOURS_XEV_PID" 2>/dev/null || true
    wait "$PARCOURS_XEV_PID" 2>/dev/null || true
  fi
  local pid
  for pid in ${VMR_PID:-} ${VMR_SERVICES_PID:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  VMR_PID="" VMR_SERVICES_PID=""
  if [ -n "${PARCOURS_VOLUME:-}" ]; then umount "$PARCOURS_VOLUME" 2>/dev/null || true; fi
  vmr_nettoyer
}

# parcours_trousseau: a keyring unlocked in the private HOME on the script's
# own session bus (run under dbus-run-session), so that nothing asks for a
# password; waited for, and ended with the road.
parcours_trousseau() {
  echo -n velmora | gnome-keyring-daemon --foreground --unlock --components=secrets >"$VMR_TRAVAIL/trousseau.txt" 2>&1 &
  PARCOURS_TROUSSEAU=$!
  parcours_trousseau_pret() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
  }
  vmr_attendre 20 parcours_trousseau_pret || vmr_echec "le trousseau ne démarre pas : $(cat "$VMR_TRAVAIL/trousseau.txt")"
}

# parcours_isoler: vmr_isoler, with the clean-up above; a failing command
# fails the road with its line; the screenshots folder ($VMR_CAPTURES) starts
# empty.
parcours_isoler() {
  set -E
  trap 'vmr_echec "commande en échec (ligne $LINENO) : $BASH_COMMAND"' ERR
  vmr_isoler
  trap parcours_nettoyer EXIT
  if [ -n "${VMR_CAPTURES:-}" ]; then rm -rf "$VMR_CAPTURES"; fi
}

# parcours_preparer LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES: the
# road's arguments in $launcher $services $publier $cle $jeu_demo $demo and
# VMR_CAPTURES, a private work folder (parcours_isoler), $debut, and $srv
# holding the demo website.
parcours_preparer() {
  launcher=$1 services=$2 publier=$3 cle=$4 jeu_demo=$5 demo=$6
  export VMR_CAPTURES=$7
  parcours_isoler
  debut=$(date +%s)
  srv="$VMR_TRAVAIL/services"
  parcours_site "$demo" "$srv"
}

# parcours_demarrer: the launcher on a fresh data folder ($donnees) in
# French, the root window watched from before its window appears, its frame
# at 1280x760.
parcours_demarrer() {
  donnees="$VMR_TRAVAIL/donnees"
  vmr_donnees_en_francais "$donnees"
  parcours_observer_racine
  vmr_launcher_demarrer "$launcher" "$donnees"
  parcours_racine_observee
  vmr_attendre 20 vmr_cadre_a_la_taille 1280 760 || vmr_echec "fenêtre pas à 1280x760"
}

# parcours_remplir_connexion: "demo" and its password typed into the sign-in
# card, "Rester connecté" unticked; the caller then presses Enter or clicks.
parcours_remplir_connexion() {
  vmr_cliquer champ-pseudo actif
  vmr_taper demo
  vmr_attendre_repere champ-pseudo '^actif demo$'
  vmr_cliquer case-rester-connecte coche
  vmr_attendre_repere case-rester-connecte decoche
  vmr_cliquer champ-mot-de-passe actif
  vmr_taper demo-velmora
  vmr_attendre_repere champ-mot-de-passe rempli
}

# The install → Pause → Resume walk, made once for all the roads (the others
# install without pausing). The services start with parcours_scenario_retenue:
# the first download of the 1.0.0 archive waits at its first MiB, so Pause is
# pressed while it surely runs, whatever the machine's load.

# parcours_scenario_retenue FILE: that scenario.
parcours_scenario_retenue() {
  vmr_scenario_retenue "$1" client-1.0.0.zip 1048576
}

# parcours_installer_retenu APPUYER JEU: Install pressed (APPUYER NAME STATE
# presses the widget NAME once it shows STATE: a click, or the keyboard), the
# download held at its first MiB with its progress, speed and time left.
parcours_installer_retenu() {
  local appuyer=$1 jeu=$2
  "$appuyer" bouton-secondaire '^actif Installer$'
  vmr_attendre_journal "dossier d'installation : $jeu\$"
  vmr_attendre_retenue
  vmr_attendre_repere bouton-secondaire '^actif Pause$'
  vmr_attendre_repere titre-statut '^Téléchargement de la 1\.0\.0$'
  vmr_attendre_repere barre-progression '^0\.[0-9]*[1-9]'
  vmr_attendre_repere ligne-statut ' Mo/s · .* restantes$'
}

# parcours_pause_reprise APPUYER JEU: Pause while the download is held; the
# task stops and keeps its partial file, the line says why and its texts fit;
# the services let the answer go; Resume asks for the rest from the partial
# file's length, and the version is installed whole.
parcours_pause_reprise() {
  local appuyer=$1 jeu=$2 partiel taille
  "$appuyer" bouton-secondaire '^actif Pause$'
  vmr_attendre_journal 'téléchargement mis en pause par le joueur'
  vmr_attendre_repere bouton-secondaire '^actif Reprendre$'
  vmr_attendre_repere ligne-statut "Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic\.$"
  partiel="$jeu/tmp/client-1.0.0.zip.partiel"
  [ -f "$partiel" ] || vmr_echec "aucun téléchargement partiel gardé : $(ls -A "$jeu/tmp" 2>&1)"
  taille=$(stat -c %s "$partiel")
  [ "$taille" -gt 0 ] && [ "$taille" -le 1048576 ] || vmr_echec "partiel de $taille octets, retenu au premier Mio"
  vmr_capture pause
  vmr_verifier_textes "pause"
  vmr_liberer
  "$appuyer" bouton-secondaire '^actif Reprendre$'
  vmr_attendre_journal "reprise du téléchargement à $taille octets\$"
  vmr_attendre_journal 'version 1\.0\.0 installée' 90
  [ -f "$jeu/versions/1.0.0/.vmr-complet" ] || vmr_echec "version 1.0.0 non marquée complète"
  cmp -s "$VMR_TRAVAIL/jeu-1.0.0/donnees.pak" "$jeu/versions/1.0.0/donnees.pak" || vmr_echec "données de la 1.0.0 différentes"
}

# parcours_cliquer NAME STATE: the pointer's way of pressing (APPUYER above).
parcours_cliquer() { vmr_cliquer "$@"; }

# parcours_couleur FILE X Y: "r g b" in decimal.
parcours_couleur() {
  vmr_pixel "$@" | sed 's/../0x& /g' | xargs printf '%d %d %d\n'
}

# parcours_dore FILE X Y: the pixel is of the gold family, from the dark
# gold #8A6A24 to the light #EED38C (red high, blue well below it).
parcours_dore() {
  local r g b
  read -r r g b < <(parcours_couleur "$@")
  [ "$r" -gt 120 ] && [ "$g" -gt 80 ] && [ "$b" -lt 150 ] && [ "$r" -gt $((b + 50)) ]
}
