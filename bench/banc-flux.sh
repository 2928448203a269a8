# Figure 11 of bench/banc.sh (sourced by it): a first installation streamed
# from the archive's entries, against curl -o then sync of the archive, from
# nginx limited to 60 MB/s a connection; its peak disk against the installed
# size, its peak memory, and the bytes fetched again after a pause at 50 %,
# of the first installation and of an update whose one changed file is large
# (VMR_BENCH_GROS_FICHIER MiB of noise, default 1024: its entry is as large).
# The archive road (the same release without its list) is measured beside it
# for information.

# Two releases, made once, of Velmora.exe and one file of noise that differs
# between them.
gros_fichier_publie() {
  local d=$donnees/gros-fichier-$1 cle=$build/cles-dev/cle-privee.pem v
  [ -s "$d/2.0.0/version.json" ] && { echo "$d"; return; }
  rm -rf "$d"
  for v in 1 2; do
    "$bin/vmr-bench-generer" --un-gros-fichier "$d/jeu" $(($1 * 1048576)) "$v" >&2
    "$build/outils/publier/velmora-publier" --cle "$cle" --jeu "$d/jeu" --version "$v.0.0" --sortie "$d/$v.0.0" >&2
  done
  rm -rf "$d/jeu"
  echo "$d"
}

# Prints "received total" of the last progress line of the console's output.
derniere_progression() { grep -o '([0-9]* / [0-9]* ' "$1" | tail -1 | tr -d '(/' || true; }

# Runs the console until its progress passes half, then pauses it (Ctrl+C).
pause_a_moitie() {  # update folder, output file
  local pid p
  "$console" --serveur-maj "$fbase/$1" --dossier-jeu "$client" --dossier-donnees "$journal" >"$2" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    p=$(derniere_progression "$2")
    if [ -n "$p" ]; then
      set -- "$1" "$2" $p
      if [ $(($3 * 2)) -ge "$4" ]; then kill -INT "$pid"; break; fi
    fi
    sleep 0.02
  done
  wait "$pid" || true
}

