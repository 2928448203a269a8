# Sourced by the tests that drive the real window like a player: the pointer
# and the keyboard through xdotool, the screen through screenshots, and the
# widgets' places through the landmarks the launcher writes when VMR_REPERES
# is set (interface/reperes.hpp). Every wait is on an event (a window, a
# landmark, a log line, a file), bounded, and polls a few times a second.
#
#   source tests/commun/fenetre-reelle.sh
#   vmr_under_xvfb "$0" "$@"            # first line: re-runs the script inside Xvfb
#   vmr_isolate                          # private HOME, XDG_RUNTIME_DIR, work folder ($VMR_TRAVAIL)
#   vmr_services_start BIN DIR       # local services on a free port: $VMR_BASE
#   vmr_launcher_start BIN DATA ...  # the launcher against them: $VMR_FENETRE, $VMR_PID
#   vmr_click NAME                    # a click in the middle of a landmark
#   vmr_wait_log 'regex'        # a line of the launcher's log

vmr_under_xvfb() {
  if [ -z "${DISPLAY:-}" ] || [ -z "${VMR_DANS_XVFB:-}" ]; then
    export VMR_DANS_XVFB=1
    # No key repeat (-r): a key held on a busy machine would repeat after
    # 660 ms, and a chord released modifier first types its letter (Ctrl+A
    # then typing once left "ajeux/relatif").
    # VMR_XVFB_ECRAN: a larger screen, for the window at 150 % (1920x1140).
    exec xvfb-run -a -s "-screen 0 ${VMR_XVFB_ECRAN:-1600x1000x24} -nolisten tcp -r" "$@"
  fi
}

vmr_fail() {
  echo "ÉCHEC : $*" >&2
  if [ -n "${VMR_DONNEES:-}" ] && [ -f "$VMR_DONNEES/launcher.log" ]; then
    echo "--- fin du journal du launcher" >&2
    tail -n 30 "$VMR_DONNEES/launcher.log" >&2
  fi
  if [ -n "${VMR_REPERES:-}" ] && [ -f "$VMR_REPERES" ]; then
    echo "--- repères" >&2
    cat "$VMR_REPERES" >&2
  fi
  if [ -n "${VMR_FENETRE:-}" ] && [ -n "${VMR_CAPTURES:-}" ]; then
    timeout 20 import -window "$VMR_FENETRE" "$VMR_CAPTURES/echec.png" 2>/dev/null || true
  fi
  exit 1
}

