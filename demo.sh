#!/usr/bin/env bash
# Starts orbsim (the simulated measuring system) on loopback and runs the
# tools against it: Tracepull lists and downloads the logged values into
# ./DataTransfer/, Setkeep reads the configuration, prints its report, saves
# it to ./DataTransfer/ConfigData.cfg and writes that file back. With a display,
# the Tracepull dialog opens on the simulator as well.
set -euo pipefail
cd "$(dirname "$0")"
BIN=build/bin
OUT=DataTransfer
mkdir -p "$OUT"

# Keep the tools' address history out of the user's real profile.
export XDG_CONFIG_HOME="$PWD/build/demo-profile"

ready_file=$(mktemp)
"$BIN/orbsim" --link-port 0 --logger-port 0 >"$ready_file" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true; wait $SIM 2>/dev/null || true; rm -f "$ready_file"' EXIT
for _ in $(seq 100); do
  grep -q '^orbsim ready' "$ready_file" && break
  sleep 0.1
done
line=$(grep '^orbsim ready' "$ready_file") || { echo "orbsim did not start" >&2; exit 1; }
LINK_PORT=$(sed -n 's/.*link-port=\([0-9]*\).*/\1/p' <<<"$line")
LOGGER_PORT=$(sed -n 's/.*logger-port=\([0-9]*\).*/\1/p' <<<"$line")
echo "== orbsim is listening on 127.0.0.1, link port $LINK_PORT, logger port $LOGGER_PORT"

echo
echo "== Tracepull: sensors with logged values"
"$BIN/tracepull-cli" list --host 127.0.0.1 --port "$LOGGER_PORT"
echo
echo "== Tracepull: downloading every listed sensor into $OUT/"
"$BIN/tracepull-cli" download --host 127.0.0.1 --port "$LOGGER_PORT" --dir "$OUT"

if [ -n "${DISPLAY:-}" ]; then
  echo
  echo "== Tracepull: the download dialog on the simulator (Quit it to go on)"
  # A connection with the address as typed puts it first in the demo profile's history.
  "$BIN/tracepull-cli" list --host "127.0.0.1:$LOGGER_PORT" >/dev/null
  "$BIN/tracepull" || echo "tracepull ended with status $?"
fi

echo
echo "== Setkeep: reading the configuration"
"$BIN/setkeep-cli" read --host 127.0.0.1 --port "$LINK_PORT" --out "$OUT/ConfigData.cfg"
echo
echo "== Setkeep: writing $OUT/ConfigData.cfg back to the system"
"$BIN/setkeep-cli" write --host 127.0.0.1 --port "$LINK_PORT" "$OUT/ConfigData.cfg" && echo "written"

# With a display, the desktop program too: orbsim's address heads the address
# history of a demo profile, so "Read" only needs OK.
if [ -n "${DISPLAY:-}" ]; then
  profile_dir="$XDG_CONFIG_HOME/Local AppWizard-Generated Applications"
  mkdir -p "$profile_dir"
  printf '[IPAddress]\nIP0=127.0.0.1:%s\n' "$LINK_PORT" >"$profile_dir/Setkeep.conf"
  echo
  echo "== Setkeep: the desktop program (Options > Read, then OK); close it to end the demo"
  "$BIN/setkeep"
fi
