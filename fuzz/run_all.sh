#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, on a copy of its
# committed seed corpus (with its dictionary, if it has one), and prints
# inputs per second, coverage edges, findings and whether a replay of the
# corpus reaches the same features twice (deterministic). With a coverage
# build, it then prints the line coverage the corpora reach.
#   fuzz/run_all.sh BUILD_DIR SECONDS [COVERAGE_BUILD_DIR]
# Exit 1 when any target found something (inputs kept in BUILD_DIR/fuzz-findings/).
set -uo pipefail
build=$1
seconds=$2
coverage=${3:-}
src=$(cd "$(dirname "$0")" && pwd)
targets=$(cd "$src" && ls *_fuzz.cpp | sed "s/\.cpp$//")
findings_dir="$build/fuzz-findings"
mkdir -p "$findings_dir"
# Leaks count as findings; UB already stops the run (built without recovery).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
# The features a replay of the corpus reaches (libFuzzer's "INITED ... ft:"),
# in file order (caches fill on the first input that needs them) and without
# address-space randomisation (a few loop counts in the library code follow
# where the heap happens to lie).
norandom=()
setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
replay_features() {
  "${norandom[@]}" "$build/bin/$1" -runs=0 -shuffle=0 -rss_limit_mb=2048 -timeout=20 "${@:2}" 2>&1 | sed -n 's/.*INITED.* ft: \([0-9]*\).*/\1/p' | tail -1
}
printf '%-24s %10s %10s %8s %8s %13s\n' target executions inputs/s edges findings deterministic
for t in $targets; do
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  log="$build/fuzz-$t.log"
  dict=()
  [ -f "$src/$t.dict" ] && dict=(-dict="$src/$t.dict")
  start=$(date +%s.%N)
  "$build/bin/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings_dir/$t-" \
    -timeout=20 -rss_limit_mb=2048 "${dict[@]}" "$work" "$src/corpus/$t" >"$log" 2>&1
  rc=$?
  elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  rate=?
  [ -n "$execs" ] && rate=$(awk -v n="$execs" -v s="$elapsed" 'BEGIN { printf "%d", n / s }')
  found=$(ls "$findings_dir" 2>/dev/null | grep -c "^$t-")
  [ "$rc" -ne 0 ] && [ "$found" -eq 0 ] && found=1
  # Two replays of what the run kept must reach the same features.
  first=$(replay_features "$t" "$work" "$src/corpus/$t")
  second=$(replay_features "$t" "$work" "$src/corpus/$t")
  same=yes
  [ -z "$first" ] || [ "$first" != "$second" ] && same="no ($first/$second)"
  printf '%-24s %10s %10s %8s %8s %13s\n' "$t" "${execs:-?}" "$rate" "${edges:-?}" "$found" "$same"
  if [ "$found" -ne 0 ]; then
    failed=1
    grep -m3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/    /'
  fi
done
if [ -n "$coverage" ]; then
  echo
  echo "Line coverage of the units that read outside bytes (corpora replayed):"
  "$src/coverage_summary.py" "$coverage" "$src/corpus" "$build/fuzz-corpus"
fi
exit $failed
