#!/usr/bin/env python3
"""Line coverage of the code that reads outside bytes, as the fuzz corpora
reach it: replays every target's corpora once in a coverage build and sums
the lines per unit with llvm-profdata-14 and llvm-cov-14.

    fuzz/coverage_summary.py COVERAGE_BUILD_DIR CORPUS_DIR...

Each CORPUS_DIR holds one folder per target. Lines that only write an error
or message text are left out of the share: they say what went wrong, they
do not read bytes."""
import json
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The units that take bytes from the network, a file or the user. Where a
# unit also does what reads no outside bytes (files written, threads
# started, the simulator's replies shaped), only the named functions count
# ("-name": all but those).
UNITS = [
    ("link/message_framer.cpp", None), ("link/link_channel.cpp", None), ("link/tcp_bus_device.cpp", None),
    ("link/system_address.cpp", None),
    ("platform/codepage.cpp", None), ("platform/text_conversion.cpp", None),
    ("fieldbus/parameter_record.cpp", None), ("fieldbus/outbound_transfer.cpp", None),
    ("fieldbus/outbound_phases.cpp", None), ("fieldbus/request_queue.cpp", None),
    ("config/report_generator.cpp", ["-currentLocalDateTime", "-ReportGeneratorD", "-5start", "-waitForWorker",
                                     "-5reset", "-LinkWatch19requestWithoutReply"]),
    ("config/report_sensors.cpp", None), ("config/report_outputs.cpp", None), ("config/settings_tree.cpp", None),
    ("setkeep/config_file.cpp", ["-saveConfigFile", "-loadConfigFile", "-writeAll", "-replacePath",
                                 "-configFileMessage", "-configFileErrorCaption", "-makeCrcTable"]),
    ("setkeep/config_compare.cpp", None),
    ("setkeep/config_transfer.cpp", ["-startRead", "-startWrite", "-waitForSystem", "-noteWaitFailed",
                                     "-ConfigTransferD", "-waitForWorker"]),
    ("tracepull/logger_protocol.cpp", None), ("tracepull/logger_client.cpp", None),
    ("tracepull/download_run.cpp", ["-createNumberedFile", "-FileCloser", "-allComplete"]),
    ("tracepull/csv_format.cpp", None), ("tracepull/chart_data.cpp", None),
    ("sim/scenario.cpp", None), ("sim/system_scenario.cpp", None), ("sim/system_faults.cpp", None),
    ("sim/logger_faults.cpp", ["parseLoggerFault", "parseNumber", "startsWith"]),
    ("sim/system_record.cpp", None), ("sim/bus_telegram.cpp", ["parseTelegram", "parseTransfer"]),
    ("sim/logger_protocol.cpp", None),
]
# A line that only sets or shows an error text, or continues a text literal.
MESSAGE_LINE = re.compile(r'\berror\s*\+?=|^\s*(\+\s*)?(u8?)?"|\btell\(|\bfail\((?!stack)')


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
    functions = subprocess.run(["llvm-cov-14", "export", "-format=text", "-skip-expansions", "-instr-profile",
                                str(merged), *objects], check=True, capture_output=True, text=True).stdout
    return lcov, json.loads(functions)


def function_spans(export):
    """{source path: [(mangled name, first line, last line)]}"""
    spans = {}
    for data in export["data"]:
        for f in data["functions"]:
            lines = [r[0] for r in f["regions"] if r[5] == 0] + [r[2] for r in f["regions"] if r[5] == 0]
            if lines:
                path = os.path.realpath(f["filenames"][0])
                spans.setdefault(path, []).append((f["name"], min(lines), max(lines)))
    return spans


def in_scope(line, spans, names):
    """Whether a line counts: within a named function, or (with "-name")
    outside every function so named."""
    if names is None:
        return True
    keep = [n for n in names if not n.startswith("-")]
    drop = [n[1:] for n in names if n.startswith("-")]
    within = lambda wanted: any(first <= line <= last and any(w in name for w in wanted)
                                for name, first, last in spans)
    if keep:
        return within(keep)
    return not within(drop)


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
    lcov, export = replay(Path(build).resolve(), corpora)
    hits = line_hits(lcov)
    spans = function_spans(export)
    total_lines = total_hit = 0
    print(f"{'unit':34} {'lines':>6} {'reached':>8} {'share':>7}")
    for unit, names in UNITS:
        path = os.path.realpath(ROOT / unit)
        source = (ROOT / unit).read_text(errors="replace").splitlines()
        counted = {n: c for n, c in hits.get(path, {}).items()
                   if n <= len(source) and not MESSAGE_LINE.search(source[n - 1])
                   and in_scope(n, spans.get(path, []), names)}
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
