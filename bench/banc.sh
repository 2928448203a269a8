#!/usr/bin/env bash
# Runs every benchmark figure of the launcher against its reference, side by
# side in the same run, and prints one line per figure with its target.
# Called by ./bench.sh once the Release bench build is done.
#
#   bench/banc.sh BUILD_DIR
#
# Environment:
#   VMR_BENCH_TAILLE        size of the stand-in game in MiB (default 1024)
#   VMR_BENCH_FICHIERS      its number of files (default 2000)
#   VMR_BENCH_REPETITIONS   runs of each side per figure (default 3)
#   VMR_BENCH_INACTIF       seconds of the idle-window measures (default 60)
#   VMR_BENCH_GARDER=1      keep the work folder (extracted files, copies)
#   VMR_BENCH_ENDURANCE     seconds of the soak, figure 8 (default 600)
#   VMR_BENCH_FIGURES       figures to run, e.g. "1 2 3" (default: all)
#   VMR_BENCH_LANCEURS      simulated launchers of figure 10 (default 10000)
#   VMR_BENCH_ECHANTILLON   one launcher in K makes real requests (default 1: all)
#
# The machine is shared and noisy: the two sides of a figure run alternately,
# their order swapped at each repetition, and a figure is the median of the
# per-pair ratios. Data is made once per size in BUILD_DIR/donnees-bench/.
set -euo pipefail

build=$(cd "${1:?dossier de construction}" && pwd)
ici=$(cd "$(dirname "$0")" && pwd)
bin=$build/bench
taille=${VMR_BENCH_TAILLE:-1024}
fichiers=${VMR_BENCH_FICHIERS:-2000}
repetitions=${VMR_BENCH_REPETITIONS:-3}
inactif=${VMR_BENCH_INACTIF:-60}
figures=${VMR_BENCH_FIGURES:-1 2 3 4 5 6 7 8 9 10 11}

donnees=$build/donnees-bench
jeu=$donnees/taille-$taille
travail=$donnees/travail
resultats=$donnees/derniers-resultats.txt
mkdir -p "$donnees"
rm -rf "$travail"
mkdir -p "$travail"

nginx_pid=""
base=""
fin() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  umount "$travail/autre-volume" 2>/dev/null || true
  if [ "${VMR_BENCH_GARDER:-}" != "1" ]; then rm -rf "$travail"; fi
}
trap fin EXIT

veut() { [[ " $figures " == *" $1 "* ]]; }

# ---- helpers ---------------------------------------------------------------

# median of the numbers given as arguments
mediane() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# "atteint" when the value is at most the target
verdict() { awk -v v="$1" -v c="$2" 'BEGIN {print (v <= c + 1e-9) ? "atteint" : "MANQUÉ"}'; }

ligne() {  # text value target-text value-for-check target-number
  local texte
  texte=$(printf '%s : %s (cible %s) — %s' "$1" "$2" "$3" "$(verdict "$4" "$5")")
  echo "$texte"
  echo "$texte" >>"$resultats.tmp"
}
note() {
  echo "    $*"
  echo "    $*" >>"$resultats.tmp"
}

# wall seconds of one run; the command must succeed
chrono() {
  local sortie=$travail/sortie-chrono.txt mesure
  mesure=$("$bin/vmr-bench-chrono" --sortie "$sortie" -- "$@")
  set -- $mesure
  if [ "$5" != "0" ]; then
    echo "échec (code $5) de la commande mesurée :" >&2
    cat "$sortie" >&2
    exit 1
  fi
  echo "$mesure"
}

# Runs the pair (reference, candidate) $repetitions times, alternating which
# goes first; before each run, the preparation function named in $2 / $4 is
# called untimed. Sets REF_MED, CAND_MED (median seconds) and RATIO (median of
# the per-pair ratios).
comparer() {
  local prep_ref=$1 ref=$2 prep_cand=$3 cand=$4
  local -a t_ref=() t_cand=() ratios=()
  local i a b
  for ((i = 1; i <= repetitions; i++)); do
    if ((i % 2)); then
      $prep_ref; a=$($ref)
      $prep_cand; b=$($cand)
    else
      $prep_cand; b=$($cand)
      $prep_ref; a=$($ref)
    fi
    a=${a%% *}; b=${b%% *}
    t_ref+=("$a"); t_cand+=("$b"); ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {print b / a}')")
    echo "    essai $i : référence $a s, launcher $b s" >&2
  done
  REF_MED=$(mediane "${t_ref[@]}")
  CAND_MED=$(mediane "${t_cand[@]}")
  RATIO=$(printf '%.2f' "$(mediane "${ratios[@]}")")
}

