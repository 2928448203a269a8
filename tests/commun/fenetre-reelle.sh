# Sourced by the tests that drive the real window like a player: the pointer
# and the keyboard through xdotool, the screen through screenshots, and the
# widgets' places through the landmarks the launcher writes when VMR_REPERES
# is set (interface/reperes.hpp). Every wait is on an event (a window, a
# landmark, a log line, a file), bounded, and polls a few times a second.
#
#   source tests/commun/fenetre-reelle.sh
#   vmr_sous_xvfb "$0" "$@"            # first line: re-runs the script inside Xvfb
#   vmr_isoler                          # private HOME, XDG_RUNTIME_DIR, work folder ($VMR_TRAVAIL)
#   vmr_services_demarrer BIN DIR       # local services on a free port: $VMR_BASE
#   vmr_launcher_demarrer BIN DATA ...  # the launcher against them: $VMR_FENETRE, $VMR_PID
#   vmr_cliquer NAME                    # a click in the middle of a landmark
#   vmr_attendre_journal 'regex'        # a line of the launcher's log

vmr_sous_xvfb() {
  if [ -z "${DISPLAY:-}" ] || [ -z "${VMR_DANS_XVFB:-}" ]; then
    export VMR_DANS_XVFB=1
    # No key repeat (-r): a key held on a busy machine would repeat after
    # 660 ms, and a chord released modifier first types its letter (Ctrl+A
    # then typing once left "ajeux/relatif").
    # VMR_XVFB_ECRAN: a larger screen, for the window at 150 % (1920x1140).
    exec xvfb-run -a -s "-screen 0 ${VMR_XVFB_ECRAN:-1600x1000x24} -nolisten tcp -r" "$@"
  fi
}

