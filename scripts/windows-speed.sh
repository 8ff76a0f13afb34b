#!/usr/bin/env bash
# Times kavus-cli for Windows under Wine beside kavus-cli for Linux on the
# same protocols, operation by operation, and prints each pair's ratio
# (Windows / Linux). Each operation runs ROUNDS times, the two programs
# alternating, and the best time of each is taken. Wine's own start-up
# (a run of --version) is measured too and taken off both sides' times of
# the operation, so that the ratio is that of the work.
#
#   LINUX_CLI=build/release/src/kavus-cli WINDOWS_CLI=build/win-rel/src/kavus-cli.exe \
#   DATA_DIR=build/bench-mid THREADS=13 bash scripts/windows-speed.sh
#
# DATA_DIR holds folder/ (made by kavus-cli generate) and load-100mb.wlg, as
# scripts/bench.sh makes them; nothing is written there. The growth step
# copies the folder into SCRATCH_DIR (default build/scratch/windows-speed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
linux="${LINUX_CLI:-build/release/src/kavus-cli}"
windows="${WINDOWS_CLI:-build/win-rel/src/kavus-cli.exe}"
data="${DATA_DIR:-build/bench-mid}"
threads="${THREADS:-$(nproc)}"
rounds="${ROUNDS:-3}"
scratch="${SCRATCH_DIR:-build/scratch/windows-speed}"
ops="${OPS:-startup stats1 statsN cons1 consN check panel growth1 growthN}"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export TZ=Europe/Moscow
wine=wine
command -v wine >/dev/null || wine=wine64
for f in "$linux" "$windows" "$data/folder" "$data/load-100mb.wlg"; do
  [ -e "$f" ] || { echo "windows-speed.sh: $f is missing" >&2; exit 2; }
done
win() { printf 'Z:%s' "$(realpath -m "$1" | sed 's|/|\\|g')"; }  # a Linux path as Wine names it
folder_l="$data/folder"
folder_w="$(win "$data/folder")"
out="$scratch/out"
mkdir -p "$out"
"$wine" cmd /c exit >/dev/null 2>&1 || true

seconds() {  # the command's wall time
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
min() { printf '%s\n' "$@" | sort -g | head -1; }

# The args of one operation for each side: $1 linux|windows, $2 op.
cmd_of() {
  local side="$1" op="$2" exe folder file o cache
  if [ "$side" = linux ]; then
    exe=("$linux"); folder="$folder_l"; file="$data/load-100mb.wlg"; o="$out/report.linux.csv"
  else
    exe=("$wine" "$windows"); folder="$folder_w"; file="$(win "$data/load-100mb.wlg")"
    o="$(win "$out/report.windows.csv")"
  fi
  local period=(--from 2024-03-14 --to 2025-03-14 --warn-hours 4)
  case "$op" in
    startup) echo "${exe[*]} --version" ;;
    stats1 | statsN) echo "${exe[*]} stats --folder $folder ${period[*]} --no-cache --out $o" ;;
    cons1 | consN) echo "${exe[*]} consolidated --folder $folder ${period[*]} --no-cache --out $o" ;;
    check) echo "${exe[*]} check --raw $file" ;;
    panel) echo "${exe[*]} panel --folder $folder --now 20250314120000 --raw" ;;
  esac
}
threads_of() { case "$1" in *1) echo 1 ;; *) echo "$threads" ;; esac; }

# The growth step: every protocol cut to 99 % at a line end, a report that
# fills the cache, then the cut bytes put back and the report timed.
cut_folder() {  # folder: cuts each file and keeps the rest beside it in .tail
  python3 - "$1" <<'EOF'
import os, sys
d = sys.argv[1]
for name in os.listdir(d):
    if not name.endswith(".wlg"):
        continue
    p = os.path.join(d, name)
    with open(p, "rb") as f:
        b = f.read()
    at = b.find(b"\n", int(len(b) * 0.99))
    if at < 0:
        continue
    with open(p + ".tail", "wb") as f:
        f.write(b[at + 1:])
    with open(p, "r+b") as f:
        f.truncate(at + 1)
EOF
}
grow_folder() {
  local t
  for t in "$1"/*.wlg.tail; do cat "$t" >>"${t%.tail}"; rm -f "$t"; done
}
growth_run() {  # side, threads: prints the time of the second report
  local side="$1" n="$2" g="$scratch/grow-$1" cache="$scratch/cache-$1" args
  rm -rf "$g" "$cache"
  mkdir -p "$cache"
  cp -r "$data/folder" "$g"
  cut_folder "$g"
  local period="--from 2024-03-14 --to 2025-03-14 --warn-hours 4"
  if [ "$side" = linux ]; then
    args="$linux stats --folder $g $period --out $out/grow.linux.csv"
    KAVUS_CACHE_DIR="$cache" KAVUS_THREADS="$n" $args >/dev/null 2>&1 || true
    grow_folder "$g"
    KAVUS_CACHE_DIR="$cache" KAVUS_THREADS="$n" seconds $args
  else
    args="$wine $windows stats --folder $(win "$g") $period --out $(win "$out/grow.windows.csv")"
    KAVUS_CACHE_DIR="$(win "$cache")" KAVUS_THREADS="$n" $args >/dev/null 2>&1 || true
    grow_folder "$g"
    KAVUS_CACHE_DIR="$(win "$cache")" KAVUS_THREADS="$n" seconds $args
  fi
}

printf '%-8s %8s %10s %10s %8s\n' op threads linux_s windows_s ratio
start_l=0
start_w=0
for op in $ops; do
  tl=()
  tw=()
  n=$(threads_of "$op")
  for _ in $(seq "$rounds"); do
    case "$op" in
      growth*)
        tl+=("$(growth_run linux "$n")")
        tw+=("$(growth_run windows "$n")")
        ;;
      *)
        # shellcheck disable=SC2046
        tl+=("$(KAVUS_THREADS="$n" seconds $(cmd_of linux "$op"))")
        # shellcheck disable=SC2046
        tw+=("$(KAVUS_THREADS="$n" seconds $(cmd_of windows "$op"))")
        ;;
    esac
  done
  bl=$(min "${tl[@]}")
  bw=$(min "${tw[@]}")
  if [ "$op" = startup ]; then
    start_l="$bl"
    start_w="$bw"
    printf '%-8s %8s %10.3f %10.3f %8s\n' "$op" - "$bl" "$bw" -
    continue
  fi
  wl=$(echo "$bl - $start_l" | bc)
  ww=$(echo "$bw - $start_w" | bc)
  printf '%-8s %8s %10.3f %10.3f %8.2f\n' "$op" "$n" "$wl" "$ww" "$(echo "$ww / $wl" | bc -l)"
done
