#!/usr/bin/env bash
# The soak: the launcher in its real window under Xvfb against the local
# services for a long while, with a maintenance announced (the banner's
# countdown repaints every 5 s), the status service polled by the launcher,
# and a news refresh every 20 s by a click on the language not in use. Its
# resident memory is read in /proc just before each click (the last refresh
# settled), its file descriptors and threads after the first minute and at
# the end, and its log is searched for error lines.
# Called by bench/banc.sh; runs alone too:
#
#   bench/endurance.sh LAUNCHER SERVICES PUBLISHER PRIVATE_KEY [RESULTS_FILE]
#   VMR_BENCH_ENDURANCE=90 bench/endurance.sh ...     a short run (seconds, default 600)
#
# LAUNCHER is velmora-launcher (status polled every 30 s) or the bench's
# vmr-bench-launcher-endurance (built with -DVMR_PERIODE_ETAT_ESSAI=seconds).
set -euo pipefail

ici=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/commun/fenetre-reelle.sh
source "$ici/../tests/commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"

launcher=$(realpath "$1")
services_bin=$(realpath "$2")
publier=$(realpath "$3")
cle=$(realpath "$4")
resultats=${5:-}
duree=${VMR_BENCH_ENDURANCE:-600}
premiere_minute=60
pas_langue=20
[ "$duree" -gt "$premiere_minute" ] || { echo "VMR_BENCH_ENDURANCE : plus de $premiere_minute s" >&2; exit 1; }

verdict() { awk -v v="$1" -v c="$2" 'BEGIN {print (v <= c + 1e-9) ? "atteint" : "MANQUÉ"}'; }
ligne() {  # text value target-text verdict
  local texte
  texte=$(printf '%s : %s (cible %s) — %s' "$1" "$2" "$3" "$4")
  echo "$texte"
  if [ -n "$resultats" ]; then echo "$texte" >>"$resultats"; fi
}
note() {
  echo "    $*"
  if [ -n "$resultats" ]; then echo "    $*" >>"$resultats"; fi
}

