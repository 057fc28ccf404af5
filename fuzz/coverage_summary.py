#!/usr/bin/env python3
"""Line coverage of the code that reads outside bytes, as the fuzz corpora
reach it: replays every target's corpora once in a coverage build and sums
the lines per unit with llvm-profdata-14 and llvm-cov-14.

    fuzz/coverage_summary.py COVERAGE_BUILD_DIR CORPUS_DIR...

Each CORPUS_DIR holds one folder per target. Lines that only write an error
or message text are left out of the share: they say what went wrong, they
do not read bytes."""
import glob
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The units that take bytes from the network, a file or the user.
UNITS = [
    "link/message_framer.cpp", "link/link_channel.cpp", "link/tcp_bus_device.cpp", "link/system_address.cpp",
    "platform/codepage.cpp", "platform/text_conversion.cpp",
    "fieldbus/parameter_record.cpp", "fieldbus/requesting_side.cpp",
    "config/report_generator.cpp", "config/report_sensors.cpp", "config/report_outputs.cpp",
    "config/settings_tree.cpp",
    "setkeep/config_file.cpp", "setkeep/config_transfer.cpp",
    "tracepull/logger_protocol.cpp", "tracepull/logger_client.cpp", "tracepull/download_run.cpp",
    "tracepull/csv_format.cpp",
    "sim/scenario.cpp", "sim/system_scenario.cpp", "sim/system_faults.cpp", "sim/logger_faults.cpp",
]
# A line that only sets or shows an error text, or continues a text literal.
MESSAGE_LINE = re.compile(r'\berror\s*\+?=|^\s*(\+\s*)?(u8?)?"|\btell\(|\bfail\(\s*error|return\s+fail\(')


def replay(build, corpora):
    profiles = build / "coverage-profiles"
    for f in profiles.glob("*.profraw"):
        f.unlink()
    profiles.mkdir(exist_ok=True)
    targets = sorted(p.name for p in (build / "bin").glob("*_fuzz"))
    for t in targets:
        dirs = [str((Path(c) / t).resolve()) for c in corpora if (Path(c) / t).is_dir() and any((Path(c) / t).iterdir())]
        if not dirs:
            continue
        env = dict(os.environ, LLVM_PROFILE_FILE=str(profiles / f"{t}-%p.profraw"))
        subprocess.run([str(build / "bin" / t), "-runs=0", "-rss_limit_mb=2048", "-timeout=20", *dirs], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=build)
    merged = build / "coverage.profdata"
    raws = [str(p) for p in profiles.glob("*.profraw")]
    subprocess.run(["llvm-profdata-14", "merge", "-sparse", "-o", str(merged), *raws], check=True)
    objects = []
    for t in targets:
        objects += ["-object", str(build / "bin" / t)] if objects else [str(build / "bin" / t)]
    lcov = subprocess.run(["llvm-cov-14", "export", "-format=lcov", "-instr-profile", str(merged), *objects],
                          check=True, capture_output=True, text=True).stdout
    return lcov


def line_hits(lcov):
    """{source path: {line: hits}}"""
    hits, current = {}, None
    for line in lcov.splitlines():
        if line.startswith("SF:"):
            current = hits.setdefault(os.path.realpath(line[3:]), {})
        elif line.startswith("DA:") and current is not None:
            n, count = line[3:].split(",")[:2]
            current[int(n)] = max(current.get(int(n), 0), int(count))
    return hits


def main(build, corpora):
    hits = line_hits(replay(Path(build).resolve(), corpora))
    total_lines = total_hit = 0
    print(f"{'unit':34} {'lines':>6} {'reached':>8} {'share':>7}")
    for unit in UNITS:
        path = os.path.realpath(ROOT / unit)
        source = (ROOT / unit).read_text(errors="replace").splitlines()
        counted = {n: c for n, c in hits.get(path, {}).items()
                   if n <= len(source) and not MESSAGE_LINE.search(source[n - 1])}
        reached = sum(1 for c in counted.values() if c > 0)
        total_lines += len(counted)
        total_hit += reached
        share = 100.0 * reached / len(counted) if counted else 0.0
        print(f"{unit:34} {len(counted):6} {reached:8} {share:6.1f}%")
    share = 100.0 * total_hit / total_lines if total_lines else 0.0
    print(f"{'all units':34} {total_lines:6} {total_hit:8} {share:6.1f}%")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
