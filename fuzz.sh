#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer (clang-19, under
# AddressSanitizer and UndefinedBehaviorSanitizer), in build-fuzz/, each
# target for the given seconds (default 60), starting from its committed seed
# corpus (tests/fuzz/corpus/<cible>/). New cases go to build-fuzz/corpus/,
# crashes to build-fuzz/crashes/<cible>/; a crash found must become a fixed
# bug and a case of the ordinary tests (copy it into the committed corpus:
# the ordinary builds replay it).
#
#   ./fuzz.sh [seconds per target] [target...]
set -euo pipefail
cd "$(dirname "$0")"
secondes=${1:-60}
shift || true

if ! command -v clang++-19 >/dev/null || [ ! -d /usr/lib/llvm-19/lib/clang/19/lib/linux ]; then
  echo "== installation de clang-19 et libclang-rt-19-dev"
  sudo_=""
  if [ "$(id -u)" != 0 ]; then sudo_=sudo; fi
  $sudo_ apt-get install -y clang-19 libclang-rt-19-dev >/dev/null
fi
./scripts/installer-dependances >/dev/null

lanceur=()
if command -v ccache >/dev/null; then
  lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
echo "== construction (clang-19, libFuzzer) : build-fuzz/"
cmake --preset build-fuzz "${lanceur[@]}" >/dev/null
cmake --build --preset build-fuzz -j "$(nproc)" --target vmr_fuzz

cibles=("$@")
if [ ${#cibles[@]} -eq 0 ]; then
  for source in tests/fuzz/cibles/*.cpp; do cibles+=("$(basename "$source" .cpp)"); done
fi
echo "== fuzzing : ${secondes} s par cible"
printf '%-18s %14s %8s\n' cible exécutions plantages
total_plantages=0
for cible in "${cibles[@]}"; do
  nouveaux=build-fuzz/corpus/$cible
  plantages=build-fuzz/crashes/$cible
  mkdir -p "$nouveaux" "$plantages"
  journal=build-fuzz/journal-$cible.txt
  touch "$journal.debut"
  # A crash ends the target's run: it is counted, kept, and must be fixed.
  (cd "$plantages" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 19 "../../tests/fuzz/fuzz_$cible" -max_total_time="$secondes" -rss_limit_mb=1024 -timeout=10 \
      -print_final_stats=1 \
      "../../corpus/$cible" "../../../tests/fuzz/corpus/$cible") >"$journal" 2>&1 || true
  executions=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$journal" | awk '{s += $2} END {print s + 0}')
  if [ "$executions" = 0 ]; then
    executions=$(grep -a -oE '^#[0-9]+' "$journal" | tail -1 | tr -d '#' || true)
  fi
  n=$(find "$plantages" -type f -newer "$journal.debut" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  total_plantages=$((total_plantages + n))
  printf '%-18s %14s %8s\n' "$cible" "${executions:-0}" "$n"
done
echo "journaux : build-fuzz/journal-<cible>.txt ; plantages : build-fuzz/crashes/<cible>/"
[ "$total_plantages" = 0 ]
