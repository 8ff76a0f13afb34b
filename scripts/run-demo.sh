#!/usr/bin/env bash
# Builds the console and starts it on a demo protocol folder of 40 users over
# the last 30 days, with settings kept inside the build folder.
set -euo pipefail
source "$(dirname "$0")/demo-env.sh"
exec "$build/src/kavus"
