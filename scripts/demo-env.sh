# Shared by run-demo.sh and screenshot.sh: builds the console, makes a demo
# protocol folder with a working day in full swing around the current time
# and settings of its own for the demo, apart from the user's. Sourced, not
# run; sets root, build, demo and XDG_CONFIG_HOME. KAVUS_SETUP_GROUPS names
# what setup.sh installs beyond the build (screenshot).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAVUS_DEMO_BUILD:-$root/build/demo}"

# shellcheck disable=SC2086
bash "$root/scripts/setup.sh" ${KAVUS_SETUP_GROUPS:-}
# Configured once; later starts only let the build check what changed, so a
# start with nothing changed rebuilds nothing.
if [ ! -f "$build/build.ninja" ]; then
  echo "configuring $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVUS_WERROR=ON -DKAVUS_BUILD_TESTS=OFF >/dev/null
fi
if [ -t 1 ]; then
  cmake --build "$build" -j "$(nproc)" --target kavus kavus-cli
elif ! cmake --build "$build" -j "$(nproc)" --target kavus kavus-cli >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "the build failed; the whole log is $build/build.log" >&2
  exit 1
fi

demo="$build/demo"
mkdir -p "$demo"
# The last 30 days, today squeezed or stretched around this minute: most at
# work, some finished, one client silent.
if ! "$build/src/kavus-cli" generate --folder "$demo" --users 40 --days 30 --now "$(date +%Y%m%d%H%M%S)" \
     --full-swing >/dev/null; then
  echo "no demo protocols could be made in $demo" >&2
  exit 1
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
