#!/usr/bin/env bash
# The launcher replaces itself, in the real window: a newer launcher is
# published and served by the local services; the player clicks "Mettre à
# jour le launcher"; the old process ends with code 0, the new one starts
# with --apres-maj, says "Launcher mis à jour : …" and removes the old
# executable kept beside it.
#   auto-maj.sh LAUNCHER NEW_LAUNCHER NEW_VERSION SERVICES PUBLISHER KEY CAPTURES
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"

ancien=$1 nouveau=$2 version=$3 services=$4 publier=$5 cle=$6
export VMR_CAPTURES=$7
vmr_isolate

# The player's launcher, in a folder of its own.
app="$VMR_TRAVAIL/app"
mkdir -p "$app"
cp "$ancien" "$app/velmora-launcher"

# A release whose manifest offers the newer launcher.
jeu="$VMR_TRAVAIL/jeu"
mkdir -p "$jeu"
printf '#!/bin/sh\n' >"$jeu/Velmora.exe"
chmod +x "$jeu/Velmora.exe"
"$publier" --cle "$cle" --jeu "$jeu" --version 1.0.0 --sortie "$VMR_TRAVAIL/srv/maj" \
  --launcher "$nouveau" --version-launcher "$version" >/dev/null
vmr_services_start "$services" "$VMR_TRAVAIL/srv"

# In French, whatever the machine says.
LC_ALL=fr_FR.UTF-8 vmr_launcher_start "$app/velmora-launcher" "$VMR_TRAVAIL/donnees"
ancien_pid=$VMR_PID
vmr_wait_log "démarrage du launcher 0\.7\.0"
vmr_wait_landmark offre-launcher "^${version//./\\.}$"
vmr_capture offre

# The click goes through XTEST like a real pointer's (an event sent to the
# window is marked as synthetic).
vmr_wait_landmark bouton-maj-launcher actif
read -r x y < <(vmr_centre bouton-maj-launcher)
vmr_move_pointer "$x" "$y"
xdotool click 1
# The old launcher ends by itself; a watchdog bounds the wait (its output goes
# nowhere, so that nothing waits for the watchdog's own end).
( sleep 90; kill -9 "$ancien_pid" 2>/dev/null ) >/dev/null 2>&1 &
garde=$!
code=0
wait "$ancien_pid" || code=$?
kill "$garde" 2>/dev/null || true
VMR_PID=""
[ "$code" -eq 0 ] || vmr_fail "l'ancien launcher a fini avec le code $code"
grep -q "launcher $version installé, relancement" "$VMR_DONNEES/launcher.log" \
  || vmr_fail "pas de ligne « launcher $version installé, relancement »"
echo "ancien launcher : fini avec le code 0"

# The new one, started by the old one with the marker.
vmr_wait_log "démarrage du launcher ${version//./\\.}"
vmr_wait_log "relancé après la mise à jour du launcher"
vmr_wait_log "velmora-launcher\.old\.exe supprimé"
VMR_FENETRE=""
vmr_wait 30 sh -c "xdotool search --name '^Velmora Online\$' >/dev/null 2>&1" || vmr_fail "aucune fenêtre après le relancement"
VMR_FENETRE=$(xdotool search --name '^Velmora Online$' | head -n1)
VMR_PID=$(xdotool getwindowpid "$VMR_FENETRE")
tr '\0' '\n' <"/proc/$VMR_PID/cmdline" >"$VMR_TRAVAIL/arguments.txt"
[ "$(tail -n1 "$VMR_TRAVAIL/arguments.txt")" = "--apres-maj" ] || vmr_fail "relancé sans --apres-maj : $(cat "$VMR_TRAVAIL/arguments.txt")"
[ "$(grep -c -- '--apres-maj' "$VMR_TRAVAIL/arguments.txt")" = "1" ] || vmr_fail "--apres-maj répété"
grep -qx -- "--serveur-maj" "$VMR_TRAVAIL/arguments.txt" || vmr_fail "options perdues au relancement"
vmr_wait_landmark texte-bandeau-launcher "^Launcher mis à jour : ${version//./\\.}$"
vmr_capture apres

cmp -s "$app/velmora-launcher" "$nouveau" || vmr_fail "l'exécutable n'est pas le nouveau launcher"
[ ! -e "$app/velmora-launcher.old.exe" ] || vmr_fail "velmora-launcher.old.exe encore là"
[ ! -e "$app/velmora-launcher.nouveau.exe" ] || vmr_fail "velmora-launcher.nouveau.exe encore là"
# The new launcher offers nothing more: it is the published version.
if grep -q '^bouton-maj-launcher ' "$VMR_REPERES"; then vmr_fail "le nouveau launcher propose encore une mise à jour"; fi
echo "nouveau launcher $version : relancé avec --apres-maj, ancien exe supprimé"
