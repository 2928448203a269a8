# Sourced after fenetre-reelle.sh by the tests that walk the player's road:
# a small signed release of the stand-in game, the local services with the
# sample website, the stand-ins at the platform edge (folder picker, browser),
# the stand-in game seen from outside, and the window's minimise request.

# road_mount_space "$0" "$@": first line of a road that mounts a
# second volume. Root mounts it as it is; elsewhere the road re-runs itself in
# a user and mount namespace of its own (unshare -Urm), where a tmpfs may be
# mounted without any right on the machine, and what it mounts stays there.
road_mount_space() {
  if [ "$(id -u)" != 0 ] && [ -z "${VMR_DANS_ESPACE:-}" ] && unshare -Urm true 2>/dev/null; then
    export VMR_DANS_ESPACE=1
    exec unshare -Urm "$@"
  fi
}

# road_publish PUBLISHER KEY GAME VERSION SERVICES_DIR: a release of a
# few MiB that does not compress (random data), the stand-in game as
# Velmora.exe; without its file list, so that the road walked is the
# archive's (its partial download in tmp\, its resumption).
road_publish() {
  local publier=$1 cle=$2 jeu_demo=$3 version=$4 dossier=$5
  local jeu="$VMR_TRAVAIL/jeu-$version"
  mkdir -p "$jeu" "$dossier/maj"
  cp "$jeu_demo" "$jeu/Velmora.exe"
  head -c $((3 * 1024 * 1024)) /dev/urandom >"$jeu/donnees.pak"
  echo "$version" >"$jeu/version.txt"
  "$publier" --cle "$cle" --jeu "$jeu" --version "$version" --sortie "$dossier/maj" --sans-liste >/dev/null \
    || vmr_fail "publication de la $version impossible"
}

# road_site DEMO SERVICES_DIR: the sample website and a status with a
# community block and no maintenance.
road_site() {
  mkdir -p "$2"
  cp -r "$1/site" "$2/site"
  cat >"$2/etat.json" <<'FIN'
{"maintenance": null, "communaute": {"lien": "https://discord.gg/velmora", "membres": 12480, "enLigne": 1375}}
FIN
}

# road_stand_ins: zenity answers the folder written in
# $VMR_TRAVAIL/zenity-reponse (and notes how it was asked); xdg-open notes
# the address it was given in $VMR_OUVERTS.
road_stand_ins() {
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

# road_watch_root: records the messages sent to the root window
# (with no window manager, a minimise request is a WM_CHANGE_STATE message
# there). Started before the launcher, whose window's creation shows that
# the watch is in place (road_watched_root).
road_watch_root() {
  PARCOURS_RACINE="$VMR_TRAVAIL/racine.txt"
  stdbuf -oL xev -root -event substructure >"$PARCOURS_RACINE" 2>&1 &
  PARCOURS_XEV_PID=$!
}

road_watched_root() {
  vmr_wait 10 grep -q 'MapNotify' "$PARCOURS_RACINE" || vmr_fail "xev n'observe pas la fenêtre racine"
}

road_minimisations() {
  grep -c 'WM_CHANGE_STATE' "$PARCOURS_RACINE" || true
}

road__minimised_more_than() { [ "$(road_minimisations)" -gt "$1" ]; }

# road_game_pid: the stand-in game started by the launcher (its child
# whose program is Velmora.exe); empty when none runs.
road_game_pid() {
  local enfant
  for enfant in $(pgrep -P "$VMR_PID" 2>/dev/null); do
    case "$(readlink "/proc/$enfant/exe" 2>/dev/null)" in
      */Velmora.exe) echo "$enfant"; return 0 ;;
    esac
  done
  return 1
}

# road_play VERSION_FOLDER: Play, then the stand-in game runs in that
# folder, consumes its handoff, has its token accepted by the services, and
# the launcher asks to be minimised. Sets PARCOURS_JEU (the game's pid).
road_play() {
  local dossier=$1
  PARCOURS_MINIMISATIONS=$(road_minimisations)
  rm -f "$dossier/jeu-demo.log"
  vmr_click bouton-jouer '^actif Jouer$'
  road_game_started "$dossier"
}

