#!/usr/bin/env bash
# Starts the real console on a generated folder of 12 users with a settings
# store of its own, lets it close its panel once the panel is up, and checks
# that it read the folder, ended normally and saved its settings on the way
# out.
#   smoke-start.sh KAVUS KAVUS_CLI
set -euo pipefail
kavus="$1"
cli="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$cli" generate --folder "$work/protocols" --users 12 --days 3 --now "$(date +%Y%m%d%H%M%S)" >/dev/null

export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/KAVUS"
cat >"$XDG_CONFIG_HOME/KAVUS/kavus.conf" <<CONF
[Config]
ProtoFolder=$work/protocols
UpdateTimeout=1
NoStatusTimeout=40
TooLongWorkTimeout=8
CONF

status=0
KAVUS_CLOSE_WHEN_SHOWN=1 "$kavus" >"$work/out" 2>&1 || status=$?
cat "$work/out"
if [ "$status" -ne 0 ]; then
  echo "kavus ended with $status" >&2
  exit 1
fi
if ! grep -qx "kavus: panel shown with 12 users" "$work/out"; then
  echo "the panel did not show the 12 users" >&2
  exit 1
fi
# The window size is saved only at the end of a run that showed the panel.
if ! grep -q "^DlgWidth=" "$XDG_CONFIG_HOME/KAVUS/kavus.conf"; then
  echo "the settings were not saved on the way out" >&2
  exit 1
fi
echo "smoke start passed"
