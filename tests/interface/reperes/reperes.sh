#!/usr/bin/env bash
# The landmarks that the tests driving the real window rely on: written when
# VMR_REPERES is set, they follow the window's size and the frames drawn.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"

launcher=$1
vmr_isolate
export VMR_CAPTURES=$2

# No services: the update check fails, which is all this test needs.
vmr_launcher_start "$launcher" "$VMR_TRAVAIL/donnees" --serveur-maj http://127.0.0.1:9/maj \
  --serveur-jeu ws://127.0.0.1:9/ws

vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "cadre absent ou pas à 1280x760"
for zone in entete pied nouveautes colonne; do vmr_wait_landmark "$zone"; done

# Landmarks are in window coordinates: the footer ends at the window's bottom.
read -r _ _ _ bas _ < <(vmr_landmark pied)
[ "$bas" -le 760 ] && [ "$bas" -ge 700 ] || vmr_fail "pied hors de la fenêtre : bas $bas"

# A pointer move is a frame of its own, seen in the frame number.
avant=$(vmr_image)
vmr_move_pointer 600 400
[ "$(vmr_image)" -gt "$avant" ] || vmr_fail "aucune image après le déplacement du pointeur"

vmr_size 1024 640
read -r _ _ _ bas _ < <(vmr_landmark pied)
[ "$bas" -le 640 ] || vmr_fail "pied hors de la fenêtre réduite : bas $bas"
echo "repères : cadre, bandes et colonnes suivent la fenêtre"
