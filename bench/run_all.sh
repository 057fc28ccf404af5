#!/usr/bin/env bash
# Runs every benchmark of a build and prints their figures as one table.
#   bench/run_all.sh BUILD_DIR
# The full output of each benchmark stays in BUILD_DIR/bench-*.log.
set -uo pipefail
build=$1
bin="$build/bin"
run() { # name, program and arguments
  local name=$1
  shift
  "$@" >"$build/bench-$name.log" 2>&1 || echo "!! $name failed, see $build/bench-$name.log" >&2
}
pick() { # log, pattern with one capture group
  sed -n "s/$2/\\1/p" "$build/bench-$1.log" | tail -1
}
run download "$bin/download_speed_bench" --records 1000000 --rounds 2
run transfer "$bin/setkeep_transfer_bench" --requests 50
run file "$bin/setkeep_file_bench"
run compare "$bin/setkeep_compare_bench"
run csv "$bin/tracepull_download_bench" --records 1000000
run stall "$bin/setkeep_ui_stall_bench" --runs 2
run tpstall "$bin/tracepull_ui_stall_bench" --runs 2 --records 1000000

row() { printf '%-58s %s\n' "$1" "${2:-?}"; }
echo
row "figure" "value"
row "download, tracepull-cli (records/s)" "$(pick download '^download: tracepull-cli \([0-9]*\) records\/s.*')"
row "download, minimal client (records/s)" "$(pick download '^download: minimal client \([0-9]*\) records\/s.*')"
row "download, ratio to the minimal client" "$(pick download '.* = \([0-9]* %\) of the minimal client')"
row "download, tool CPU per record (us)" "$(pick download '^download: tracepull-cli CPU \([0-9.]*\) us per record.*')"
row "download, tool peak memory (MB)" "$(pick download '.*peak memory \([0-9.]*\) MB')"
row "service request round trip (ms)" "$(pick transfer '^request: \([0-9.]*\) ms per request.*')"
row "large configuration read (s)" "$(pick transfer '^read: \([0-9.]*\) s wall.*')"
row "large configuration read, link exchanges per request" "$(pick transfer '^read: [0-9]* link exchanges (\([0-9.]*\) per request)')"
row "large configuration read, tool CPU per wall second (ms)" "$(pick transfer '^read: tool CPU.* = \([0-9.]*\) ms CPU per wall second')"
row ".cfg of 256 KiB, save (ms)" "$(pick file '^save: \([0-9.]*\) ms per file.*')"
row ".cfg of 256 KiB, load (ms)" "$(pick file '^load: \([0-9.]*\) ms per file.*')"
row "two .cfg of 512 KiB, load both and compare (ms)" "$(pick compare '^compare: \([0-9.]*\) ms per pair.*')"
row "CSV rows per second (of CPU)" "$(pick csv '^csv formatting:.* = \([0-9]*\) rows\/s of CPU')"
row "idle with the link up, tool CPU per wall second (ms)" "$(pick transfer '^idle:.*, \([0-9.]*\) ms CPU per wall second')"
row "Setkeep window, longest user-interface stall in a large read (ms)" "$(pick stall '^longest user-interface stall: *\([0-9.]*\) ms.*')"
row "Setkeep window, large read against setkeep-cli" "$(pick stall '^window read, median.*(\(.*\))$')"
row "Setkeep window, longest stall with Cancel in mid-read (ms)" "$(pick stall '^cancel in mid-read: longest stall \([0-9.]*\) ms.*')"
row "Setkeep window, Cancel to idle (ms)" "$(pick stall '^cancel in mid-read:.*Cancel to idle \([0-9.]*\) ms.*')"
row "Setkeep window, longest stall in a silent or unconnectable read (ms)" "$(pick stall '^longest stall of the failing reads: \([0-9.]*\) ms')"
row "Tracepull window, longest user-interface stall in a download (ms)" "$(pick tpstall '^longest user-interface stall: *\([0-9.]*\) ms.*')"
row "Tracepull window, Quit during a silent block to closed (ms)" "$(pick tpstall '^Quit to closed window, longest: *\([0-9.]*\) ms.*')"
