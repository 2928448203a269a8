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
# The build trees are the presets of CMakePresets.json.
cmake --preset build -DVMR_WERROR="$werror" >/dev/null
cmake --build --preset build -j "$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" -LE 'xvfb')

echo "== construction avec AddressSanitizer et UndefinedBehaviorSanitizer"
cmake --preset build-san -DVMR_WERROR="$werror" >/dev/null
cmake --build --preset build-san -j "$jobs"
echo "== tests sous sanitizers"
# Not again here: the window (xvfb), the slow cases (lent), and the checks of
# the configuration itself (configuration), whose CMake code sanitizers do not see.
(cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE 'xvfb|lent|configuration')

echo "== fenêtre réelle sous Xvfb"
(cd build && ctest --output-on-failure -L 'xvfb')

# The players' build: cross-built with mingw-w64 and tested under Wine
# (about 16 minutes on 2 cores from nothing; the libraries are then cached in
# ~/.cache/velmora/, shared by every clone). VMR_SANS_WINDOWS=1 skips it.
if [ "${VMR_SANS_WINDOWS:-}" != "1" ]; then
  echo "== Windows : bibliothèques, construction croisée (mingw-w64), tests sous Wine"
  ./scripts/windows/construire build-windows
  ./tests/windows/lancer-sous-wine build-windows build
fi