# vmr_stop_process: ends the launcher and the local services started here.
vmr_stop_process() {
  local pid
  for pid in ${VMR_PID:-} ${VMR_SERVICES_PID:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# vmr_clean_up: those processes ended, the work folder removed (vmr_isolate's
# exit trap; a script with a trap of its own calls it there).
vmr_clean_up() {
  vmr_stop_process
  [ -n "${VMR_TRAVAIL:-}" ] && rm -rf "$VMR_TRAVAIL"
}

# A private HOME and runtime folder, so that neither the single-instance lock
# nor the credential store of another run is seen; cleaned at exit.
vmr_isolate() {
  VMR_TRAVAIL=$(mktemp -d)
  trap vmr_clean_up EXIT
  export XDG_RUNTIME_DIR="$VMR_TRAVAIL/run"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  export HOME="$VMR_TRAVAIL/home"
  mkdir -p "$HOME"
}

# vmr_wait SECONDS COMMAND...: runs COMMAND until it succeeds.
vmr_wait() {
  local limite=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limite" ] || return 1
    sleep 0.1
  done
}

# vmr_services_start BIN DIR [SCENARIO]: sets VMR_BASE (http://127.0.0.1:P).
vmr_services_start() {
  local bin=$1 dossier=$2 sortie="$VMR_TRAVAIL/services.txt"
  local args=(--port 0 --dossier "$dossier")
  [ -n "${3:-}" ] && args+=(--scenario "$3")
  # Emptied here, not by the background start: a second start must not read
  # the address of the first from the same file.
  : >"$sortie"
  "$bin" "${args[@]}" >"$sortie" 2>&1 &
  VMR_SERVICES_PID=$!
  vmr_wait 20 grep -q 'à l.écoute sur' "$sortie" || vmr_fail "les services locaux n'ont pas démarré : $(cat "$sortie")"
  VMR_BASE=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$sortie" | head -n1)
}

# vmr_held_scenario FILE ARCHIVE BYTES: a scenario that holds the first
# download of ARCHIVE (its name under /maj/) after BYTES, sent at 1 MiB/s
# until then so that the speed and the time left are measured (two samples
# half a second apart) before it stops. The test presses Pause once
# vmr_wait_held saw it held, then lets it go with vmr_release: the
# press cannot come too late, and nothing waits on a slowed body.
vmr_held_scenario() {
  printf '{"regles":[{"chemin":"/maj/%s","methode":"GET","fois":1,"octetsParSeconde":1048576,"retenirApresOctets":%s}]}\n' \
    "$2" "$3" >"$1"
}

vmr__held() { [ "$(curl -s "$VMR_BASE/admin/retenues")" = "$1" ]; }

# vmr_wait_held: an answer of the services waits at its byte.
vmr_wait_held() {
  vmr_wait "${1:-60}" vmr__held 1 || vmr_fail "aucun téléchargement retenu par les services locaux"
}

# vmr_release: the held answers go on (or end, when their client is gone).
vmr_release() {
  [ "$(curl -s -o /dev/null -w '%{http_code}' -X POST -d '' "$VMR_BASE/admin/liberer")" = 204 ] \
    || vmr_fail "les services locaux ne libèrent pas le téléchargement retenu"
  vmr_wait 10 vmr__held 0 || vmr_fail "un téléchargement reste retenu"
}

# vmr_window_found: sets VMR_FENETRE to the launcher's window when it is
# there; fails the test when the launcher has ended.
vmr_window_found() {
  VMR_FENETRE=$(xdotool search --name '^Velmora Online$' 2>/dev/null | head -n1 || true)
  [ -n "$VMR_FENETRE" ] && return 0
  kill -0 "$VMR_PID" 2>/dev/null || vmr_fail "le launcher s'est arrêté : $(cat "$VMR_TRAVAIL/launcher.txt")"
  return 1
}

# vmr_data_in_french DIR...: data folders whose launcher.json asks for
# French, whatever the machine's language.
vmr_data_in_french() {
  local dossier
  for dossier in "$@"; do
    mkdir -p "$dossier"
    echo '{"langue": "fr"}' >"$dossier/launcher.json"
  done
}

# vmr_launcher_start BIN DATA [ARGS...]: the launcher against $VMR_BASE
# (when set), writing its landmarks to $VMR_REPERES; waits for its window and
# its first landmarks.
vmr_launcher_start() {
  local bin=$1
  VMR_DONNEES=$2
  shift 2
  local args=(--dossier-donnees "$VMR_DONNEES")
  if [ -n "${VMR_BASE:-}" ]; then
    args+=(--serveur-maj "$VMR_BASE/maj" --serveur-jeu "ws://${VMR_BASE#http://}/ws" --site "$VMR_BASE")
  fi
  export VMR_REPERES="$VMR_TRAVAIL/reperes.txt"
  rm -f "$VMR_REPERES"
  "$bin" "${args[@]}" "$@" >"$VMR_TRAVAIL/launcher.txt" 2>&1 &
  VMR_PID=$!
  vmr_wait 30 vmr_window_found || vmr_fail "aucune fenêtre « Velmora Online »"
  # The toolkit reads the pointer only while its window holds the keyboard
  # focus, and Xvfb has no window manager to give it.
  vmr_wait 10 vmr_focus || vmr_fail "la fenêtre ne prend pas le focus du clavier"
  vmr_wait 30 test -s "$VMR_REPERES" || vmr_fail "le launcher n'écrit pas ses repères"
}

# vmr_focus: the keyboard focus to $VMR_FENETRE, true once it has it.
vmr_focus() {
  xdotool windowfocus --sync "$VMR_FENETRE" 2>/dev/null || return 1
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$VMR_FENETRE" ]
}

# vmr_landmark NAME: prints "x0 y0 x1 y1 state" of the landmark, or fails.
vmr_landmark() {
  [ -f "$VMR_REPERES" ] || return 1
  awk -v nom="$1" '$1 == nom { $1 = ""; sub(/^ /, ""); print; found = 1; exit } END { exit !found }' "$VMR_REPERES"
}

# vmr_landmark_in_state NAME [STATE-REGEX]: the landmark is there (in that state).
vmr_landmark_in_state() {
  local ligne
  ligne=$(vmr_landmark "$1") || return 1
  [ -z "${2:-}" ] && return 0
  # The state is what follows the four numbers.
  echo "$ligne" | cut -d' ' -f5- | grep -Eq -- "$2"
}

# vmr_wait_landmark NAME [STATE-REGEX] [SECONDS]
vmr_wait_landmark() {
  local quoi="repère « $1 »"
  [ -n "${2:-}" ] && quoi="$quoi dans l’état « $2 »"
  vmr_wait "${3:-30}" vmr_landmark_in_state "$1" "${2:-}" || vmr_fail "$quoi absent"
}

# vmr_centre NAME: prints "x y", the middle of the landmark.
vmr_centre() {
  vmr_landmark "$1" | awk '{ printf "%d %d\n", ($1 + $3) / 2, ($2 + $4) / 2 }'
}

# vmr_click NAME [STATE-REGEX]: waits for the landmark (in that state), then
# moves the pointer to its middle and clicks.
vmr_click() {
  vmr_wait_landmark "$1" "${2:-}"
  local x y
  read -r x y < <(vmr_centre "$1")
  vmr_move_pointer "$x" "$y"
  local avant
  avant=$(vmr_image)
  xdotool click 1
  # Like a player, what follows (typing, a key) waits for the window to have
  # seen the click: the frame of the press and the one after the release.
  vmr_wait 5 vmr_image_after "${avant:-0}" || true
  avant=$(vmr_image)
  vmr_wait 5 vmr_image_after "${avant:-0}" || true
}

# vmr_image: prints the number of the last frame drawn.
vmr_image() {
  vmr_landmark cadre | cut -d' ' -f5
}

# vmr_image_after N: a frame after frame N has been drawn.
vmr_image_after() {
  local n
  n=$(vmr_image) || return 1
  [ -n "$n" ] && [ "$n" -gt "$1" ]
}

# vmr_move_pointer X Y: moves the pointer and waits for the frame in which the
# toolkit sees it there (the `pointeur` landmark), so that it knows the hover
# before a press, as with a real pointer.
vmr_move_pointer() {
  xdotool mousemove --window "$VMR_FENETRE" "$1" "$2"
  # The toolkit reads the pointer again only after an input-device motion,
  # which a warp is not: a relative XTEST move there and back is one.
  xdotool mousemove_relative -- 1 0
  xdotool mousemove_relative -- -1 0
  vmr_wait 10 vmr__pointer_at "$1" "$2" \
    || vmr_fail "la fenêtre ne voit pas le pointeur en $1,$2 : $(vmr_landmark pointeur || echo absent)"
}

vmr__pointer_at() {
  local x y reste tolerance=0
  read -r x y reste < <(vmr_landmark pointeur) || return 1
  # At a forced scale the toolkit sees the pointer in whole points: up to a
  # pixel off.
  [ "${VMR_ECHELLE:-1}" != 1 ] && tolerance=1
  local dx=$((x - $1)) dy=$((y - $2))
  [ "${dx#-}" -le "$tolerance" ] && [ "${dy#-}" -le "$tolerance" ]
}

# Keys and clicks go through XTEST like a real device: events sent to a
# window (xdotool --window) are flagged as synthetic and ignored.
# vmr_type TEXT: types into the focused widget, the window given the
# keyboard first.
vmr_type() {
  xdotool windowfocus "$VMR_FENETRE" 2>/dev/null || true
  xdotool type --delay 30 -- "$1"
}

# vmr_key KEY...: taps keys as a player does (xdotool names: Return, Tab,
# shift+Tab, ctrl+a), each pressed and released at once: the window sees a
# tap even when both arrive between two frames. Returns once the frames that
# show the last tap are drawn: the press, the release, and one that may have
# begun before the key arrived.
vmr_key() {
  xdotool windowfocus "$VMR_FENETRE" 2>/dev/null || true
  local touche avant
  for touche in "$@"; do
    avant=$(vmr_image)
    xdotool key "$touche"
    vmr_wait 5 vmr_image_after $((${avant:-0} + 2)) || true
  done
}

# vmr_wait_log REGEX [SECONDS]
vmr_wait_log() {
  vmr_wait "${2:-60}" grep -Eq -- "$1" "$VMR_DONNEES/launcher.log" \
    || vmr_fail "ligne de journal « $1 » absente"
}

# vmr_size WIDTH HEIGHT: resizes the window and waits until the frame is
# drawn at that size.
vmr_size() {
  xdotool windowsize "$VMR_FENETRE" "$1" "$2"
  vmr_wait 20 vmr_frame_at_size "$1" "$2" || vmr_fail "la fenêtre n'a pas pris la taille $1x$2"
  # The landmarks are written before the frame reaches the screen: the
  # frame that follows a resize shows the first one at the new size.
  local avant
  avant=$(vmr_image)
  vmr_wait 2 vmr_image_after "${avant:-0}" || true
}

# vmr_frame_at_size W H: the window's frame is W x H points.
vmr_frame_at_size() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_landmark cadre) || return 1
  [ $((x1 - x0)) -eq "$1" ] && [ $((y1 - y0)) -eq "$2" ]
}

