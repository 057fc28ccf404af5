# Shared by the screenshot scripts: a virtual display, orbsim on free ports,
# and pictures of windows found by their title. Source it; call finish at the end.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN="$ROOT/build/bin"

need_tools() {
  local missing=()
  for p in xvfb xdotool imagemagick x11-utils openbox; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

PIDS=()
finish() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap finish EXIT

# start_display [WIDTHxHEIGHT]: a fresh Xvfb as $DISPLAY.
start_display() {
  need_tools
  local size=${1:-1280x800}
  local n=$((90 + RANDOM % 100))
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  PIDS+=($!)
  export DISPLAY=":$n" QT_QPA_PLATFORM=xcb
  local up=""
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && { up=1; break; }; sleep 0.1; done
  [ -n "$up" ] || { echo "Xvfb did not start" >&2; exit 1; }
  # A window manager, so that the pictures show title bars as people see them.
  openbox >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 0.5
}

# start_orbsim [orbsim args...]: sets LINK_PORT and LOGGER_PORT.
start_orbsim() {
  local ready
  ready=$(mktemp)
  "$BIN/orbsim" --link-port 0 --logger-port 0 "$@" >"$ready" &
  PIDS+=($!)
  for _ in $(seq 100); do grep -q '^orbsim ready' "$ready" && break; sleep 0.1; done
  local line
  line=$(grep '^orbsim ready' "$ready") || { echo "orbsim did not start" >&2; exit 1; }
  LINK_PORT=$(sed -n 's/.*link-port=\([0-9]*\).*/\1/p' <<<"$line")
  LOGGER_PORT=$(sed -n 's/.*logger-port=\([0-9]*\).*/\1/p' <<<"$line")
  rm -f "$ready"
}

# wait_window TITLE [SECONDS]: prints the id of the visible window whose title matches.
wait_window() {
  local title=$1 limit=${2:-10} id=""
  for _ in $(seq $((limit * 10))); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | tail -n 1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window titled '$title'" >&2; return 1; }
  echo "$id"
}

# shot FILE.png TITLE: a picture of the window with that title (or the whole screen for "-").
shot() {
  local file=$1 title=$2
  sleep 0.4 # let the window finish painting
  if [ "$title" = "-" ]; then
    import -window root "$file"
  else
    import -frame -window "$(wait_window "$title")" "$file"
  fi
  echo "$file"
}
