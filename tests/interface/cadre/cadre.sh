#!/usr/bin/env bash
# The real window on a laptop's screen (1366x768, a taskbar of 40 pixels at
# the bottom: a work area of 1366x728) at 100 %. It opens as tall as the work
# area while no window manager has said how large its frame is; then a title
# bar of 37 pixels is published the way window managers do (the window's
# _NET_FRAME_EXTENTS, stood in with xprop since Xvfb runs none) and the window
# is shown again: it is placed again once, its title bar on the screen and its
# bottom above the taskbar.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
if [ -z "${DISPLAY:-}" ] || [ -z "${VMR_DANS_XVFB:-}" ]; then
  export VMR_DANS_XVFB=1
  # -noreset: the root window's properties stay once xprop disconnects.
  exec xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp -r -noreset" "$0" "$@"
fi

launcher=$1
export VMR_CAPTURES=$2
vmr_isolate
export VMR_ECHELLE=1

# The taskbar's room, as a desktop publishes it on the root window.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1366, 728"
[ "$(xprop -root _NET_WORKAREA)" = "_NET_WORKAREA(CARDINAL) = 0, 0, 1366, 728" ] || vmr_fail "zone de travail : $(xprop -root _NET_WORKAREA)"

vmr_launcher_start "$launcher" "$VMR_TRAVAIL/donnees" --serveur-maj http://127.0.0.1:9/maj \
  --serveur-jeu ws://127.0.0.1:9/ws
vmr_wait_log "fenêtre à l'ouverture : 1280x728 en \(43, 0\), cadre inconnu, zone de travail 1366x728 en \(0, 0\)"

place() { xdotool getwindowgeometry "$VMR_FENETRE" | tr -d '\n' | sed 's/.*Position: \([0-9]*,[0-9]*\).*Geometry: \([0-9x]*\).*/\1 \2/'; }
xprop -id "$VMR_FENETRE" -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS "0, 0, 37, 0"
xdotool windowunmap --sync "$VMR_FENETRE"
xdotool windowmap --sync "$VMR_FENETRE"
# 728 - 37 = 691 high inside, the outer rectangle the work area's height.
# SDL asks for the frame's corner (the position less the frame), which no
# window manager here moves back: the X server's position is the outer
# rectangle's top-left corner, (43, 0).
vmr_wait_log "fenêtre placée à nouveau, cadre connu : 1280x691 en" 20
vmr_wait 20 test "$(place)" = "43,0 1280x691" || vmr_fail "fenêtre à $(place) pour le serveur X"
vmr_wait 20 vmr_frame_at_size 1280 691 || vmr_fail "l'interface n'a pas pris 1280x691"
vmr_capture cadre-1366x768
echo "fenêtre placée à nouveau sous une barre de titre de 37 pixels : $(grep -o "placée à nouveau.*" "$VMR_DONNEES/launcher.log")"
