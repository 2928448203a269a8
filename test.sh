#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the sanitizer build, the real window under Xvfb, then the Windows build
# under Wine.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/installer-dependances

jobs=$(nproc)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

echo "== construction normale"
cmake -S . -B build -G Ninja -DVMR_WERROR="$werror" >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" -LE 'xvfb')

echo "== construction avec AddressSanitizer et UndefinedBehaviorSanitizer"
cmake -S . -B build-san -G Ninja -DVMR_WERROR="$werror" -DVMR_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-san -j "$jobs"
echo "== tests sous sanitizers"
(cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE 'xvfb|lent')

echo "== fenêtre réelle sous Xvfb"
(cd build && ctest --output-on-failure -L 'xvfb')

# The players' build: cross-built with mingw-w64 and tested under Wine
# (about 16 minutes on 2 cores from nothing; the libraries are then cached in
# build-windows-deps/). VMR_SANS_WINDOWS=1 skips it.
if [ "${VMR_SANS_WINDOWS:-}" != "1" ]; then
  echo "== Windows : bibliothèques, construction croisée (mingw-w64), tests sous Wine"
  ./scripts/windows/construire build-windows
  ./tests/windows/lancer-sous-wine build-windows build
fi
