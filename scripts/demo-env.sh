# Shared by run-demo.sh and screenshot.sh: builds the console, makes a demo
# protocol folder for today and settings of its own for the demo, apart from
# the user's. Sourced, not run; sets root, build, demo and XDG_CONFIG_HOME.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAVUS_DEMO_BUILD:-$root/build/demo}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVUS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kavus kavus-cli

demo="$build/demo"
mkdir -p "$demo"
if ! "$build/src/kavus-cli" generate --folder "$demo" --users 40 --days 30 --now "$(date +%Y%m%d%H%M%S)"; then
  if [ -d "$root/tests/data/demo" ]; then
    echo "kavus-cli generate failed; using the fixed demo folder" >&2
    cp -f "$root/tests/data/demo/"*.wlg "$demo/"
  else
    echo "no demo protocols could be made" >&2
    exit 1
  fi
fi

# The console keeps its settings in $XDG_CONFIG_HOME/KAVUS/kavus.conf, section
# Config. Seeded so that the settings dialog does not stand in the way; the
# window size is left to the console.
export XDG_CONFIG_HOME="$build/demo-config"
mkdir -p "$XDG_CONFIG_HOME/KAVUS"
quoted_demo="${demo//\\/\\\\}"
quoted_demo="${quoted_demo//\"/\\\"}"
cat >"$XDG_CONFIG_HOME/KAVUS/kavus.conf" <<CONF
[Config]
ProtoFolder="$quoted_demo"
UpdateTimeout=1
NoStatusTimeout=40
TooLongWorkTimeout=8
CONF
