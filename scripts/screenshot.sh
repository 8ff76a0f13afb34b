#!/usr/bin/env bash
# Starts the demo console on a virtual screen and writes what it shows to a
# PNG file (default build/demo/screenshot.png), for a look without a desktop.
#   bash scripts/screenshot.sh [out.png] [seconds to wait]
set -euo pipefail
KAVUS_SETUP_GROUPS=screenshot
source "$(dirname "$0")/demo-env.sh"
out="${1:-$build/screenshot.png}"
wait_seconds="${2:-3}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" & pid=$!
  sleep "$3"
  import -window root "$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' screenshot "$build/src/kavus" "$out" "$wait_seconds"
echo "$out"
