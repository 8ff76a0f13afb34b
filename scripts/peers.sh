#!/usr/bin/env bash
# The per-user, per-type sums of one generated folder four ways: our
# time-usage statistics report (kavus-cli stats), pandas, DuckDB (the npm
# package @duckdb/node-api, installed into build/peers/, with a small node
# script: scripts/peers_duckdb.mjs), and Timewarrior (one database per user,
# the activities imported as tagged intervals, then a summary over the
# period), with the time each took.
#
#   scripts/peers.sh                  # 200 users x 365 days
#   USERS=50 DAYS=90 scripts/peers.sh
#
# Environment: BUILD_DIR (default build/bench), DATA_DIR (default
# build/peers-data), USERS, DAYS, NOW, SEED, TIMEW_USERS (how many users go
# through Timewarrior; default all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="${BUILD_DIR:-build/bench}"
data="${DATA_DIR:-build/peers-data}"
users="${USERS:-200}"
days="${DAYS:-365}"
now="${NOW:-20250314143000}"
seed="${SEED:-2025}"
export TZ="${TZ:-Europe/Moscow}"

need=()
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pandas' 2>/dev/null || need+=(python3-pandas)
command -v timew >/dev/null || need+=(timewarrior)
command -v bc >/dev/null || need+=(bc)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${need[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# DuckDB's node binding, its prebuilt library an npm package of its own (the
# older package "duckdb" builds from source, which fails here).
peers="build/peers"
mkdir -p "$peers"
if [ ! -d "$peers/node_modules/@duckdb/node-api" ]; then
  [ -f "$peers/package.json" ] || echo '{"name": "kavus-peers", "private": true}' > "$peers/package.json"
  (cd "$peers" && npm install --no-audit --no-fund --silent @duckdb/node-api)
fi
# Node finds the package from the script's own folder.
cp scripts/peers_duckdb.mjs "$peers/"

if [ ! -x "$build/src/kavus-cli" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVUS_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kavus-cli >/dev/null
cli="$build/src/kavus-cli"

rm -rf "$data"
mkdir -p "$data"
"$cli" generate --folder "$data/folder" --users "$users" --days "$days" --seed "$seed" --now "$now"
echo "folder: $(du -sb "$data/folder" | cut -f1) bytes"
cat "$data"/folder/*.wlg > /dev/null

# The period: every generated day.
last="${now:0:4}-${now:4:2}-${now:6:2}"
first="$(date -d "$last - $((days - 1)) days" +%Y-%m-%d)"
seconds() { echo "$2 - $1" | bc; }

t0=$(date +%s.%N)
"$cli" stats --no-cache --folder "$data/folder" --from "$first" --to "$last" --out "$data/stats.csv" > /dev/null 2> "$data/stats.err"
t1=$(date +%s.%N)
# The totals line: the five type cells, the total and the useful time, h:m each.
ours=$(tail -c 300 "$data/stats.csv" | iconv -f cp1251 -t utf-8 | tail -n 1 |
       awk -F';' '{ for (i = 2; i <= 8; i++) { n = split($i, p, ":"); m[i] = n == 2 ? p[1] * 60 + p[2] : p[1] }
                    printf "types %d/%d/%d/%d/%d min, total %d min, useful %d min", m[2], m[3], m[4], m[5], m[6], m[7], m[8] }')
echo "kavus-cli stats: $(seconds "$t0" "$t1") s on all cores, $ours"
t0=$(date +%s.%N)
KAVUS_THREADS=1 "$cli" stats --no-cache --folder "$data/folder" --from "$first" --to "$last" --out "$data/stats1.csv" > /dev/null 2>&1
t1=$(date +%s.%N)
echo "kavus-cli stats: $(seconds "$t0" "$t1") s on one thread"

t2=$(date +%s.%N)
/usr/bin/python3 scripts/peers_pandas.py "$data/folder" --timew "$data/timew"
t3=$(date +%s.%N)
echo "   (pandas script with writing the Timewarrior databases: $(seconds "$t2" "$t3") s)"

node "$peers/peers_duckdb.mjs" "$data/folder" "$data"

# Timewarrior keeps one person's time and refuses overlapping intervals, so
# every user has a database of their own; one summary per project type.
timew_users="${TIMEW_USERS:-$users}"
end="$(date -d "$last + 1 day" +%Y-%m-%d)"
to_seconds() { awk -F: '{ print $1 * 3600 + $2 * 60 + $3 }'; }
declare -a sums=(0 0 0 0 0)
types=(Undefined WorkingTime PersonalTime InternalProject ExternalProject)
n=0
t4=$(date +%s.%N)
for db in "$data"/timew/*/; do
  [ "$n" -ge "$timew_users" ] && break
  for k in 0 1 2 3 4; do
    # The last line of a summary is its grand total, h:mm:ss.
    total=$(TIMEWARRIORDB="$db" timew summary "$first" - "$end" "${types[$k]}" 2>/dev/null |
            awk 'NF == 1 && /:/ { t = $1 } END { print t }')
    [ -n "$total" ] && sums[$k]=$((sums[$k] + $(echo "$total" | to_seconds)))
  done
  n=$((n + 1))
done
t5=$(date +%s.%N)
echo "timewarrior summaries ($n users x 5 types): $(seconds "$t4" "$t5") s," \
     "types $((sums[0] / 60))/$((sums[1] / 60))/$((sums[2] / 60))/$((sums[3] / 60))/$((sums[4] / 60)) min" \
     "(unrounded, so a few minutes off the rounded cells)"
