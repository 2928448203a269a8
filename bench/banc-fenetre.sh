#!/usr/bin/env bash
# The window figures, run by bench/banc.sh inside xvfb-run: start to first
# frame against a bare SDL2 + Dear ImGui program, and what an idle window
# costs (frames, CPU), without and with an announced maintenance, and with a
# screen reader listening (the tree then made at every frame). The
# launcher runs against the local services, so that every start-up task
# ends quickly and only the status poller is left.
#
#   bench/banc-fenetre.sh BUILD_DIR WORK_DIR RESULTS_FILE
set -euo pipefail

build=$1
travail=$2
resultats=$3
bin=$build/bench
launcher=$build/src/main/velmora-launcher
repetitions=${VMR_BENCH_REPETITIONS:-3}
inactif=${VMR_BENCH_INACTIF:-60}
figures=${VMR_BENCH_FIGURES:-5 6}
attente=10  # start-up tasks (update check, news, status) end well within it

veut() { [[ " $figures " == *" $1 "* ]]; }
mediane() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'
}
verdict() { awk -v v="$1" -v c="$2" 'BEGIN {print (v <= c + 1e-9) ? "atteint" : "MANQUÉ"}'; }
ligne() {
  local texte
  texte=$(printf '%s : %s (cible %s) — %s' "$1" "$2" "$3" "$4")
  echo "$texte"
  echo "$texte" >>"$resultats"
}
note() {
  echo "    $*"
  echo "    $*" >>"$resultats"
}

rm -rf "$travail"
mkdir -p "$travail"
services_pid=""
bus_pid=""
lecteur_pid=""
fin() {
  if [ -n "$services_pid" ]; then kill "$services_pid" 2>/dev/null || true; wait "$services_pid" 2>/dev/null || true; fi
  if [ -n "$lecteur_pid" ]; then kill "$lecteur_pid" 2>/dev/null || true; wait "$lecteur_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
}
trap fin EXIT

