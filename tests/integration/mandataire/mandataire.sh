#!/usr/bin/env bash
# velmora-maj-console behind tinyproxy, configured as players configure Linux:
# http_proxy / https_proxy / no_proxy.
#   mandataire.sh TINYPROXY CONSOLE SERVICES PUBLISHER KEY
set -euo pipefail
tinyproxy=$1 console=$2 services=$3 publier=$4 cle=$5

travail=$(mktemp -d /tmp/vmr-mandataire-XXXXXX)
pids=()
nettoyer() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$travail"
}
trap nettoyer EXIT
echec() { echo "ÉCHEC : $*" >&2; exit 1; }
port_libre() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
attendre_port() {
  local i
  for i in $(seq 1 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
    sleep 0.1
  done
  echec "rien n'écoute sur le port $1"
}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY LC_ALL

# A release, served by the local services.
mkdir -p "$travail/jeu" "$travail/services/maj"
printf 'carte de démonstration\n' >"$travail/jeu/carte.txt"
printf 'MZ jeu\n' >"$travail/jeu/Velmora.exe"
head -c 300000 /dev/urandom >"$travail/jeu/donnees.pak"
"$publier" --cle "$cle" --jeu "$travail/jeu" --version 1.2.3 --sortie "$travail/services/maj" >/dev/null
port=$(port_libre)
"$services" --port "$port" --dossier "$travail/services" >"$travail/services.txt" 2>&1 &
pids+=($!)
attendre_port "$port"

# tinyproxy <name> <port> [BasicAuth line]: foreground, its log in $travail/<name>.log.
mandataire() {
  local nom=$1 p=$2
  cat >"$travail/$nom.conf" <<FIN
Port $p
Listen 127.0.0.1
Timeout 30
LogFile "$travail/$nom.log"
LogLevel Info
MaxClients 20
Allow 127.0.0.1
${3:-}
FIN
  : >"$travail/$nom.log"
  chmod 666 "$travail/$nom.log"
  chmod 755 "$travail"
  "$tinyproxy" -d -c "$travail/$nom.conf" >"$travail/$nom.sortie" 2>&1 &
  pids+=($!)
  attendre_port "$p"
}
port_proxy=$(port_libre)
mandataire proxy "$port_proxy"

# console NAME [VAR=VALUE...]: installs into $travail/NAME; exit code in $code.
console() {
  local nom=$1
  shift
  code=0
  env LC_MESSAGES=fr_FR.UTF-8 "$@" timeout 60 "$console" --serveur-maj "http://127.0.0.1:$port/maj" --dossier-jeu "$travail/$nom" \
    --dossier-donnees "$travail/donnees-$nom" >"$travail/$nom.txt" 2>&1 || code=$?
}

# 1. Through the proxy: the release is installed, tinyproxy saw the requests,
# the log names the proxy once.
console par-proxy "http_proxy=http://127.0.0.1:$port_proxy"
[ "$code" = 0 ] || echec "installation par le mandataire : code $code : $(cat "$travail/par-proxy.txt")"
cmp -s "$travail/jeu/donnees.pak" "$travail/par-proxy/versions/1.2.3/donnees.pak" || echec "données différentes"
grep -q 'GET http://127\.0\.0\.1:[0-9]*/maj/version\.json' "$travail/proxy.log" \
  || echec "tinyproxy n'a pas vu version.json : $(cat "$travail/proxy.log")"
grep -q 'GET http://127\.0\.0\.1:[0-9]*/maj/client-1\.2\.3' "$travail/proxy.log" || echec "tinyproxy n'a pas vu l'archive"
[ "$(grep -c "requêtes par le mandataire \\[adresse\\] (port $port_proxy, http_proxy)\$" "$travail/donnees-par-proxy/launcher.log")" = 1 ] \
  || echec "journal : $(cat "$travail/donnees-par-proxy/launcher.log")"
echo "par le mandataire : installée, $(grep -c 'GET http' "$travail/proxy.log") requêtes vues par tinyproxy"

# 2. A host in no_proxy goes direct.
avant=$(grep -c 'GET http' "$travail/proxy.log")
console direct "http_proxy=http://127.0.0.1:$port_proxy" "no_proxy=localhost,127.0.0.1"
[ "$code" = 0 ] || echec "installation directe : code $code : $(cat "$travail/direct.txt")"
[ "$(grep -c 'GET http' "$travail/proxy.log")" = "$avant" ] || echec "no_proxy ignoré : $(tail -n 3 "$travail/proxy.log")"
grep -q 'mandataire contourné pour cette adresse : accès direct (http_proxy)$' "$travail/donnees-direct/launcher.log" \
  || echec "journal sans le contournement : $(cat "$travail/donnees-direct/launcher.log")"
echo "no_proxy : accès direct"

# 3. A dead proxy: the unreachable text for the player, the proxy in the log.
mort=$(port_libre)
console mort "http_proxy=http://127.0.0.1:$mort"
[ "$code" = 1 ] || echec "mandataire mort : code $code"
grep -q 'Serveur injoignable' "$travail/mort.txt" || echec "texte du joueur : $(cat "$travail/mort.txt")"
grep -q "requêtes par le mandataire \\[adresse\\] (port $mort, http_proxy)\$" "$travail/donnees-mort/launcher.log" \
  || echec "journal sans le mandataire : $(cat "$travail/donnees-mort/launcher.log")"
echo "mandataire mort : « $(head -n1 "$travail/mort.txt") »"

# 4. A proxy that asks for a password: the failure says the proxy refused.
port_auth=$(port_libre)
mandataire auth "$port_auth" "BasicAuth velmora secret-de-test"
console auth "http_proxy=http://127.0.0.1:$port_auth"
[ "$code" = 1 ] || echec "mandataire avec mot de passe : code $code"
grep -q 'le mandataire .* a refusé la requête : il demande une authentification (HTTP 407)' \
  "$travail/donnees-auth/launcher.log" || echec "refus du mandataire absent du journal : $(cat "$travail/donnees-auth/launcher.log")"
echo "mandataire avec mot de passe : refus nommé"

# 5. TLS through the proxy's tunnel is still checked against the built-in
# roots: a self-signed server is refused, and tinyproxy carried a CONNECT.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$travail/tls.key" -out "$travail/tls.crt" >/dev/null 2>&1
port_tls=$(port_libre)
openssl s_server -quiet -www -accept "127.0.0.1:$port_tls" -cert "$travail/tls.crt" -key "$travail/tls.key" \
  </dev/null >/dev/null 2>&1 &
pids+=($!)
attendre_port "$port_tls"
code=0
env LC_MESSAGES=fr_FR.UTF-8 https_proxy=http://127.0.0.1:$port_proxy timeout 60 "$console" --serveur-maj "https://127.0.0.1:$port_tls/maj" \
  --dossier-jeu "$travail/tls" --dossier-donnees "$travail/donnees-tls" >"$travail/tls.txt" 2>&1 || code=$?
[ "$code" = 1 ] || echec "serveur autosigné derrière le mandataire : code $code"
grep -q "CONNECT 127\.0\.0\.1:$port_tls" "$travail/proxy.log" || echec "pas de tunnel CONNECT : $(tail -n 5 "$travail/proxy.log")"
grep -q "requêtes par le mandataire \\[adresse\\] (port $port_proxy, https_proxy)\$" "$travail/donnees-tls/launcher.log" \
  || echec "journal TLS : $(cat "$travail/donnees-tls/launcher.log")"
echo "TLS par le tunnel : certificat autosigné refusé"
echo "mandataire : tout est passé"