vmr_echec() {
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

# vmr_arreter_processus: ends the launcher and the local services started here.
vmr_arreter_processus() {
  local pid
  for pid in ${VMR_PID:-} ${VMR_SERVICES_PID:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# vmr_nettoyer: those processes ended, the work folder removed (vmr_isoler's
# exit trap; a script with a trap of its own calls it there).
vmr_nettoyer() {
  vmr_arreter_processus
  [ -n "${VMR_TRAVAIL:-}" ] && rm -rf "$VMR_TRAVAIL"
}

# A private HOME and runtime folder, so that neither the single-instance lock
# nor the credential store of another run is seen; cleaned at exit.
vmr_isoler() {
  VMR_TRAVAIL=$(mktemp -d)
  trap vmr_nettoyer EXIT
  export XDG_RUNTIME_DIR="$VMR_TRAVAIL/run"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  export HOME="$VMR_TRAVAIL/home"
  mkdir -p "$HOME"
}

# vmr_attendre SECONDS COMMAND...: runs COMMAND until it succeeds.
vmr_attendre() {
  local limite=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limite" ] || return 1
    sleep 0.1
  done
}

# vmr_services_demarrer BIN DIR [SCENARIO]: sets VMR_BASE (http://127.0.0.1:P).
vmr_services_demarrer() {
  local bin=$1 dossier=$2 sortie="$VMR_TRAVAIL/services.txt"
  local args=(--port 0 --dossier "$dossier")
  [ -n "${3:-}" ] && args+=(--scenario "$3")
  # Emptied here, not by the background start: a second start must not read
  # the address of the first from the same file.
  : >"$sortie"
  "$bin" "${args[@]}" >"$sortie" 2>&1 &
  VMR_SERVICES_PID=$!
  vmr_attendre 20 grep -q 'à l.écoute sur' "$sortie" || vmr_echec "les services locaux n'ont pas démarré : $(cat "$sortie")"
  VMR_BASE=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$sortie" | head -n1)
}

# vmr_scenario_retenue FILE ARCHIVE BYTES: a scenario that holds the first
# download of ARCHIVE (its name under /maj/) after BYTES, sent at 1 MiB/s
# until then so that the speed and the time left are measured (two samples
# half a second apart) before it stops. The test presses Pause once
# vmr_attendre_retenue saw it held, then lets it go with vmr_liberer: the
# press cannot come too late, and nothing waits on a slowed body.
vmr_scenario_retenue() {
  printf '{"regles":[{"chemin":"/maj/%s","methode":"GET","fois":1,"octetsParSeconde":1048576,"retenirApresOctets":%s}]}\n' \
    "$2" "$3" >"$1"
}

vmr__retenues() { [ "$(curl -s "$VMR_BASE/admin/retenues")" = "$1" ]; }

# vmr_attendre_retenue: an answer of the services waits at its byte.
vmr_attendre_retenue() {
  vmr_attendre "${1:-60}" vmr__retenues 1 || vmr_echec "aucun téléchargement retenu par les services locaux"
}

# vmr_liberer: the held answers go on (or end, when their client is gone).
vmr_liberer() {
  [ "$(curl -s -o /dev/null -w '%{http_code}' -X POST -d '' "$VMR_BASE/admin/liberer")" = 204 ] \
    || vmr_echec "les services locaux ne libèrent pas le téléchargement retenu"
  vmr_attendre 10 vmr__retenues 0 || vmr_echec "un téléchargement reste retenu"
}

# vmr_fenetre_trouvee: sets VMR_FENETRE to the launcher's window when it is
# there; fails the test when the launcher has ended.
vmr_fenetre_trouvee() {
  VMR_FENETRE=$(xdotool search --name '^Velmora Online$' 2>/dev/null | head -n1 || true)
  [ -n "$VMR_FENETRE" ] && return 0
  kill -0 "$VMR_PID" 2>/dev/null || vmr_echec "le launcher s'est arrêté : $(cat "$VMR_TRAVAIL/launcher.txt")"
  return 1
}

# vmr_donnees_en_francais DIR...: data folders whose launcher.json asks for
# French, whatever the machine's language.
vmr_donnees_en_francais() {
  local dossier
  for dossier in "$@"; do
    mkdir -p "$dossier"
    echo '{"langue": "fr"}' >"$dossier/launcher.json"
  done
}

# vmr_launcher_demarrer BIN DATA [ARGS...]: the launcher against $VMR_BASE
# (when set), writing its landmarks to $VMR_REPERES; waits for its window and
# its first landmarks.
vmr_launcher_demarrer() {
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
  vmr_attendre 30 vmr_fenetre_trouvee || vmr_echec "aucune fenêtre « Velmora Online »"
  # The toolkit reads the pointer only while its window holds the keyboard
  # focus, and Xvfb has no window manager to give it.
  vmr_attendre 10 vmr_focaliser || vmr_echec "la fenêtre ne prend pas le focus du clavier"
  vmr_attendre 30 test -s "$VMR_REPERES" || vmr_echec "le launcher n'écrit pas ses repères"
}

# vmr_focaliser: the keyboard focus to $VMR_FENETRE, true once it has it.
vmr_focaliser() {
  xdotool windowfocus --sync "$VMR_FENETRE" 2>/dev/null || return 1
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$VMR_FENETRE" ]
}

# vmr_repere NAME: prints "x0 y0 x1 y1 state" of the landmark, or fails.
vmr_repere() {
  [ -f "$VMR_REPERES" ] || return 1
  awk -v nom="$1" '$1 == nom { $1 = ""; sub(/^ /, ""); print; found = 1; exit } END { exit !found }' "$VMR_REPERES"
}

# vmr_repere_dans_etat NAME [STATE-REGEX]: the landmark is there (in that state).
vmr_repere_dans_etat() {
  local ligne
  ligne=$(vmr_repere "$1") || return 1
  [ -z "${2:-}" ] && return 0
  # The state is what follows the four numbers.
  echo "$ligne" | cut -d' ' -f5- | grep -Eq -- "$2"
}

# vmr_attendre_repere NAME [STATE-REGEX] [SECONDS]
vmr_attendre_repere() {
  local quoi="repère « $1 »"
  [ -n "${2:-}" ] && quoi="$quoi dans l’état « $2 »"
  vmr_attendre "${3:-30}" vmr_repere_dans_etat "$1" "${2:-}" || vmr_echec "$quoi absent"
}

# vmr_centre NAME: prints "x y", the middle of the landmark.
vmr_centre() {
  vmr_repere "$1" | awk '{ printf "%d %d\n", ($1 + $3) / 2, ($2 + $4) / 2 }'
}

# vmr_cliquer NAME [STATE-REGEX]: waits for the landmark (in that state), then
# moves the pointer to its middle and clicks.
vmr_cliquer() {
  vmr_attendre_repere "$1" "${2:-}"
  local x y
  read -r x y < <(vmr_centre "$1")
  vmr_pointer "$x" "$y"
  local avant
  avant=$(vmr_image)
  xdotool click 1
  # Like a player, what follows (typing, a key) waits for the window to have
  # seen the click: the frame of the press and the one after the release.
  vmr_attendre 5 vmr_image_apres "${avant:-0}" || true
  avant=$(vmr_image)
  vmr_attendre 5 vmr_image_apres "${avant:-0}" || true
}

# vmr_image: prints the number of the last frame drawn.
vmr_image() {
  vmr_repere cadre | cut -d' ' -f5
}

# vmr_image_apres N: a frame after frame N has been drawn.
vmr_image_apres() {
  local n
  n=$(vmr_image) || return 1
  [ -n "$n" ] && [ "$n" -gt "$1" ]
}

# vmr_pointer X Y: moves the pointer and waits for the frame in which the
# toolkit sees it there (the `pointeur` landmark), so that it knows the hover
# before a press, as with a real pointer.
vmr_pointer() {
  xdotool mousemove --window "$VMR_FENETRE" "$1" "$2"
  # The toolkit reads the pointer again only after an input-device motion,
  # which a warp is not: a relative XTEST move there and back is one.
  xdotool mousemove_relative -- 1 0
  xdotool mousemove_relative -- -1 0
  vmr_attendre 10 vmr__pointeur_a "$1" "$2" \
    || vmr_echec "la fenêtre ne voit pas le pointeur en $1,$2 : $(vmr_repere pointeur || echo absent)"
}

vmr__pointeur_a() {
  local x y reste tolerance=0
  read -r x y reste < <(vmr_repere pointeur) || return 1
  # At a forced scale the toolkit sees the pointer in whole points: up to a
  # pixel off.
  [ "${VMR_ECHELLE:-1}" != 1 ] && tolerance=1
  local dx=$((x - $1)) dy=$((y - $2))
  [ "${dx#-}" -le "$tolerance" ] && [ "${dy#-}" -le "$tolerance" ]
}

# Keys and clicks go through XTEST like a real device: events sent to a
# window (xdotool --window) are flagged as synthetic and ignored.
# vmr_taper TEXT: types into the focused widget, the window given the
# keyboard first.
vmr_taper() {
  xdotool windowfocus "$VMR_FENETRE" 2>/dev/null || true
  xdotool type --delay 30 -- "$1"
}

# vmr_touche KEY...: taps keys as a player does (xdotool names: Return, Tab,
# shift+Tab, ctrl+a), each pressed and released at once: the window sees a
# tap even when both arrive between two frames. Returns once the frames that
# show the last tap are drawn: the press, the release, and one that may have
# begun before the key arrived.
vmr_touche() {
  xdotool windowfocus "$VMR_FENETRE" 2>/dev/null || true
  local touche avant
  for touche in "$@"; do
    avant=$(vmr_image)
    xdotool key "$touche"
    vmr_attendre 5 vmr_image_apres $((${avant:-0} + 2)) || true
  done
}

# vmr_attendre_journal REGEX [SECONDS]
vmr_attendre_journal() {
  vmr_attendre "${2:-60}" grep -Eq -- "$1" "$VMR_DONNEES/launcher.log" \
    || vmr_echec "ligne de journal « $1 » absente"
}

# vmr_taille WIDTH HEIGHT: resizes the window and waits until the frame is
# drawn at that size.
vmr_taille() {
  xdotool windowsize "$VMR_FENETRE" "$1" "$2"
  vmr_attendre 20 vmr_cadre_a_la_taille "$1" "$2" || vmr_echec "la fenêtre n'a pas pris la taille $1x$2"
  # The landmarks are written before the frame reaches the screen: the
  # frame that follows a resize shows the first one at the new size.
  local avant
  avant=$(vmr_image)
  vmr_attendre 2 vmr_image_apres "${avant:-0}" || true
}

# vmr_cadre_a_la_taille W H: the window's frame is W x H points.
vmr_cadre_a_la_taille() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_repere cadre) || return 1
  [ $((x1 - x0)) -eq "$1" ] && [ $((y1 - y0)) -eq "$2" ]
}

# vmr_capture NAME: a screenshot of the window in $VMR_CAPTURES/NAME.png.
# A window whose first frames are not on the screen yet reads back as one
# flat colour: the capture is taken again until it shows something.
vmr_capture() {
  mkdir -p "$VMR_CAPTURES"
  vmr_attendre 10 vmr__capture_dessinee "$VMR_CAPTURES/$1.png" || vmr_echec "capture $1 : fenêtre vide"
}

vmr__capture_dessinee() {
  import -window "$VMR_FENETRE" "$1" 2>/dev/null || return 1
  [ "$(convert "$1" -format '%k' info:)" -gt 1 ]
}

# vmr_pixel FILE X Y: prints the pixel's colour as RRGGBB.
vmr_pixel() {
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6
}

# vmr_launcher_arreter: ends the launcher started by vmr_launcher_demarrer and
# waits for it, so that another one can take the single-instance lock.
vmr_launcher_arreter() {
  [ -n "${VMR_PID:-}" ] || return 0
  kill "$VMR_PID" 2>/dev/null || true
  wait "$VMR_PID" 2>/dev/null || true
  VMR_PID=""
  VMR_FENETRE=""
}

# vmr_verifier_textes WHAT: every text the panels record as
# "texte:<container>:<part>" lies inside the landmark <container> and crosses
# no other text of it; prints how many texts were measured.
vmr_verifier_textes() {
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
    }' "$VMR_REPERES") || vmr_echec "$1 : $sortie"
  echo "$1 : ${sortie##*$'\n'}"
}

# vmr_pixels_de FILE NAME RRGGBB: prints how many pixels of exactly that
# colour the screenshot holds inside the landmark.
vmr_pixels_de() {
  local x0 y0 x1 y1 reste
  read -r x0 y0 x1 y1 reste < <(vmr_repere "$2") || { echo 0; return; }
  convert "$1" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -depth 8 txt:- | grep -ci "#$3" || true
}