# A private home and runtime folder (the single-instance lock), and a session
# bus of our own as a desktop has one, with no service to start on demand: the
# credential store answers "absent" at once instead of starting a keyring
# that could ask for a password. Without any bus, GLib would spawn
# dbus-launch at each start, which a desktop never does.
export HOME=$travail/home XDG_RUNTIME_DIR=$travail/run
mkdir -p "$HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export LANG=fr_FR.UTF-8
cat >"$travail/bus.conf" <<FIN
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
FIN
bus=$(dbus-daemon --config-file="$travail/bus.conf" --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
bus_pid=${bus##*$'\n'}

# Local services: a small published release, the demo website, no status
# document until the maintenance measure.
services=$travail/services
mkdir -p "$services"
"$bin/vmr-bench-generer" "$travail/petit-jeu" 1048576 20 >/dev/null
"$build/outils/publier/velmora-publier" --cle "$build/cles-dev/cle-privee.pem" --jeu "$travail/petit-jeu" \
  --version 1.0.0 --sortie "$services/maj" >/dev/null
cp -r "$(dirname "$0")/../outils/services-locaux/demo/site" "$services/site"
"$build/outils/services-locaux/velmora-services-locaux" --port 0 --dossier "$services" >"$travail/services.txt" 2>&1 &
services_pid=$!
base=""
for _ in $(seq 1 100); do
  base=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$travail/services.txt" | head -n1 || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "les services locaux ne démarrent pas :" >&2; cat "$travail/services.txt" >&2; exit 1; }

donnees=$travail/donnees
lancer=("$launcher" --dossier-donnees "$donnees" --serveur-maj "$base/maj" --serveur-jeu "${base/http/ws}/ws"
        --site "$base")

# ---- 6. start to first frame ----------------------------------------------------

if veut 6; then
  echo "== 6. démarrage jusqu'à la première image, contre une fenêtre SDL2 + Dear ImGui nue"
  # One start that is not measured: the data folder, the news cache and the
  # system's file caches are then those of a usual start.
  "$bin/vmr-bench-observateur" premiere-image --erreurs "$travail/chauffe.txt" -- "${lancer[@]}" >/dev/null
  t_nue=() t_launcher=() c_nue=() c_launcher=() ratios=() ratios_carte=()
  for ((i = 1; i <= repetitions; i++)); do
    mesurer_nue() { "$bin/vmr-bench-observateur" premiere-image -- "$bin/vmr-bench-fenetre-nue"; }
    mesurer_launcher() { "$bin/vmr-bench-observateur" premiere-image --erreurs "$travail/erreurs.txt" -- "${lancer[@]}"; }
    if ((i % 2)); then a=$(mesurer_nue); b=$(mesurer_launcher); else b=$(mesurer_launcher); a=$(mesurer_nue); fi
    # "carte <s> image <s>"
    read -r _ ca _ ia <<<"$a"
    read -r _ cb _ ib <<<"$b"
    t_nue+=("$ia"); t_launcher+=("$ib"); c_nue+=("$ca"); c_launcher+=("$cb")
    ratios+=("$(awk -v a="$ia" -v b="$ib" 'BEGIN {print b / a}')")
    ratios_carte+=("$(awk -v a="$ca" -v b="$cb" 'BEGIN {print b / a}')")
    echo "    essai $i : fenêtre nue $ia s (carte $ca s), launcher $ib s (carte $cb s)" >&2
  done
  r=$(printf '%.2f' "$(mediane "${ratios[@]}")")
  ligne "première image : launcher / fenêtre nue" "$r" "≤ 1.5" "$(verdict "$r" 1.5)"
  note "médianes jusqu'à la première image dessinée : launcher $(mediane "${t_launcher[@]}") s, fenêtre nue $(mediane "${t_nue[@]}") s"
  note "jusqu'à la fenêtre affichée (carte) : $(printf '%.2f' "$(mediane "${ratios_carte[@]}")") (launcher $(mediane "${c_launcher[@]}") s, fenêtre nue $(mediane "${c_nue[@]}") s)"

  # Where the difference goes: SDL milestones seen from inside each program
  # (LD_PRELOAD, program unchanged), and the launcher's own steps timed
  # without a window.
  jalons() {  # program... -> "fenetre X contexte-gl Y echange-1 Z" (ms, medians)
    local -a f=() g=() e=()
    local n
    for ((n = 1; n <= repetitions; n++)); do
      "$bin/vmr-bench-observateur" premiere-image --erreurs "$travail/jalons.txt" -- \
        env LD_PRELOAD="$bin/libvmr-bench-jalons.so" "$@" >/dev/null
      f+=("$(awk '$2 == "fenetre" {print $3; exit}' "$travail/jalons.txt")")
      g+=("$(awk '$2 == "contexte-gl" {print $3; exit}' "$travail/jalons.txt")")
      e+=("$(awk '$2 == "echange-1" {print $3; exit}' "$travail/jalons.txt")")
    done
    echo "fenêtre créée $(mediane "${f[@]}") ms, contexte GL $(mediane "${g[@]}") ms, premier échange $(mediane "${e[@]}") ms"
  }
  note "jalons de la fenêtre nue (depuis le chargement) : $(jalons "$bin/vmr-bench-fenetre-nue")"
  note "jalons du launcher (depuis le chargement) : $(jalons "${lancer[@]}")"
  if [ -x "$bin/vmr-bench-demarrage" ]; then
    read -r _ theme _ atlas _ atlas_nu _ fond _ atlas_taille _ sources _ copies _ complet _ complet_taille \
      <<<"$("$bin/vmr-bench-demarrage" "$repetitions")"
    note "étapes propres au launcher, sans fenêtre : thème (polices FreeType des textes du launcher, style, dégradés) $theme ms, atlas des polices $atlas_taille envoyé en 8 bits (le convertir en RGBA coûterait $atlas ms ; fenêtre nue, qui le fait : $atlas_nu ms), image de fond $fond ms"
    note "après la première image, sur un autre fil : atlas complet (grec, cyrillique, latin étendu B) $complet_taille en $complet ms"
    note "l'atlas reçoit $sources sources de polices et en garde $copies Mio de copies (AddFont copierait le fichier de police à chaque source)"
  fi

  # At 150 %: the window is 1920x1140 and the fonts are baked at 1.5 × their
  # size (atlases 2.25 times larger); VMR_ECHELLE forces the scale. Under
  # Xvfb the rasteriser is software and pays for the 2.25 times more pixels
  # whatever the program: the bare window at each size is measured beside
  # the launcher, and what counts is the launcher's own share at each scale.
  t_100=() t_150=() ratios_echelle=() parts=()
  for ((i = 1; i <= repetitions; i++)); do
    mesurer_a() { "$bin/vmr-bench-observateur" premiere-image --erreurs "$travail/erreurs.txt" -- \
      env VMR_ECHELLE="$1" "${lancer[@]}"; }
    mesurer_nue_a() { "$bin/vmr-bench-observateur" premiere-image -- "$bin/vmr-bench-fenetre-nue" --taille "$1"; }
    if ((i % 2)); then
      a=$(mesurer_a 1); na=$(mesurer_nue_a 1280x760); b=$(mesurer_a 1.5); nb=$(mesurer_nue_a 1920x1140)
    else
      nb=$(mesurer_nue_a 1920x1140); b=$(mesurer_a 1.5); na=$(mesurer_nue_a 1280x760); a=$(mesurer_a 1)
    fi
    read -r _ _ _ ia <<<"$a"
    read -r _ _ _ ib <<<"$b"
    read -r _ _ _ ina <<<"$na"
    read -r _ _ _ inb <<<"$nb"
    t_100+=("$ia"); t_150+=("$ib")
    ratios_echelle+=("$(awk -v a="$ia" -v b="$ib" 'BEGIN {print b / a}')")
    parts+=("$(awk -v a="$ia" -v b="$ib" -v na="$ina" -v nb="$inb" 'BEGIN {print (b / nb) / (a / na)}')")
    echo "    essai $i : 100 % $ia s (fenêtre nue $ina s), 150 % $ib s (fenêtre nue $inb s)" >&2
  done
  r=$(printf '%.2f' "$(mediane "${parts[@]}")")
  ligne "première image : part du launcher à 150 % / à 100 % (chacune rapportée à la fenêtre nue de même taille)" \
    "$r" "≤ 1.1" "$(verdict "$r" 1.1)"
  note "sans rapporter à la fenêtre nue : 150 % / 100 % = $(printf '%.2f' "$(mediane "${ratios_echelle[@]}")") (médianes $(mediane "${t_150[@]}") s et $(mediane "${t_100[@]}") s)"
fi

# ---- 5. idle window --------------------------------------------------------------

mesure_inactive() {  # [SCALE] sets IMAGES CPU INTERVALLE AVANT FIN COMPTE
  local sortie
  sortie=$("$bin/vmr-bench-observateur" inactif --attente "$attente" --duree "$inactif" \
    --erreurs "$travail/erreurs.txt" -- env VMR_COMPTE_IMAGES=1 VMR_ECHELLE="${1:-1}" "${lancer[@]}")
  read -r _ IMAGES _ CPU _ INTERVALLE _ AVANT _ FIN <<<"$sortie"
  COMPTE=$(sed -n 's/^images dessinées : \([0-9]*\)$/\1/p' "$travail/erreurs.txt" | tail -n1)
}

if veut 5; then
  echo "== 5. fenêtre inactive pendant $inactif s (après $attente s de démarrage)"
  rm -f "$services/etat.json"
  mesure_inactive
  ligne "fenêtre inactive, images en $inactif s" "$IMAGES" "≤ 3" "$(verdict "$IMAGES" 3)"
  ligne "fenêtre inactive, temps CPU en $inactif s" "$CPU s" "≤ 0.5 s" "$(verdict "$CPU" 0.5)"
  if [ -n "$COMPTE" ]; then
    note "SIGTERM ferme la boucle SDL proprement (code $FIN) ; la fenêtre compte $COMPTE images en tout, dont $AVANT vues pendant le démarrage et $IMAGES pendant la mesure"
  else
    note "la fenêtre n'a pas affiché son compte d'images après SIGTERM (code de fin $FIN)"
  fi

  mesure_inactive 1.5
  ligne "fenêtre inactive à 150 %, images en $inactif s" "$IMAGES" "≤ 3" "$(verdict "$IMAGES" 3)"
  ligne "fenêtre inactive à 150 %, temps CPU en $inactif s" "$CPU s" "≤ 0.5 s" "$(verdict "$CPU" 0.5)"

  # An announced maintenance: the banner's countdown repaints every 5 s.
  cp "$(dirname "$0")/../outils/services-locaux/demo/etat.json" "$services/etat.json"
  mesure_inactive
  ligne "maintenance annoncée, intervalle moyen entre images" "$INTERVALLE s" "≈ 5 s" \
    "$(awk -v v="$INTERVALLE" 'BEGIN {print (v >= 4 && v <= 6) ? "atteint" : "MANQUÉ"}')"
  note "$IMAGES images en $inactif s, temps CPU $CPU s"
  rm -f "$services/etat.json"

  # A screen reader listening: the accessibility bus on our session bus as a
  # desktop starts it (its registry started on demand), and the status
  # saying that an assistive technology is on; the launcher then makes its
  # tree at every frame it draws. The status is kept in memory: this bus
  # starts no settings service to store it.
  GSETTINGS_BACKEND=memory /usr/libexec/at-spi-bus-launcher --launch-immediately >"$travail/at-spi.txt" 2>&1 &
  lecteur_pid=$!
  gdbus wait --session --timeout 20 org.a11y.Bus || { echo "le bus d'accessibilité ne démarre pas" >&2; exit 1; }
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
  arbres_avant=$(grep -c "l'arbre d'accessibilité est construit" "$donnees/launcher.log" || true)
  mesure_inactive
  arbres_apres=$(grep -c "l'arbre d'accessibilité est construit" "$donnees/launcher.log" || true)
  [ "$arbres_apres" -gt "$arbres_avant" ] || { echo "le launcher n'a pas construit son arbre d'accessibilité" >&2; exit 1; }
  ligne "lecteur d'écran à l'écoute, images en $inactif s" "$IMAGES" "≤ 3" "$(verdict "$IMAGES" 3)"
  ligne "lecteur d'écran à l'écoute, temps CPU en $inactif s" "$CPU s" "≤ 0.5 s" "$(verdict "$CPU" 0.5)"
  kill "$lecteur_pid" 2>/dev/null || true
  wait "$lecteur_pid" 2>/dev/null || true
  lecteur_pid=""
  if [ -x "$bin/vmr-bench-arbre" ]; then
    while read -r fenetre _ sans _ avec _ surcout _ noeuds; do
      note "arbre du lecteur, $fenetre : image entière sans fenêtre $sans µs sans lecteur, $avec µs avec l'arbre ($noeuds nœuds), soit $surcout µs par image"
    done < <("$bin/vmr-bench-arbre")
  fi
fi
