#!/usr/bin/env bash
# The landmarks that the tests driving the real window rely on: written when
# VMR_REPERES is set, they follow the window's size and the frames drawn.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_sous_xvfb "$0" "$@"

launcher=$1
vmr_isoler
export VMR_CAPTURES=$2

# No services: the update check fails, which is all this test needs.
vmr_launcher_demarrer "$launcher" "$VMR_TRAVAIL/donnees" --serveur-maj http://127.0.0.1:9/maj \
  --serveur-jeu ws://127.0.0.1:9/ws

vmr_attendre 20 vmr_cadre_a_la_taille 1280 760 || vmr_echec "cadre absent ou pas à 1280x760"
for zone in entete pied nouveautes colonne; do vmr_attendre_repere "$zone"; done

# Landmarks are in window coordinates: the footer ends at the window's bottom.
read -r _ _ _ bas _ < <(vmr_repere pied)
[ "$bas" -le 760 ] && [ "$bas" -ge 700 ] || vmr_echec "pied hors de la fenêtre : bas $bas"

# A pointer move is a frame of its own, seen in the frame number.
avant=$(vmr_image)
vmr_pointer 600 400
[ "$(vmr_image)" -gt "$avant" ] || vmr_echec "aucune image après le déplacement du pointeur"

vmr_taille 1024 640
read -r _ _ _ bas _ < <(vmr_repere pied)
[ "$bas" -le 640 ] || vmr_echec "pied hors de la fenêtre réduite : bas $bas"
echo "repères : cadre, bandes et colonnes suivent la fenêtre"
