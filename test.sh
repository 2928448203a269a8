#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# then the sanitizer build, then the real window under Xvfb.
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

