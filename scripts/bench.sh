#!/usr/bin/env bash
# Builds the benchmarks (Release), generates their data once and runs the
# suite, printing every figure and a summary at the end.
#
#   scripts/bench.sh                 # 2000 users x 365 days, as in docs/performance.md
#   USERS=200 DAYS=90 scripts/bench.sh
#
# Environment: BUILD_DIR (default build/bench), DATA_DIR (default
# build/bench-data), USERS, DAYS, NOW (YYYYMMDDhhmmss, fixed so that runs
# compare), SEED, BENCH_FILTER (a --benchmark_filter regex), JOBS (build jobs),
# WERROR (ON unless told OFF).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="${BUILD_DIR:-build/bench}"
data="${DATA_DIR:-build/bench-data}"
users="${USERS:-2000}"
days="${DAYS:-365}"
now="${NOW:-20250314143000}"
seed="${SEED:-2025}"
filter="${BENCH_FILTER:-.}"
jobs="${JOBS:-$(nproc)}"
export TZ="${TZ:-Europe/Moscow}"

if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed"; then
  bash scripts/setup.sh
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVUS_WERROR="${WERROR:-ON}" -DKAVUS_BUILD_BENCHMARKS=ON -DKAVUS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kavus-cli bench_protocol bench_report bench_read bench_panel bench_timeline bench_rewrite bench_viewer bench_cache
cli="$build/src/kavus-cli"

# The data, made again only when the parameters change.
params="users=$users days=$days now=$now seed=$seed"
mkdir -p "$data"
if [ "$(cat "$data/params.txt" 2>/dev/null)" != "$params" ]; then
  echo "== generating $params into $data"
  rm -rf "$data/folder" "$data/viewer-src"
  start=$(date +%s.%N)
  "$cli" generate --folder "$data/folder" --users "$users" --days "$days" --seed "$seed" --now "$now"
  echo "   generated in $(echo "$(date +%s.%N) - $start" | bc) s"

  # One protocol of about 100 MB: whole user files, one after the other.
  : > "$data/load-100mb.wlg"
  for f in "$data"/folder/*.wlg; do
    cat "$f" >> "$data/load-100mb.wlg"
    [ "$(stat -c %s "$data/load-100mb.wlg")" -ge 100000000 ] && break
  done

  # One user over eleven years, cut to its first 200 000 lines.
  "$cli" generate --folder "$data/viewer-src" --users 1 --days 4000 --seed "$seed" --now "$now" >/dev/null
  head -n 200000 "$data"/viewer-src/*.wlg > "$data/viewer-200k.wlg"
  rm -rf "$data/viewer-src"

  echo "$now" > "$data/now.txt"
  echo "$params" > "$data/params.txt"
fi
export KAVUS_BENCH_DATA="$root/$data"
[ "${data#/}" != "$data" ] && export KAVUS_BENCH_DATA="$data"
# Benchmarks that change protocols work on copies here, not in the data.
if [ -z "${KAVUS_BENCH_SCRATCH:-}" ]; then
  export KAVUS_BENCH_SCRATCH="$root/$build"
  [ "${build#/}" != "$build" ] && export KAVUS_BENCH_SCRATCH="$build"
fi

files=$(find "$data/folder" -name '*.wlg' | wc -l)
bytes=$(du -sb "$data/folder" | cut -f1)
echo "== data: $files protocols, $bytes bytes; load-100mb.wlg $(stat -c %s "$data/load-100mb.wlg") bytes;" \
     "viewer-200k.wlg $(wc -l < "$data/viewer-200k.wlg") lines"

# Reference points of this machine: the whole folder through cat, and a line
# count, both from the page cache.
cat "$data"/folder/*.wlg > /dev/null
t0=$(date +%s.%N); cat "$data"/folder/*.wlg > /dev/null; t1=$(date +%s.%N)
wc -l "$data"/folder/*.wlg > /dev/null; t2=$(date +%s.%N)
echo "== reference: cat of the folder $(echo "$t1 - $t0" | bc) s; wc -l of the files $(echo "$t2 - $t1" | bc) s"

summary=$(mktemp)
for b in bench_protocol bench_viewer bench_panel bench_timeline bench_read bench_report bench_rewrite bench_cache; do
  echo
  echo "== $b"
  "$build/bench/$b" --benchmark_filter="$filter" | tee -a "$summary"
done

echo
echo "================ summary ================"
awk '/^SUMMARY/ {on=1; print; next} on && /^  / {print; next} {on=0}' "$summary"
rm -f "$summary"