# ---- data, made once per size ----------------------------------------------

if [ ! -s "$jeu/maj/version.json" ]; then
  echo "== préparation des données ($fichiers fichiers, $taille Mio ; une seule fois)"
  cle=$build/cles-dev/cle-privee.pem
  [ -s "$cle" ] || { echo "clé privée de développement absente ($cle) : la publication est impossible" >&2; exit 1; }
  rm -rf "$jeu"
  "$bin/vmr-bench-generer" "$jeu/jeu" $((taille * 1048576)) "$fichiers"
  "$build/outils/publier/velmora-publier" --cle "$cle" --jeu "$jeu/jeu" --version 1.0.0 --sortie "$jeu/maj.tmp"
  mv "$jeu/maj.tmp" "$jeu/maj"
  rm -rf "$jeu/jeu"
fi
archive=$(ls "$jeu"/maj/*.zip)
empreinte=$(grep -o '"sha256"[^"]*"[0-9a-f]\{64\}"' "$jeu/maj/version.json" | grep -o '[0-9a-f]\{64\}')
taille_archive=$(stat -c %s "$archive")

# ---- nginx on an ephemeral loopback port -----------------------------------

demarrer_nginx() {
  local dossier=$travail/nginx essai port
  mkdir -p "$dossier/tmp"
  for essai in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    cat >"$dossier/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $dossier/erreurs.log warn;
pid $dossier/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $dossier/tmp;
  proxy_temp_path $dossier/tmp;
  fastcgi_temp_path $dossier/tmp;
  uwsgi_temp_path $dossier/tmp;
  scgi_temp_path $dossier/tmp;
  server {
    listen 127.0.0.1:$port;
    root $jeu;
  }
}
EOF
    nginx -p "$dossier" -c "$dossier/nginx.conf" -e "$dossier/erreurs.log" &
    nginx_pid=$!
    for _ in $(seq 1 50); do
      if curl -sf -o /dev/null "http://127.0.0.1:$port/maj/version.json"; then
        base=http://127.0.0.1:$port
        return 0
      fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  echo "nginx ne démarre pas :" >&2
  cat "$dossier/erreurs.log" >&2
  exit 1
}

: >"$resultats.tmp"
date_mesure=$(date '+%Y-%m-%d %H:%M')
echo "== mesures du $date_mesure : jeu de $fichiers fichiers, $taille Mio, archive de $((taille_archive / 1048576)) Mio ; $repetitions répétitions"
echo "mesures du $date_mesure sur $(nproc) cœurs, jeu de $fichiers fichiers / $taille Mio, archive $((taille_archive / 1048576)) Mio, $repetitions répétitions" >>"$resultats.tmp"

if veut 1 || veut 2 || veut 4; then demarrer_nginx; fi
adresse_archive=$base/maj/$(basename "$archive")

# ---- 1. download + SHA-256 to disk ------------------------------------------

if veut 1; then
  echo "== 1. téléchargement + SHA-256 sur disque, contre curl -s -o"
  ref_fichier=$travail/curl.zip
  cand_fichier=$travail/launcher.zip
  # Each side starts with no output file and no dirty pages of the other.
  prep_dl() { rm -f "$ref_fichier" "$cand_fichier" "$travail/curl-sync.zip"; sync; }
  ref_dl() { chrono curl -s -o "$ref_fichier" "$adresse_archive"; }
  cand_dl() { chrono "$bin/vmr-bench-maj" telecharger "$adresse_archive" "$cand_fichier" "$empreinte"; }
  comparer prep_dl ref_dl prep_dl cand_dl
  ligne "téléchargement+sha256 / curl" "$RATIO" "≤ 1.10" "$RATIO" 1.10
  note "médianes : launcher $CAND_MED s, curl $REF_MED s"
  # The launcher flushes the archive to disk before checking it; curl -o does
  # not. The same comparison with curl followed by a flush of its file:
  ref_sync() { chrono sh -c 'curl -s -o "$1" "$2" && sync "$1"' curl-sync "$travail/curl-sync.zip" "$adresse_archive"; }
  comparer prep_dl ref_sync prep_dl cand_dl
  note "pour information, contre curl suivi de sync du fichier : $RATIO (launcher $CAND_MED s, curl+sync $REF_MED s)"
  rm -f "$ref_fichier" "$cand_fichier" "$travail/curl-sync.zip"
fi

# ---- 2. resume: re-hash of the partial file --------------------------------

if veut 2; then
  echo "== 2. reprise : re-hachage du fichier partiel, contre openssl dgst -sha256"
  partiel=$travail/partiel.zip
  cp "$archive" "$partiel"
  reste=$((1048576 < taille_archive / 2 ? 1048576 : taille_archive / 2))
  deja=$((taille_archive - reste))
  # The partial file holds all but the last MiB; the resume hashes it, then
  # fetches the rest with a range request and checks the whole digest.
  prep_partiel() { truncate -s "$deja" "$partiel"; }
  ref_hash() { chrono openssl dgst -sha256 "$partiel"; }
  cand_reprise() { chrono "$bin/vmr-bench-maj" reprendre "$adresse_archive" "$partiel" "$empreinte" "$deja"; }
  comparer prep_partiel ref_hash prep_partiel cand_reprise
  ligne "reprise (re-hachage de $((deja / 1048576)) Mio) / openssl dgst -sha256" "$RATIO" "≤ 1.25" "$RATIO" 1.25
  note "médianes : launcher $CAND_MED s, openssl $REF_MED s"
  rm -f "$partiel"
fi

# ---- 3. extraction ----------------------------------------------------------

if veut 3; then
  echo "== 3. extraction de l'archive ($fichiers fichiers), contre unzip -q"
  ext_ref=$travail/unzip
  ext_cand=$travail/extraction.partiel
  prep_ext() { rm -rf "$ext_ref" "$ext_cand"; sync; }
  ref_unzip() { chrono unzip -q "$archive" -d "$ext_ref"; }
  cand_ext() { chrono "$bin/vmr-bench-maj" extraire "$archive" "$ext_cand"; }
  comparer prep_ext ref_unzip prep_ext cand_ext
  ligne "extraction / unzip" "$RATIO" "≤ 1.0" "$RATIO" 1.0
  note "médianes : launcher $CAND_MED s, unzip $REF_MED s"
  ratio_extraction=$RATIO
  if [ "$(verdict "$ratio_extraction" 1.0)" != "atteint" ]; then
    # What the fixed 8 KiB copy buffer costs: the same loop with 64 KiB.
    cand_64k() { chrono "$bin/vmr-bench-maj" extraire-tampon "$archive" "$ext_cand" 65536; }
    comparer prep_ext ref_unzip prep_ext cand_64k
    note "variante du banc avec un tampon de 64 Kio (pas le launcher) : $RATIO contre unzip"
  fi
  rm -rf "$ext_ref" "$ext_cand"

  # The installation's own extraction, which pushes the files, the marker and
  # the folders to the disk before the rename, against unzip followed by sync.
  echo "== 3 bis. extraction mise sur disque (install_archive), contre unzip -q puis sync"
  jeu_cand=$travail/jeu-installe
  prep_inst() {
    rm -rf "$ext_ref" "$jeu_cand"
    mkdir -p "$jeu_cand/tmp"
    ln "$archive" "$jeu_cand/tmp/client-1.0.0.zip" 2>/dev/null || cp "$archive" "$jeu_cand/tmp/client-1.0.0.zip"
    sync
  }
  ref_unzip_sync() { chrono sh -c 'unzip -q "$1" -d "$2" && sync' unzip-sync "$archive" "$ext_ref"; }
  cand_inst() { chrono "$bin/vmr-bench-maj" installer "$jeu_cand/tmp/client-1.0.0.zip" "$jeu_cand"; }
  comparer prep_inst ref_unzip_sync prep_inst cand_inst
  ligne "extraction mise sur disque / unzip suivi de sync" "$RATIO" "≤ 1.0" "$RATIO" 1.0
  note "médianes : launcher $CAND_MED s, unzip + sync $REF_MED s"
  rm -rf "$ext_ref" "$jeu_cand"
fi

# ---- 4. memory of the console installation ----------------------------------

if veut 4; then
  echo "== 4. mémoire de velmora-maj-console pendant l'installation complète"
  client=$travail/client
  rm -rf "$client"
  sync
  mesure=$(chrono "$build/outils/maj-console/velmora-maj-console" --serveur-maj "$base/maj" --dossier-jeu "$client")
  set -- $mesure
  rss_mo=$(awk -v k="$4" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')
  ligne "mémoire maximale de velmora-maj-console (installation de $((taille_archive / 1048576)) Mio)" "$rss_mo Mo" "≤ 80 Mo" "$rss_mo" 80
  note "durée de l'installation complète : $1 s (téléchargement, vérifications, extraction, bascule)"
  [ -f "$client/actuelle.json" ] || { echo "l'installation n'a pas abouti" >&2; exit 1; }
  rm -rf "$client"
fi

if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; fi

# ---- 9. update by files, and repair -------------------------------------------

if veut 9; then
  echo "== 9. mise à jour par fichiers (2 % des fichiers changés) et réparation, serveur limité à 100 Mbit/s"
  fdonnees=$donnees/fichiers-$taille
  if [ ! -s "$fdonnees/version-1.1.0.json" ]; then
    echo "   préparation : 1.0.0, puis 1.1.0 où un fichier sur cinquante a changé (une seule fois)"
    cle=$build/cles-dev/cle-privee.pem
    rm -rf "$fdonnees"
    mkdir -p "$fdonnees/maj"
    "$bin/vmr-bench-generer" "$fdonnees/jeu" $((taille * 1048576)) "$fichiers"
    "$build/outils/publier/velmora-publier" --cle "$cle" --jeu "$fdonnees/jeu" --version 1.0.0 --sortie "$fdonnees/maj" >/dev/null
    cp "$fdonnees/maj/version.json" "$fdonnees/version-1.0.0.json"
    # Same sizes, new bytes: every fiftieth file, Velmora.exe left alone.
    find "$fdonnees/jeu" -type f ! -name Velmora.exe | sort | awk 'NR % 50 == 0' | while read -r f; do
      head -c "$(stat -c %s "$f")" /dev/urandom >"$f.neuf" && mv "$f.neuf" "$f"
    done
    "$build/outils/publier/velmora-publier" --cle "$cle" --jeu "$fdonnees/jeu" --version 1.1.0 --sortie "$fdonnees/maj" >/dev/null
    cp "$fdonnees/maj/version.json" "$fdonnees/version-1.1.0.json"
    rm -rf "$fdonnees/jeu"
  fi
  # What the update must fetch at least: the changed and new entries (by the
  # two lists) and the list itself.
  minimum_maj=$(python3 - "$fdonnees/maj/client-1.0.0.fichiers.json" "$fdonnees/maj/client-1.1.0.fichiers.json" <<'EOF'
import json, os, sys
avant = {e["chemin"]: e["sha256"] for e in json.load(open(sys.argv[1]))["fichiers"]}
apres = json.load(open(sys.argv[2]))["fichiers"]
changes = [e for e in apres if avant.get(e["chemin"]) != e["sha256"]]
print(sum(e["tailleCompressee"] for e in changes) + os.path.getsize(sys.argv[2]), len(changes))
EOF
)
  set -- $minimum_maj
  octets_minimum=$1
  nombre_changes=$2
  taille_archive_2=$(stat -c %s "$fdonnees/maj/client-1.1.0.zip")

  # nginx with its access log (bytes of each body sent) and 100 Mbit/s per
  # connection.
  ndossier=$travail/nginx-fichiers
  mkdir -p "$ndossier/tmp"
  for essai in 1 2 3 4 5 6 7 8 9 10; do
    nport=$((20000 + RANDOM % 40000))
    cat >"$ndossier/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $ndossier/erreurs.log warn;
pid $ndossier/nginx.pid;
events { worker_connections 64; }
http {
  log_format octets '\$status \$body_bytes_sent \$uri';
  access_log $ndossier/acces.log octets;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $ndossier/tmp;
  proxy_temp_path $ndossier/tmp;
  fastcgi_temp_path $ndossier/tmp;
  uwsgi_temp_path $ndossier/tmp;
  scgi_temp_path $ndossier/tmp;
  server {
    listen 127.0.0.1:$nport;
    root $fdonnees;
    limit_rate 12500000;
  }
}
EOF
    nginx -p "$ndossier" -c "$ndossier/nginx.conf" -e "$ndossier/erreurs.log" &
    nginx_pid=$!
    nbase=""
    for _ in $(seq 1 50); do
      if curl -sf -o /dev/null "http://127.0.0.1:$nport/maj/version.json"; then nbase=http://127.0.0.1:$nport; break; fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$nbase" ] && break
    kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
  done
  [ -n "$nbase" ] || { echo "nginx ne démarre pas" >&2; cat "$ndossier/erreurs.log" >&2; exit 1; }
  console=$build/outils/maj-console/velmora-maj-console
  servir() { cp "$fdonnees/version-$1.json" "$fdonnees/maj/version.json"; }
  # Bytes of the archives' and lists' bodies in the access log since it was emptied.
  octets_servis() { awk '$3 ~ /\.(zip|fichiers\.json)$/ {s += $2} END {print s + 0}' "$ndossier/acces.log"; }
  vider_journal() { : >"$ndossier/acces.log"; }

  # The installed 1.0.0, made once, copied before each update.
  base_100=$travail/client-1.0.0
  servir 1.0.0
  "$console" --serveur-maj "$nbase/maj" --dossier-jeu "$base_100" >/dev/null
  servir 1.1.0
  client=$travail/client-fichiers
  prep_complete() { rm -rf "$client"; sync; vider_journal; }
  journal_maj=$travail/donnees-maj
  prep_maj() { rm -rf "$client" "$journal_maj"; mkdir -p "$journal_maj"; cp -a "$base_100" "$client"; sync; vider_journal; }
  complete() { chrono "$console" --serveur-maj "$nbase/maj" --dossier-jeu "$client"; }
  maj_fichiers() {
    local m
    m=$(chrono "$console" --serveur-maj "$nbase/maj" --dossier-jeu "$client" --dossier-donnees "$journal_maj")
    if grep -q "mise à jour par fichiers impossible" "$journal_maj/launcher.log" 2>/dev/null; then
      echo "retour à l'archive complète :" >&2
      cat "$journal_maj/launcher.log" >&2
      exit 1
    fi
    echo "$m"
  }
  # One run of each outside the timing: bytes and memory.
  prep_complete; set -- $(complete); rss_complete=$4
  prep_maj; set -- $(maj_fichiers); rss_maj=$4
  octets_maj=$(octets_servis)
  [ "$(cat "$client/actuelle.json" | grep -c '"1.1.0"')" = 1 ] || { echo "la mise à jour n'a pas abouti" >&2; exit 1; }
  r=$(ratio "$octets_maj" "$octets_minimum")
  ligne "octets servis pour la mise à jour / (entrées changées compressées + liste)" "$r" "≤ 1.15" "$r" 1.15
  note "$octets_maj octets servis (journal de nginx) pour $nombre_changes fichiers changés : $octets_minimum octets d'entrées et de liste ; archive complète $taille_archive_2 octets"

  comparer prep_complete complete prep_maj maj_fichiers
  ligne "durée de la mise à jour par fichiers / installation complète (100 Mbit/s)" "$RATIO" "≤ 0.10" "$RATIO" 0.10
  note "médianes : mise à jour $CAND_MED s, installation complète $REF_MED s"
  rss_c=$(awk -v k="$rss_complete" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')
  rss_m=$(awk -v k="$rss_maj" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')
  r=$(ratio "$rss_maj" "$rss_complete")
  ligne "mémoire maximale : mise à jour par fichiers / installation complète" "$r" "≤ 1.0" "$r" 1.0
  note "mise à jour $rss_m Mo, installation complète $rss_c Mo (velmora-maj-console)"

  # Repair of three damaged files: one deleted, two altered.
  dossier_version=$client/versions/1.1.0
  mapfile -t abimes < <(find "$dossier_version" -type f ! -name '.vmr-*' ! -name Velmora.exe | sort | awk 'NR % 97 == 1' | head -3)
  minimum_rep=$(python3 - "$fdonnees/maj/client-1.1.0.fichiers.json" "$dossier_version" "${abimes[@]}" <<'EOF'
import json, os, sys
liste = {e["chemin"]: e for e in json.load(open(sys.argv[1]))["fichiers"]}
print(sum(liste[os.path.relpath(f, sys.argv[2])]["tailleCompressee"] for f in sys.argv[3:]))
EOF
)
  rm -f "${abimes[0]}"
  printf 'abîmé' | dd of="${abimes[1]}" bs=1 seek=100 conv=notrunc status=none
  printf 'abîmé' | dd of="${abimes[2]}" bs=1 seek=0 conv=notrunc status=none
  vider_journal
  set -- $(chrono "$console" --verifier --serveur-maj "$nbase/maj" --dossier-jeu "$client")
  duree_rep=$1
  octets_rep=$(octets_servis)
  "$console" --verifier --serveur-maj "$nbase/maj" --dossier-jeu "$client" | grep -q "Les fichiers du jeu sont intacts\|The game's files are intact" ||
    { echo "la réparation n'a pas tout réparé" >&2; exit 1; }
  r=$(ratio "$octets_rep" "$minimum_rep")
  ligne "octets servis pour réparer trois fichiers / leurs entrées compressées" "$r" "≤ 1.15" "$r" 1.15
  note "$octets_rep octets servis pour $minimum_rep octets d'entrées ; vérification et réparation en $duree_rep s"
  rm -rf "$client" "$base_100"
  kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
fi

# ---- 7. the copy of a move across volumes -------------------------------------

if veut 7; then
  echo "== 7. copie d'un déplacement vers un autre volume ($fichiers fichiers), contre cp -r"
  source_copie=$travail/jeu-installe
  volume=$travail/autre-volume
  rm -rf "$source_copie"
  "$bin/vmr-bench-maj" extraire "$archive" "$source_copie"
  taille_arbre=$(du -sm "$source_copie" | cut -f1)
  mkdir -p "$volume"
  # Another volume: a tmpfs with room for one copy (root only).
  if mount -t tmpfs -o size=$((taille_arbre + 256))m tmpfs "$volume" 2>/dev/null; then
    prep_copie() { rm -rf "$volume/cp" "$volume/launcher"; sync; }
    ref_cp() { chrono cp -r "$source_copie" "$volume/cp"; }
    cand_copie() { chrono "$bin/vmr-bench-maj" copier "$source_copie" "$volume/launcher"; }
    comparer prep_copie ref_cp prep_copie cand_copie
    ligne "copie entre volumes (déplacement) / cp -r" "$RATIO" "≤ 1.2" "$RATIO" 1.2
    note "médianes : launcher $CAND_MED s, cp -r $REF_MED s ($taille_arbre Mio)"
    rm -rf "$volume/cp" "$volume/launcher"
    umount "$volume"
  else
    note "copie entre volumes : tmpfs impossible ici (droits), figure non mesurée"
  fi
  rm -rf "$source_copie"
fi

# ---- 5, 6. the window, under Xvfb ---------------------------------------------

if veut 5 || veut 6; then
  VMR_BENCH_REPETITIONS=$repetitions VMR_BENCH_INACTIF=$inactif VMR_BENCH_FIGURES=$figures \
    xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" \
    "$ici/banc-fenetre.sh" "$build" "$travail/fenetre" "$resultats.tmp"
fi

# ---- 8. the soak, under Xvfb ----------------------------------------------------

if veut 8; then
  # The bench's own launcher when it was built with a shorter status polling
  # period (-DVMR_PERIODE_ETAT_ESSAI), else the players' one (30 s).
  lanceur=$build/src/main/velmora-launcher
  periode="30 s"
  if [ -x "$bin/vmr-bench-launcher-endurance" ]; then
    lanceur=$bin/vmr-bench-launcher-endurance
    periode="$(sed -n 's/^VMR_PERIODE_ETAT_ESSAI:STRING=//p' "$build/CMakeCache.txt") s (construction d'essai)"
  fi
  echo "== 8. endurance de la fenêtre : ${VMR_BENCH_ENDURANCE:-600} s, état interrogé toutes les $periode"
  echo "    état interrogé toutes les $periode" >>"$resultats.tmp"
  "$ici/endurance.sh" "$lanceur" "$build/outils/services-locaux/velmora-services-locaux" \
    "$build/outils/publier/velmora-publier" "$build/cles-dev/cle-privee.pem" "$resultats.tmp"
fi

# ---- 10. the servers' side: many launchers on a virtual clock ------------------

if veut 10; then
  lanceurs=${VMR_BENCH_LANCEURS:-10000}
  echantillon=${VMR_BENCH_ECHANTILLON:-1}
  echo "== 10. $lanceurs launchers simulés contre nginx (horloge virtuelle, 1 sur $echantillon en requêtes réelles)"
  serveurs=$travail/serveurs
  mkdir -p "$serveurs/srv/maj" "$serveurs/nginx/tmp"
  cp "$jeu/maj/version.json" "$serveurs/srv/maj/version.json"
  # The status document as the service sends it to a French launcher.
  cat >"$serveurs/srv/etat.json" <<'FIN'
{"maintenance":{"message":"Mise à jour 0.7.1 des serveurs : connexion impossible pendant l'intervention.","enCours":false,"secondesAvantDebut":2700,"fin":"2030-06-01T20:00:00+02:00"},"communaute":{"lien":"https://discord.gg/velmora","membres":12480,"enLigne":1375}}
FIN
  d=$serveurs/nginx
  for essai in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    port_panne=$((port + 1))
    # The hosting guide's configuration (docs/hebergement-statique.md), with an
    # access log of the bytes sent, and a second server that is down.
    cat >"$d/nginx.conf" <<FIN
daemon off;
master_process off;
worker_processes 1;
error_log $d/erreurs.log warn;
pid $d/nginx.pid;
events { worker_connections 1024; }
http {
  log_format banc '\$status \$bytes_sent \$body_bytes_sent \$request_uri';
  access_log $d/acces.log banc;
  types { application/json json; application/zip zip; }
  client_body_temp_path $d/tmp;
  proxy_temp_path $d/tmp;
  fastcgi_temp_path $d/tmp;
  uwsgi_temp_path $d/tmp;
  scgi_temp_path $d/tmp;
  server {
    listen 127.0.0.1:$port;
    root $serveurs/srv;
    location = /maj/version.json { add_header Cache-Control "no-cache"; }
    location = /api/etat { default_type application/json; alias $serveurs/srv/etat.json; add_header Cache-Control "no-cache"; }
  }
  server {
    listen 127.0.0.1:$port_panne;
    location / { add_header Retry-After 120 always; return 503; }
  }
}
FIN
    : >"$d/acces.log"
    nginx -p "$d" -c "$d/nginx.conf" -e "$d/erreurs.log" &
    nginx_pid=$!
    for _ in $(seq 1 50); do
      if curl -sf -o /dev/null "http://127.0.0.1:$port/api/etat"; then break; fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$nginx_pid" 2>/dev/null; then break; fi
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  [ -n "$nginx_pid" ] || { echo "nginx ne démarre pas :" >&2; cat "$d/erreurs.log" >&2; exit 1; }
  : >"$d/acces.log"
  sortie=$serveurs/charge.txt
  ulimit -n 65536 2>/dev/null || true
  "$bin/vmr-bench-charge" --base "http://127.0.0.1:$port" --base-panne "http://127.0.0.1:$port_panne" \
    --journal "$d/acces.log" --lanceurs "$lanceurs" --duree 300 --echantillon "$echantillon" \
    --secondes "$donnees/charge-par-seconde.txt" >"$sortie"
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  v() { sed -n "s/^$1=//p" "$sortie"; }
  r=$(ratio "$(v octets_par_sondage_avec)" "$(v octets_par_sondage_sans)")
  ligne "octets servis par sondage de l'état, avec validateurs / sans" "$r" "≤ 0.1" "$r" 0.1
  note "corps seuls : $(v corps_par_sondage_avec) octets par sondage avec validateurs, $(v corps_par_sondage_sans) sans (rapport $(ratio "$(v corps_par_sondage_avec)" "$(v corps_par_sondage_sans)"))"
  note "par sondage : $(v octets_par_sondage_avec) octets avec, $(v octets_par_sondage_sans) sans (en-têtes compris) ; réponse 200 : $(v octets_etat_200) octets, 304 : $(v octets_etat_304) octets ; $(v reponses_304_etat) réponses 304 sur $(v sondages_reels) sondages réels"
  note "plancher : une 304 seule (ligne d'état, Date, validateurs) coûte $(ratio "$(v octets_etat_304)" "$(v octets_etat_200)") × une réponse 200 de ce document ; 0.1 en-têtes compris demande une réponse 200 d'au moins $(awk -v o="$(v octets_etat_304)" 'BEGIN {printf "%.0f", o * 10}') octets"
  r=$(ratio "$(v octets_par_manifeste_avec)" "$(v octets_par_manifeste_sans)")
  note "version.json (au démarrage puis une recherche du joueur) : $(v octets_par_manifeste_avec) octets par requête avec validateurs, $(v octets_par_manifeste_sans) sans (rapport $r) ; 200 : $(v octets_manifeste_200) octets, 304 : $(v octets_manifeste_304) octets"
  r=$(ratio "$(v pointe_etat_apres_5s)" "$(v moyenne_etat_apres_5s)")
  ligne "seconde la plus chargée / seconde moyenne, $lanceurs démarrés dans la même seconde, de 5 à 300 s" "$r" "≤ 1.5" "$r" 1.5
  note "sondages de l'état de 5 à 300 s : pointe $(v pointe_etat_apres_5s), moyenne $(v moyenne_etat_apres_5s) par seconde ; les premiers sondages, 0 à 5 s après le démarrage, en sont une rafale : sur les 300 s entières, pointe $(v pointe_etat), moyenne $(v moyenne_etat) (rapport $(ratio "$(v pointe_etat)" "$(v moyenne_etat)"))"
  note "calendrier seul, de 5 à 300 s : 30 s ± 10 % dès le premier sondage, pointe $(v pointe_etat_10pc_apres_5s), moyenne $(v moyenne_etat_10pc_apres_5s) (rapport $(ratio "$(v pointe_etat_10pc_apres_5s)" "$(v moyenne_etat_10pc_apres_5s)")) ; avant (30 s fixes, sur 300 s) : pointe $(v pointe_etat_fixe), moyenne $(v moyenne_etat_fixe)"
  r=$(ratio "$(v panne_pire_fenetre_120s)" "$lanceurs")
  ligne "panne de 300 s (503, Retry-After: 120) : requêtes de la pire fenêtre de 120 s / lanceurs" "$r" "≤ 1.1" "$r" 1.1
  note "pendant la panne : $(v panne_requetes) requêtes en 300 s, soit $(awk -v n="$(v panne_requetes)" 'BEGIN {printf "%.0f", n / 2.5}') par 120 s en moyenne ; 503 servies : $(v panne_503_servies) ; dans les 120 s après le retour : $(v panne_apres_120s)"
  note "$(v requetes_reelles) requêtes réelles en $(v secondes_reelles) s ; détail par seconde simulée : $donnees/charge-par-seconde.txt"
fi

# ---- 11. a first installation streamed into place ----------------------------

if veut 11; then
  echo "== 11. première installation en flux, serveur limité à 60 Mo/s par connexion"
  source "$ici/banc-flux.sh"
  flux_figure
fi

mv "$resultats.tmp" "$resultats"
echo "== résultats gardés dans $resultats"
