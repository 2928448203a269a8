#!/usr/bin/env bash
# The player's road as a screen reader user lives it, in the real window,
# through AT-SPI and nothing else (no pointer, no key): a private session bus
# whose accessibility bus says an assistive technology listens, then
# lecteur.py (the system's pyatspi) finds "Installer", invokes it, follows
# the progress, hears "installed", fills the sign-in card through
# EditableText, hears the refusal of a wrong password then the success, and
# invokes "Jouer"; the stand-in game then starts as for a click. Then the
# same road in English, on another data folder.
#   lecteur-ecran.sh LAUNCHER SERVICES PUBLISHER KEY GAME DEMO CAPTURES
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
source "$(dirname "$0")/../../commun/parcours.sh"
vmr_under_xvfb "$0" "$@"
if [ -z "${VMR_DANS_DBUS:-}" ]; then
  export VMR_DANS_DBUS=1
  exec dbus-run-session -- "$0" "$@"
fi

road_prepare "$@"

road_keyring

# What a screen reader does when it starts: the bus says so.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null \
  || vmr_fail "le bus d'accessibilité ne répond pas"

road_publish "$publier" "$cle" "$jeu_demo" 1.0.0 "$srv"
# A download of a few seconds, long enough to hear its progress.
echo '{"regles":[{"chemin":"/maj/client-1.0.0.zip","methode":"GET","fois":1,"octetsParSeconde":1048576}]}' \
  >"$VMR_TRAVAIL/lent.json"
vmr_services_start "$services" "$srv" "$VMR_TRAVAIL/lent.json"
road_stand_ins
road_start
vmr_wait_log "l'arbre d'accessibilité est construit"

# lecteur_parcours LANGUAGE DATA [lent]: the reader's road in that language,
# up to the game started by its Play and closed again.
lecteur_parcours() {
  local langue=$1 dossier=$2 lent=${3:-}
  PARCOURS_MINIMISATIONS=$(road_minimisations)
  /usr/bin/python3 "$(dirname "$0")/lecteur.py" "$langue" ${lent:+"$lent"} >"$VMR_TRAVAIL/lecteur-$langue.txt" 2>&1 \
    || { cat "$VMR_TRAVAIL/lecteur-$langue.txt" >&2; vmr_fail "le lecteur d'écran n'a pas fait le parcours ($langue)"; }
  cat "$VMR_TRAVAIL/lecteur-$langue.txt"
  # Play, invoked by the reader, started the game as a click does.
  road_game_started "$dossier/client/versions/1.0.0"
  road_close_game "$dossier/client/versions/1.0.0"
  if grep -q 'demo-velmora\|mauvais-mot' "$dossier/launcher.log"; then vmr_fail "un mot de passe est dans le journal"; fi
}

lecteur_parcours fr "$donnees" lent

# In English: another data folder, the whole road again in that language.
kill "$VMR_PID"
wait "$VMR_PID" 2>/dev/null || true
donnees_en="$VMR_TRAVAIL/donnees-en"
mkdir -p "$donnees_en"
echo '{"langue": "en"}' >"$donnees_en/launcher.json"
vmr_launcher_start "$launcher" "$donnees_en"
vmr_wait_log "l'arbre d'accessibilité est construit"
lecteur_parcours en "$donnees_en"
echo "parcours du lecteur d'écran réussi"