# road_game_started VERSION_FOLDER: the checks of road_play once Play
# was pressed (PARCOURS_MINIMISATIONS: the count of minimise requests before).
road_game_started() {
  local dossier=$1
  vmr_wait_log "lancement de ${dossier//./\\.}/Velmora\.exe\$"
  vmr_wait 20 grep -q 'vérification réussie' "$dossier/jeu-demo.log" 2>/dev/null \
    || vmr_fail "le jeu n'a pas vérifié sa session : $(cat "$dossier/jeu-demo.log" 2>/dev/null)"
  grep -q 'remise lue et supprimée' "$dossier/jeu-demo.log" || vmr_fail "remise non lue par le jeu"
  grep -q 'jeton accepté par le service (HTTP 200)' "$dossier/jeu-demo.log" || vmr_fail "jeton non accepté"
  if ls "$VMR_DONNEES/remise" 2>/dev/null | grep -q .; then vmr_fail "une remise reste : $(ls "$VMR_DONNEES/remise")"; fi
  PARCOURS_JEU=$(road_game_pid) || vmr_fail "le jeu n'est pas un processus du launcher"
  [ "$(readlink "/proc/$PARCOURS_JEU/cwd")" = "$dossier" ] \
    || vmr_fail "le jeu tourne dans $(readlink "/proc/$PARCOURS_JEU/cwd"), pas dans $dossier"
  vmr_wait 10 road__minimised_more_than "$PARCOURS_MINIMISATIONS" || vmr_fail "le launcher ne s'est pas réduit"
}

# road_close_game: the player closes the game; the launcher takes the
# keyboard again.
road_close_game() {
  local dossier=$1
  kill "$PARCOURS_JEU"
  vmr_wait 10 grep -q 'jeu fermé' "$dossier/jeu-demo.log" || vmr_fail "le jeu ne s'est pas fermé"
  vmr_wait 10 sh -c "! kill -0 $PARCOURS_JEU 2>/dev/null" || vmr_fail "le jeu tourne encore"
  PARCOURS_JEU=""
  vmr_wait 10 vmr_focus || vmr_fail "la fenêtre ne reprend pas le focus"
}

# Ends what this file started (the game, xev), then what fenetre-reelle.sh
# started; a mounted volume is unmounted last.
road_clean_up() {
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
  vmr_clean_up
}

# road_keyring: a keyring unlocked in the private HOME on the script's
# own session bus (run under dbus-run-session), so that nothing asks for a
# password; waited for, and ended with the road.
road_keyring() {
  echo -n velmora | gnome-keyring-daemon --foreground --unlock --components=secrets >"$VMR_TRAVAIL/trousseau.txt" 2>&1 &
  PARCOURS_TROUSSEAU=$!
  road_keyring_ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
  }
  vmr_wait 20 road_keyring_ready || vmr_fail "le trousseau ne démarre pas : $(cat "$VMR_TRAVAIL/trousseau.txt")"
}

# road_isolate: vmr_isolate, with the clean-up above; a failing command
# fails the road with its line; the screenshots folder ($VMR_CAPTURES) starts
# empty.
road_isolate() {
  set -E
  trap 'vmr_fail "commande en échec (ligne $LINENO) : $BASH_COMMAND"' ERR
  vmr_isolate
  trap road_clean_up EXIT
  if [ -n "${VMR_CAPTURES:-}" ]; then rm -rf "$VMR_CAPTURES"; fi
}

# road_prepare LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES: the
# road's arguments in $launcher $services $publier $cle $jeu_demo $demo and
# VMR_CAPTURES, a private work folder (road_isolate), $debut, and $srv
# holding the demo website.
road_prepare() {
  launcher=$1 services=$2 publier=$3 cle=$4 jeu_demo=$5 demo=$6
  export VMR_CAPTURES=$7
  road_isolate
  debut=$(date +%s)
  srv="$VMR_TRAVAIL/services"
  road_site "$demo" "$srv"
}

# road_start: the launcher on a fresh data folder ($donnees) in
# French, the root window watched from before its window appears, its frame
# at 1280x760.
road_start() {
  donnees="$VMR_TRAVAIL/donnees"
  vmr_data_in_french "$donnees"
  road_watch_root
  vmr_launcher_start "$launcher" "$donnees"
  road_watched_root
  vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "fenêtre pas à 1280x760"
}

