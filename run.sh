#!/usr/bin/env bash
# Builds everything, publishes a demo release signed with the development key,
# starts the local game services and website, and opens the launcher against
# them in its own data folder.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/installer-dependances
cmake --preset build >/dev/null
cmake --build --preset build -j "$(nproc)"

demo=${VMR_DEMO:-$PWD/build/demo}
port=${VMR_PORT:-8642}
services=build/outils/services-locaux/velmora-services-locaux
publier=build/outils/publier/velmora-publier
jeu=build/outils/jeu-demo

args=(--dossier-donnees "$demo/donnees")
if [ -x "$services" ]; then
  mkdir -p "$demo/services/maj"
  if [ -x "$publier" ] && [ -d "$jeu" ] && [ ! -e "$demo/services/maj/version.json" ]; then
    mkdir -p "$demo/jeu"
    cp "$jeu/Velmora.exe" "$demo/jeu/"
    "$publier" --cle build/cles-dev/cle-privee.pem --jeu "$demo/jeu" --version 1.0.0 --sortie "$demo/services/maj"
  fi
  if [ -d outils/services-locaux/demo ]; then
    cp -rn outils/services-locaux/demo/. "$demo/services/"
  fi
  "$services" --port "$port" --dossier "$demo/services" &
  services_pid=$!
  trap 'kill $services_pid 2>/dev/null || true' EXIT
  args+=(--serveur-maj "http://127.0.0.1:$port/maj" --serveur-jeu "ws://127.0.0.1:$port/ws"
         --site "http://127.0.0.1:$port")
else
  echo "services locaux absents : le launcher utilise ses adresses de production"
fi

build/src/main/velmora-launcher "${args[@]}" "$@"
