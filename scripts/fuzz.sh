#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays each one's corpus from the
# repository (fuzz/corpus/<target>/), then fuzzes each for a bounded time:
# FUZZ_SECONDS of one core's work, spread over up to four cores (libFuzzer's
# -fork), so that a machine with more cores is done sooner.
# Fails on the first crash or broken invariant; the input that caused it is
# kept in build/fuzz/artifacts/ (add it to the corpus and write a regression
# test once it is mended). New inputs that widen coverage go to
# build/fuzz/corpus/<target>/, never into the repository by themselves.
#
#   scripts/fuzz.sh                 every target, 60 core-seconds each
#   FUZZ_SECONDS=600 scripts/fuzz.sh fuzz_tail
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
build=build/fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_lines fuzz_protocol fuzz_tail fuzz_recovery fuzz_cache_entry)

clang=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null; then clang="$c"; break; fi
done
if [ -z "$clang" ]; then
  echo "fuzz.sh: clang is needed (scripts/setup.sh installs clang-14)" >&2
  exit 1
fi

CC="${clang/++/}" CXX="$clang" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVUS_WERROR=ON \
  -DKAVUS_BUILD_FUZZERS=ON -DKAVUS_BUILD_UI=OFF -DKAVUS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzzers

mkdir -p "$build/artifacts"
# A zone with daylight saving is set by the targets themselves.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
common=(-max_len=8192 -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$build/artifacts/")
workers=$(nproc)
[ "$workers" -le 4 ] || workers=4
wall=$(( (seconds + workers - 1) / workers ))

for t in "${targets[@]}"; do
  corpus="fuzz/corpus/$t"
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "== $t: replaying $(ls "$corpus" | wc -l) inputs of $corpus"
  "$build/fuzz/$t" "${common[@]}" -runs=0 "$corpus"
  echo "== $t: fuzzing for ${wall} s on ${workers} cores"
  log="$build/$t.log"
  if ! "$build/fuzz/$t" "${common[@]}" -fork="$workers" -max_total_time="$wall" -print_final_stats=1 \
        "$work" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $t failed; the input is in $build/artifacts/" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+: cov:|INFO: fuzzed for" "$log" | tail -n 2 || true
done
echo "fuzz.sh: no target failed"