vmr_isolate
export LANG=fr_FR.UTF-8
# A session bus of our own with no service to start on demand, as in the
# window figures: the credential store answers "absent" at once.
bus_pid=""
arreter_bus() { if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi; }
trap 'arreter_bus; vmr_clean_up' EXIT
cat >"$VMR_TRAVAIL/bus.conf" <<FIN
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
bus=$(dbus-daemon --config-file="$VMR_TRAVAIL/bus.conf" --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
bus_pid=${bus##*$'\n'}

# Local services: a small published release, the demo website, and a
# maintenance announced 45 minutes ahead at each request (the demo's status
# document), so that it stays announced for the whole run.
services=$VMR_TRAVAIL/services
mkdir -p "$services" "$VMR_TRAVAIL/jeu/donnees"
head -c 100000 /dev/urandom >"$VMR_TRAVAIL/jeu/Velmora.exe"
for i in 1 2 3 4 5; do head -c $((i * 40000)) /dev/urandom >"$VMR_TRAVAIL/jeu/donnees/fichier-$i.bin"; done
"$publier" --cle "$cle" --jeu "$VMR_TRAVAIL/jeu" --version 1.0.0 --sortie "$services/maj" >/dev/null
cp -r "$ici/../outils/services-locaux/demo/site" "$services/site"
cp "$ici/../outils/services-locaux/demo/etat.json" "$services/etat.json"
vmr_services_start "$services_bin" "$services"

donnees=$VMR_TRAVAIL/donnees
mkdir -p "$donnees"
echo '{"langue": "fr"}' >"$donnees/launcher.json"
vmr_launcher_start "$launcher" "$donnees"
debut=$(date +%s)
vmr_wait_log 'maintenance : annoncée' 30

# /proc figures of the launcher: "rss-kB threads fds"
mesurer() {
  local rss threads fds
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$VMR_PID/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$VMR_PID/status")
  fds=$(find "/proc/$VMR_PID/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$rss $threads $fds"
}

# A click on the language not in use: the switcher reads "English · Français",
# the current one drawn as plain text, the other as a link at its end.
changements=0
changer_langue() {
  local x0 y0 x1 y1 langue x vise
  read -r x0 y0 x1 y1 langue < <(vmr_landmark selecteur-langue)
  if [ "$langue" = "fr" ]; then x=$((x0 + 8)); vise=en; else x=$((x1 - 8)); vise=fr; fi
  vmr_move_pointer "$x" $(((y0 + y1) / 2))
  xdotool click 1
  vmr_wait 10 vmr_landmark_in_state selecteur-langue "^$vise\$" \
    || vmr_fail "la langue n'est pas passée à « $vise » après le clic"
  # The pointer leaves the window's widgets: no hover repaint in between.
  xdotool mousemove --window "$VMR_FENETRE" 5 5
  changements=$((changements + 1))
}

echo "== endurance : $duree s, maintenance annoncée, une langue changée toutes les $pas_langue s"
prochain=$((debut + pas_langue))
fin=$((debut + duree))
apres_minute=""
image_minute=""
rss_max=0
serie=""  # resident memory each minute, to tell a steady growth from a plateau
avant_clics=""  # "seconds:rss-kB" just before each click after the first minute
prochaine_minute=$((debut + premiere_minute))
while :; do
  maintenant=$(date +%s)
  kill -0 "$VMR_PID" 2>/dev/null || vmr_fail "le launcher s'est arrêté au bout de $((maintenant - debut)) s"
  if [ -z "$apres_minute" ] && [ "$maintenant" -ge $((debut + premiere_minute)) ]; then
    apres_minute=$(mesurer)
    image_minute=$(vmr_image)
    t_minute=$maintenant
  fi
  [ "$maintenant" -ge "$fin" ] && break
  if [ "$maintenant" -ge "$prochain" ]; then
    # Read at the same point of each cycle, the last refresh settled: the
    # footprint rises by the decoded pictures at each refresh and falls back,
    # so readings at any moment swing by tens of MB.
    if [ -n "$apres_minute" ]; then
      read -r rss _ < <(mesurer)
      avant_clics="$avant_clics $((maintenant - debut)):$rss"
    fi
    changer_langue
    prochain=$((prochain + pas_langue))
  fi
  read -r rss _ < <(mesurer)
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  if [ "$maintenant" -ge "$prochaine_minute" ]; then
    serie="$serie $(awk -v k="$rss" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')"
    prochaine_minute=$((prochaine_minute + 60))
  fi
  sleep 1
done
a_la_fin=$(mesurer)
image_fin=$(vmr_image)
t_fin=$(date +%s)
read -r rss1 threads1 fds1 <<<"$apres_minute"
read -r rss2 threads2 fds2 <<<"$a_la_fin"
vmr_launcher_stop

# Error lines: the launcher's log words for a failure, and a server's
# answer in error ("recherche de mises à jour : … réponse HTTP 404").
erreurs_motif='échec|échoué|erreur|impossible|refusé|illisible|injoignable|interrompue|introuvable|non enregistré|non lue|non gardée|non supprimé|non accessible|avertissement|coupé|HTTP [45][0-9][0-9]'
erreurs=$(grep -Eic -- "$erreurs_motif" "$donnees/launcher.log" || true)

mo() { awk -v k="$1" 'BEGIN {printf "%.1f", k * 1024 / 1e6}'; }
# Growth: the median of the settled readings of the last two minutes against
# that of the two minutes after the first one (a third of the span each on a
# shorter run).
read -r rss_debut rss_fin n_debut n_fin < <(tr ' ' '\n' <<<"$avant_clics" | awk -F: -v d="$premiere_minute" -v f="$duree" '
  NF == 2 { t[++n] = $1; r[n] = $2 }
  function median(a, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    fenetre = (f - d) / 3; if (fenetre > 120) fenetre = 120
    for (i = 1; i <= n; i++) {
      if (t[i] < d + fenetre) debut[++nd] = r[i]
      if (t[i] >= f - fenetre) fin[++nf] = r[i]
    }
    if (nd == 0 || nf == 0) { print 0, 0, nd + 0, nf + 0; exit }
    print median(debut, nd), median(fin, nf), nd, nf
  }')
ecart=$(awk -v a="$rss_debut" -v b="$rss_fin" 'BEGIN {printf "%+.1f", (b - a) * 1024 / 1e6}')
if [ "$n_debut" -gt 0 ] && [ "$n_fin" -gt 0 ]; then
  ligne "endurance $duree s, mémoire résidente stabilisée : fin − début" \
    "$ecart Mo ($(mo "$rss_debut") → $(mo "$rss_fin") Mo, médianes de $n_debut et $n_fin lectures avant un clic)" "≤ 5 Mo" \
    "$(verdict "$ecart" 5)"
else
  ligne "endurance $duree s, mémoire résidente stabilisée" "trop peu de lectures" "≤ 5 Mo" "MANQUÉ"
fi
ligne "endurance $duree s, descripteurs de fichiers" "$fds1 → $fds2" "pas de hausse" "$(verdict "$fds2" "$fds1")"
ligne "endurance $duree s, fils d'exécution" "$threads1 → $threads2" "pas de hausse" "$(verdict "$threads2" "$threads1")"
ligne "endurance $duree s, lignes d'erreur du journal" "$erreurs" "0" "$(verdict "$erreurs" 0)"
images=$((image_fin - image_minute))
note "$changements changements de langue (chacun relit les actualités), maximum résident $(mo "$rss_max") Mo ;" \
  "$images images en $((t_fin - t_minute)) s après la première minute (une toutes les 5 s pour le décompte, plus celles des clics)"
note "mémoire résidente minute par minute, à tout moment du cycle (Mo) :$serie ; après la première minute puis à la fin : $(mo "$rss1") → $(mo "$rss2") Mo"
etats=$(grep -c 'maintenance : ' "$donnees/launcher.log" || true)
[ "$etats" -eq 1 ] || note "la maintenance n'est pas restée annoncée : $(grep 'maintenance : ' "$donnees/launcher.log" | tr '\n' ';')"
note "journal : $(grep -c 'langue choisie' "$donnees/launcher.log" || true) lignes « langue choisie », $(wc -l <"$donnees/launcher.log") lignes en tout"
if [ -n "$resultats" ]; then
  cp "$donnees/launcher.log" "$(dirname "$resultats")/endurance-launcher.log"
  note "journal du launcher gardé dans $(dirname "$resultats")/endurance-launcher.log"
fi
if [ "$erreurs" -gt 0 ]; then
  note "lignes d'erreur :"
  grep -Ei -- "$erreurs_motif" "$donnees/launcher.log" | head -n 5 | while IFS= read -r l; do note "  $l"; done
fi
