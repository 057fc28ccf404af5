#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, on a copy of its
# committed seed corpus, and prints executions, coverage edges and findings.
#   fuzz/run_all.sh BUILD_DIR SECONDS
# Exit 1 when any target found something (inputs kept in BUILD_DIR/fuzz-findings/).
set -uo pipefail
build=$1
seconds=$2
src=$(cd "$(dirname "$0")" && pwd)
targets=$(cd "$src" && ls *_fuzz.cpp | sed "s/\.cpp$//")
findings_dir="$build/fuzz-findings"
mkdir -p "$findings_dir"
# Leaks count as findings; UB already stops the run (built without recovery).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
printf '%-24s %12s %10s %8s\n' target executions edges findings
for t in $targets; do
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  log="$build/fuzz-$t.log"
  "$build/bin/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings_dir/$t-" \
    -timeout=20 -rss_limit_mb=2048 "$work" "$src/corpus/$t" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(ls "$findings_dir" 2>/dev/null | grep -c "^$t-")
  [ "$rc" -ne 0 ] && [ "$found" -eq 0 ] && found=1
  printf '%-24s %12s %10s %8s\n' "$t" "${execs:-?}" "${edges:-?}" "$found"
  if [ "$found" -ne 0 ]; then
    failed=1
    grep -m3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/    /'
  fi
done
exit $failed
