#!/usr/bin/env bash
# Runs the README's examples as written, in order, in an empty folder, with
# the kavus-cli of a build folder (default build/release) on PATH.
#   bash scripts/readme-examples.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The first sh block after the "## Examples" heading.
awk '/^## Examples/ { inside = 1; next }
     inside && /^```sh/ { block = 1; next }
     block && /^```/ { exit }
     block { print }' "$root/README.md" >"$work/examples.sh"
[ -s "$work/examples.sh" ] || { echo "readme-examples.sh: no examples found in README.md" >&2; exit 1; }
cd "$work"
# The examples' backups, edit log, settings and report cache stay in the
# scratch folder, not in the account that runs the check.
XDG_DATA_HOME="$work/.data" XDG_CONFIG_HOME="$work/.config" XDG_CACHE_HOME="$work/.cache" KAVUS_CACHE_DIR="$work/.cache/kavus" \
  PATH="$build/src:$PATH" TZ="${TZ:-Europe/Moscow}" bash -euo pipefail -x "$work/examples.sh"
echo "readme-examples.sh: $(grep -c . "$work/examples.sh") example lines ran"
