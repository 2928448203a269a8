# Sourced by the Windows build's scripts (tests/windows/, run by
# lancer-sous-wine): the real-window library, and what the Wine side adds.
#
#   source tests/commun/wine.sh
#   vmr_wine_path /tmp/x              # Z:\tmp\x, the path as Windows programs see it
#   vmr_free_port                      # a free loopback port
#   vmr_debut=$(date +%s); vmr_step … # a step, with the seconds since vmr_debut
source "$(dirname "${BASH_SOURCE[0]}")/fenetre-reelle.sh"

# vmr_wine_path PATH: the Wine side sees the Linux root as drive Z:.
vmr_wine_path() { printf 'Z:%s' "${1//\//\\}"; }

# vmr_free_port: a loopback port free at the time of asking.
vmr_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

vmr_debut=$(date +%s)
# vmr_step TEXT: prints TEXT after the seconds since $vmr_debut.
vmr_step() { echo "[$(( $(date +%s) - vmr_debut )) s] $*"; }

# A step of the Windows build never passes for want of what it tests: a
# program or key of our own builds that is missing fails it, by name.
# vmr_require_built WHAT FILE...
vmr_require_built() {
  local quoi=$1 f
  shift
  for f in "$@"; do
    [ -f "$f" ] || vmr_fail "$quoi : $f absent de notre construction (construire avec scripts/windows/construire build-windows et cmake --build build)"
  done
}

# vmr_require_tool PACKAGE COMMAND...: a system tool that is missing fails
# the step with the Debian package that brings it.
vmr_require_tool() {
  local paquet=$1 c
  shift
  for c in "$@"; do
    command -v "$c" >/dev/null || vmr_fail "$c absent : apt-get install $paquet"
  done
}