# The update by files paused at half its one large entry, then resumed: what
# the second run asks for beyond what the first received.
gros_fichier_figure() {
  local taille_mio=${VMR_BENCH_GROS_FICHIER:-1024} d
  d=$(gros_fichier_publie "$taille_mio")
  mkdir -p "$f/gros"
  ln -f "$d"/1.0.0/* "$f/gros/"
  prep_console
  "$console" --serveur-maj "$fbase/gros" --dossier-jeu "$client" --dossier-donnees "$journal" >/dev/null
  grep -q '"1.0.0"' "$client/actuelle.json" || { echo "la version 1.0.0 ne s'est pas installée" >&2; exit 1; }
  ln -f "$d"/2.0.0/* "$f/gros/"
  local a_prendre
  a_prendre=$(python3 - "$d"/1.0.0/*.fichiers.json "$d"/2.0.0/*.fichiers.json <<'EOF'
import json, sys
avant = {e["chemin"]: e["sha256"] for e in json.load(open(sys.argv[1]))["fichiers"]}
print(sum(e["entete"] + e["tailleCompressee"] for e in json.load(open(sys.argv[2]))["fichiers"]
          if avant.get(e["chemin"]) != e["sha256"]))
EOF
)
  local sortie=$travail/gros-pause.txt recu total p
  : >"$f/nginx/acces.log"
  pause_a_moitie gros "$sortie"
  p=$(derniere_progression "$sortie")
  [ -n "$p" ] || { echo "aucune progression avant la pause :" >&2; cat "$sortie" >&2; exit 1; }
  set -- $p
  recu=$1 total=$2
  grep -q '"1.0.0"' "$client/actuelle.json" || { echo "la pause n'a pas arrêté la mise à jour" >&2; exit 1; }
  local premier liste_octets second encore
  premier=$(octets_zip)
  : >"$f/nginx/acces.log"
  "$console" --serveur-maj "$fbase/gros" --dossier-jeu "$client" --dossier-donnees "$journal" >/dev/null
  grep -q '"2.0.0"' "$client/actuelle.json" || { echo "la reprise de la mise à jour n'a pas abouti" >&2; exit 1; }
  second=$(octets_zip)
  liste_octets=$(stat -c %s "$d"/2.0.0/*.fichiers.json)
  recu=$((recu - liste_octets))
  encore=$((recu + second - a_prendre))
  if [ "$encore" -lt 0 ]; then encore=0; fi
  r=$(ratio "$encore" "$recu")
  ligne "octets demandés de nouveau après une pause à 50 % d'une mise à jour dont le seul fichier changé fait $taille_mio Mio / octets déjà reçus" "$r" "≤ 0.02" "$r" 0.02
  note "fichier de $((taille_mio * 1048576)) octets, entrée de l'archive de $a_prendre octets (du bruit : deflate n'y gagne rien) ; reçus avant la pause : $recu (servis : $premier) ; demandés à la reprise : $second"
  # The last progress line trails what was received (one line per percent);
  # what nginx served before the pause counts what was still in the sockets too.
  note "borne haute, d'après les octets servis par nginx : $(ratio $((premier + second - a_prendre)) "$premier")"
  rm -f "$f"/gros/*
}

flux_figure() {
  local f=$travail/flux
  mkdir -p "$f/maj" "$f/maj-archive" "$f/nginx/tmp"
  local zip_name
  zip_name=$(basename "$archive")
  ln -f "$archive" "$f/maj/$zip_name" 2>/dev/null || cp "$archive" "$f/maj/$zip_name"
  ln -f "$archive" "$f/maj-archive/$zip_name" 2>/dev/null || cp "$archive" "$f/maj-archive/$zip_name"
  cp "$jeu"/maj/*.fichiers.json "$jeu/maj/version.json" "$f/maj/"
  # The same release without its list: the archive road.
  python3 - "$jeu/maj/version.json" "$f/maj-archive/version.json" <<'EOF'
import json, sys
m = json.load(open(sys.argv[1]))
for k in ("fichiers", "sha256Fichiers", "signatureFichiers"):
    m.pop(k, None)
json.dump(m, open(sys.argv[2], "w"), indent=2, ensure_ascii=False)
EOF
  local liste
  liste=$(ls "$f"/maj/*.fichiers.json)
  local figures_liste
  figures_liste=$(python3 - "$liste" <<'EOF'
import json, sys
l = json.load(open(sys.argv[1]))["fichiers"]
print(sum(e["taille"] for e in l), max(e["position"] + e["entete"] + e["tailleCompressee"] for e in l) - min(e["position"] for e in l))
EOF
)
  set -- $figures_liste
  local taille_jeu=$1 octets_flux=$2

  local fport fbase="" essai
  for essai in 1 2 3 4 5 6 7 8 9 10; do
    fport=$((20000 + RANDOM % 40000))
    cat >"$f/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $f/nginx/erreurs.log warn;
pid $f/nginx/nginx.pid;
events { worker_connections 64; }
http {
  log_format octets '\$status \$body_bytes_sent \$uri';
  access_log $f/nginx/acces.log octets;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $f/nginx/tmp;
  proxy_temp_path $f/nginx/tmp;
  fastcgi_temp_path $f/nginx/tmp;
  uwsgi_temp_path $f/nginx/tmp;
  scgi_temp_path $f/nginx/tmp;
  server {
    listen 127.0.0.1:$fport;
    root $f;
    limit_rate 60000000;
  }
}
EOF
    nginx -p "$f/nginx" -c "$f/nginx/nginx.conf" -e "$f/nginx/erreurs.log" &
    nginx_pid=$!
    for _ in $(seq 1 50); do
      if curl -sf -o /dev/null "http://127.0.0.1:$fport/maj/version.json"; then fbase=http://127.0.0.1:$fport; break; fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$fbase" ] && break
    kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
  done
  [ -n "$fbase" ] || { echo "nginx ne démarre pas" >&2; cat "$f/nginx/erreurs.log" >&2; exit 1; }

  local console=$build/outils/maj-console/velmora-maj-console
  local client=$travail/client-flux journal=$travail/donnees-flux
  octets_zip() { awk '$3 ~ /\.zip$/ {s += $2} END {print s + 0}' "$f/nginx/acces.log"; }
  prep_curl() { rm -f "$travail/flux-curl.zip"; sync; }
  curl_sync() { chrono sh -c 'curl -s -o "$1" "$2" && sync "$1"' curl-sync "$travail/flux-curl.zip" "$fbase/maj/$zip_name"; }
  prep_console() { rm -rf "$client" "$journal"; mkdir -p "$journal"; sync; : >"$f/nginx/acces.log"; }
  installer() {  # the update folder: maj (streamed) or maj-archive
    local m
    m=$(chrono "$console" --serveur-maj "$fbase/$1" --dossier-jeu "$client" --dossier-donnees "$journal")
    [ -f "$client/actuelle.json" ] || { echo "l'installation n'a pas abouti" >&2; cat "$journal/launcher.log" >&2; exit 1; }
    if [ "$1" = maj ] && grep -q "impossible (" "$journal/launcher.log" 2>/dev/null; then
      echo "l'installation en flux est retombée sur l'archive :" >&2
      cat "$journal/launcher.log" >&2
      exit 1
    fi
    echo "$m"
  }
  flux() { installer maj; }
  par_archive() { installer maj-archive; }

  comparer prep_curl curl_sync prep_console flux
  ligne "première installation en flux (jusqu'à la bascule) / curl -o puis sync (60 Mo/s)" "$RATIO" "≤ 1.10" "$RATIO" 1.10
  note "médianes : installation en flux $CAND_MED s, curl -o + sync $REF_MED s"
  local med_curl=$REF_MED
  prep_console; set -- $(par_archive)
  note "pour information, route de l'archive (même version sans liste) : $1 s, soit $(ratio "$1" "$med_curl") × curl -o + sync"

  # Peak disk: the game folder's bytes sampled while the console runs.
  pointe_disque() {  # update folder
    local pid pointe=0 n
    prep_console
    "$console" --serveur-maj "$fbase/$1" --dossier-jeu "$client" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      n=$(du -sb "$client" 2>/dev/null | cut -f1)
      [ -n "$n" ] && [ "$n" -gt "$pointe" ] && pointe=$n
      sleep 0.05
    done
    wait "$pid"
    echo "$pointe"
  }
  local pointe_flux pointe_archive
  pointe_flux=$(pointe_disque maj)
  pointe_archive=$(pointe_disque maj-archive)
  r=$(ratio "$pointe_flux" "$taille_jeu")
  ligne "disque au plus haut pendant une première installation / taille installée" "$r" "≤ 1.05" "$r" 1.05
  note "en flux $pointe_flux octets au plus haut pour $taille_jeu installés ; route de l'archive $(ratio "$pointe_archive" "$taille_jeu") ($pointe_archive octets)"

  prep_console; set -- $(flux)
  local rss_mo
  rss_mo=$(awk -v k="$4" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')
  ligne "mémoire maximale de l'installation en flux (velmora-maj-console)" "$rss_mo Mo" "≤ 80 Mo" "$rss_mo" 80

  # Paused (Ctrl+C) at half the archive, then resumed: what the second run
  # asks for beyond what the first received.
  prep_console
  local sortie=$travail/flux-pause.txt recu=0 total=0 ligne_p
  pause_a_moitie maj "$sortie"
  ligne_p=$(derniere_progression "$sortie")
  [ -n "$ligne_p" ] || { echo "aucune progression avant la pause :" >&2; cat "$sortie" >&2; exit 1; }
  set -- $ligne_p
  recu=$1 total=$2
  [ ! -f "$client/actuelle.json" ] || { echo "la pause n'a pas arrêté l'installation" >&2; exit 1; }
  : >"$f/nginx/acces.log"
  "$console" --serveur-maj "$fbase/maj" --dossier-jeu "$client" --dossier-donnees "$journal" >/dev/null
  [ -f "$client/actuelle.json" ] || { echo "la reprise n'a pas abouti" >&2; exit 1; }
  local second liste_octets encore
  second=$(octets_zip)
  liste_octets=$(stat -c %s "$liste")
  # The progress counts the list's bytes first; the rest is the archive's.
  recu=$((recu - liste_octets))
  encore=$((recu + second - octets_flux))
  if [ "$encore" -lt 0 ]; then encore=0; fi
  r=$(ratio "$encore" "$recu")
  ligne "octets demandés de nouveau après une pause à 50 % / octets déjà reçus" "$r" "≤ 0.02" "$r" 0.02
  note "reçus avant la pause : $recu octets (sur $octets_flux) ; demandés à la reprise : $second ; $(grep -c "reprise de « " "$journal/launcher.log" || true) entrée(s) reprise(s) en leur milieu"

  gros_fichier_figure

  kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
  rm -rf "$client" "$f" "$travail/flux-curl.zip"
}