# vmr_capture NAME: a screenshot of the window in $VMR_CAPTURES/NAME.png.
# A window whose first frames are not on the screen yet reads back as one
# flat colour: the capture is taken again until it shows something.
vmr_capture() {
  mkdir -p "$VMR_CAPTURES"
  vmr_wait 10 vmr__capture_drawn "$VMR_CAPTURES/$1.png" || vmr_fail "capture $1 : fenêtre vide"
}

vmr__capture_drawn() {
  import -window "$VMR_FENETRE" "$1" 2>/dev/null || return 1
  [ "$(convert "$1" -format '%k' info:)" -gt 1 ]
}

# vmr_pixel FILE X Y: prints the pixel's colour as RRGGBB.
vmr_pixel() {
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6
}

# vmr_launcher_stop: ends the launcher started by vmr_launcher_start and
# waits for it, so that another one can take the single-instance lock.
vmr_launcher_stop() {
  [ -n "${VMR_PID:-}" ] || return 0
  kill "$VMR_PID" 2>/dev/null || true
  wait "$VMR_PID" 2>/dev/null || true
  VMR_PID=""
  VMR_FENETRE=""
}

# vmr_check_texts WHAT: every text the panels record as
# "texte:<container>:<part>" lies inside the landmark <container> and crosses
# no other text of it; prints how many texts were measured.
vmr_check_texts() {
  local sortie
  sortie=$(awk '
    { x0[$1] = $2; y0[$1] = $3; x1[$1] = $4; y1[$1] = $5; noms[NR] = $1 }
    END {
      n = 0; fautes = 0
      for (i = 1; i <= NR; i++) {
        nom = noms[i]
        if (substr(nom, 1, 6) != "texte:") continue
        split(nom, parts, ":"); boite = parts[2]; n++
        if (!(boite in x0)) { print "sans conteneur : " nom; fautes++; continue }
        if (x0[nom] < x0[boite] - 1 || y0[nom] < y0[boite] - 1 || x1[nom] > x1[boite] + 1 || y1[nom] > y1[boite] + 1) {
          print "déborde : " nom " " x0[nom] "," y0[nom] "-" x1[nom] "," y1[nom] " hors de " boite " " x0[boite] "," y0[boite] "-" x1[boite] "," y1[boite]
          fautes++
        }
        for (j = 1; j < i; j++) {
          autre = noms[j]
          if (substr(autre, 1, 6) != "texte:") continue
          split(autre, p2, ":"); if (p2[2] != boite) continue
          if (x0[nom] < x1[autre] - 1 && x0[autre] < x1[nom] - 1 && y0[nom] < y1[autre] - 1 && y0[autre] < y1[nom] - 1) {
            print "chevauche : " nom " et " autre; fautes++
          }
        }
      }
      print "textes mesurés : " n
      exit fautes > 0 || n == 0
    }' "$VMR_REPERES") || vmr_fail "$1 : $sortie"
  echo "$1 : ${sortie##*$'\n'}"
}

# vmr_pixels_of FILE NAME RRGGBB: prints how many pixels of exactly that
# colour the screenshot holds inside the landmark.
vmr_pixels_of() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_landmark "$2") || { echo 0; return; }
  convert "$1" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -depth 8 txt:- | grep -ci "#$3" || true
}
