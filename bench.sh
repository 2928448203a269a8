#!/usr/bin/env bash
# Builds the Release benchmark build (build-bench/), prepares the benchmark
# data once (build-bench/donnees-bench/), then runs every figure against its
# reference and prints each ratio with its target. See docs/bancs.md.
#   VMR_BENCH_TAILLE=64 ./bench.sh     quick run on a 64 MiB game
set -euo pipefail
cd "$(dirname "$0")"

./scripts/installer-dependances
# What only the benchmarks use: the curl command (the download's reference)
# and the X DAMAGE headers (the frame observer).
manquants=()
for p in curl libxdamage-dev openssl dbus; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
if [ ${#manquants[@]} -gt 0 ]; then
  sudo_si_besoin=()
  [ "$(id -u)" -ne 0 ] && sudo_si_besoin=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_si_besoin[@]}" apt-get update -q
  "${sudo_si_besoin[@]}" apt-get install -y -q --no-install-recommends "${manquants[@]}"
fi

build=build-bench
cmake --preset build-bench >/dev/null
cmake --build --preset build-bench -j "$(nproc)" --target vmr-bench-programmes
exec bench/banc.sh "$build"
