# Sourced by the Windows build's scripts (tests/windows/, run by
# lancer-sous-wine): the real-window library, and what the Wine side adds.
#
#   source tests/commun/wine.sh
#   vmr_chemin_wine /tmp/x              # Z:\tmp\x, the path as Windows programs see it
#   vmr_port_libre                      # a free loopback port
#   vmr_debut=$(date +%s); vmr_etape … # a step, with the seconds since vmr_debut
source "$(dirname "${BASH_SOURCE[0]}")/fenetre-reelle.sh"

# vmr_chemin_wine PATH: the Wine side sees the Linux root as drive Z:.
vmr_chemin_wine() { printf 'Z:%s' "${1//\//\\}"; }

# vmr_port_libre: a loopback port free at the time of asking.
vmr_port_libre() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

vmr_debut=$(date +%s)
# vmr_etape TEXT: prints TEXT after the seconds since $vmr_debut.
vmr_etape() { echo "[$(( $(date +%s) - vmr_debut )) s] $*"; }

# A step of the Windows build never passes for want of what it tests: a
# program or key of our own builds that is missing fails it, by name.
# vmr_exiger_construit WHAT FILE...
vmr_exiger_construit() {
  local quoi=$1 f
  shift
  for f in "$@"; do
    [ -f "$f" ] || vmr_echec "$quoi : $f absent de notre construction (construire avec scripts/windows/construire build-windows et cmake --build build)"
  done
}

# vmr_exiger_outil PACKAGE COMMAND...: a system tool that is missing fails
# the step with the Debian package that brings it.
vmr_exiger_outil() {
  local paquet=$1 c
  shift
  for c in "$@"; do
    command -v "$c" >/dev/null || vmr_echec "$c absent : apt-get install $paquet"
  done
}