# road_fill_sign_in: "demo" and its password typed into the sign-in
# card, "Rester connecté" unticked; the caller then presses Enter or clicks.
road_fill_sign_in() {
  vmr_click champ-pseudo actif
  vmr_type demo
  vmr_wait_landmark champ-pseudo '^actif demo$'
  vmr_click case-rester-connecte coche
  vmr_wait_landmark case-rester-connecte decoche
  vmr_click champ-mot-de-passe actif
  vmr_type demo-velmora
  vmr_wait_landmark champ-mot-de-passe rempli
}

# The install → Pause → Resume walk, made once for all the roads (the others
# install without pausing). The services start with road_held_scenario:
# the first download of the 1.0.0 archive waits at its first MiB, so Pause is
# pressed while it surely runs, whatever the machine's load.

# road_held_scenario FILE: that scenario.
road_held_scenario() {
  vmr_held_scenario "$1" client-1.0.0.zip 1048576
}

# road_install_held APPUYER JEU: Install pressed (APPUYER NAME STATE
# presses the widget NAME once it shows STATE: a click, or the keyboard), the
# download held at its first MiB with its progress, speed and time left.
road_install_held() {
  local appuyer=$1 jeu=$2
  "$appuyer" bouton-secondaire '^actif Installer$'
  vmr_wait_log "dossier d'installation : $jeu\$"
  vmr_wait_held
  vmr_wait_landmark bouton-secondaire '^actif Pause$'
  vmr_wait_landmark titre-statut '^Téléchargement de la 1\.0\.0$'
  vmr_wait_landmark barre-progression '^0\.[0-9]*[1-9]'
  vmr_wait_landmark ligne-statut ' Mo/s · .* restantes$'
}

# road_pause_resume APPUYER JEU: Pause while the download is held; the
# task stops and keeps its partial file, the line says why and its texts fit;
# the services let the answer go; Resume asks for the rest from the partial
# file's length, and the version is installed whole.
road_pause_resume() {
  local appuyer=$1 jeu=$2 partiel taille
  "$appuyer" bouton-secondaire '^actif Pause$'
  vmr_wait_log 'téléchargement mis en pause par le joueur'
  vmr_wait_landmark bouton-secondaire '^actif Reprendre$'
  vmr_wait_landmark ligne-statut "Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic\.$"
  partiel="$jeu/tmp/client-1.0.0.zip.partiel"
  [ -f "$partiel" ] || vmr_fail "aucun téléchargement partiel gardé : $(ls -A "$jeu/tmp" 2>&1)"
  taille=$(stat -c %s "$partiel")
  [ "$taille" -gt 0 ] && [ "$taille" -le 1048576 ] || vmr_fail "partiel de $taille octets, retenu au premier Mio"
  vmr_capture pause
  vmr_check_texts "pause"
  vmr_release
  "$appuyer" bouton-secondaire '^actif Reprendre$'
  vmr_wait_log "reprise du téléchargement à $taille octets\$"
  vmr_wait_log 'version 1\.0\.0 installée' 90
  [ -f "$jeu/versions/1.0.0/.vmr-complet" ] || vmr_fail "version 1.0.0 non marquée complète"
  cmp -s "$VMR_TRAVAIL/jeu-1.0.0/donnees.pak" "$jeu/versions/1.0.0/donnees.pak" || vmr_fail "données de la 1.0.0 différentes"
}

# road_click NAME STATE: the pointer's way of pressing (APPUYER above).
road_click() { vmr_click "$@"; }

# road_colour FILE X Y: "r g b" in decimal.
road_colour() {
  vmr_pixel "$@" | sed 's/../0x& /g' | xargs printf '%d %d %d\n'
}

# road_gold FILE X Y: the pixel is of the gold family, from the dark
# gold #8A6A24 to the light #EED38C (red high, blue well below it).
road_gold() {
  local r g b
  read -r r g b < <(road_colour "$@")
  [ "$r" -gt 120 ] && [ "$g" -gt 80 ] && [ "$b" -lt 150 ] && [ "$r" -gt $((b + 50)) ]
}
