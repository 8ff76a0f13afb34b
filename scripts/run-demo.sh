#!/usr/bin/env bash
# Builds the console and starts it on a demo protocol folder of 40 users over
# the last 30 days, today in full swing, with settings kept inside the build
# folder.
set -euo pipefail
# The console opens a window: without a desktop session it could only fail,
# so it says so before anything is installed or built.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo.sh: no desktop session (DISPLAY and WAYLAND_DISPLAY are unset): start it from a desktop, or run 'bash scripts/screenshot.sh' for a picture of the console" >&2
  exit 1
fi
source "$(dirname "$0")/demo-env.sh"
exec "$build/src/kavus"
