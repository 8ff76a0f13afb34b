#!/usr/bin/env bash
# The test command (.ci/run runs exactly this): builds everything and runs
# every check, one line per step, and ends with the line "N passed, N failed".
#   bash scripts/test.sh          every step below
#   bash scripts/test.sh --quick  the release build, its tests and the README's examples
# Each step's whole output is kept in build/test-logs/<step>.log; a failed
# step shows its last lines. On a terminal the step's latest output line is
# shown while it runs; elsewhere (CI) only the step lines are printed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
jobs="$(nproc)"
logs="$root/build/test-logs"
mkdir -p "$logs"
results=()
failures=0

# step NAME COMMAND...: runs the command with its output in the step's log.
step() {
  local name="$1"
  shift
  local log="$logs/${name// /-}.log" start status
  start=$(date +%s)
  printf '== %s\n' "$name"
  if [ -t 1 ]; then
    local width
    width=$(( $(tput cols 2>/dev/null || echo 100) - 4 ))
    "$@" 2>&1 | tee "$log" | while IFS= read -r line; do printf '\r\033[K   %s' "${line:0:$width}"; done
    status=${PIPESTATUS[0]}
    printf '\r\033[K'
  else
    "$@" >"$log" 2>&1
    status=$?
  fi
  local took=$(( $(date +%s) - start ))
  if [ "$status" -eq 0 ]; then
    results+=("passed  $name (${took} s)")
  else
    failures=$((failures + 1))
    results+=("FAILED  $name (${took} s, log: ${log#"$root"/})")
    tail -n 40 "$log" | sed 's/^/   | /'
  fi
  return "$status"
}

step "set-up" bash scripts/setup.sh test
# The layout of every C++ file, so that a diff shows only what changed.
step "format" bash scripts/format.sh --check

build_and_test() {  # folder, ctest timeout, cmake options...
  local dir="$1" timeout="$2"
  shift 2
  cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs" &&
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout "$timeout"
}

clang_release_tests() {
  CC=clang-14 CXX=clang++-14 build_and_test build/clang-release 600 -DCMAKE_BUILD_TYPE=Release -DKAVUS_WERROR=ON -DKAVUS_BUILD_BENCHMARKS=ON
}

tsan_tests() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVUS_SANITIZE_THREAD=ON -DKAVUS_WERROR=ON \
    -DKAVUS_BUILD_UI=OFF && cmake --build build/tsan -j "$jobs" --target kavus-cli test_panel test_reports test_platform test_protocol &&
    TZ=Europe/Moscow build/tsan/tests/panel/test_panel && TZ=Europe/Moscow build/tsan/tests/reports/test_reports &&
    TZ=Europe/Moscow build/tsan/tests/platform/test_platform && TZ=Europe/Moscow build/tsan/tests/protocol/test_protocol
}

step "release tests" build_and_test build/release 600 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVUS_WERROR=ON
release_ok=$?
if [ "$release_ok" -eq 0 ]; then
  step "README examples" bash scripts/readme-examples.sh build/release
fi
if [ "$quick" -eq 0 ]; then
  step "sanitizer tests" build_and_test build/sanitize 900 -DCMAKE_BUILD_TYPE=Debug -DKAVUS_SANITIZE=ON -DKAVUS_WERROR=ON
  # The threaded parts (the panel's refresh on all cores, the reports'
  # gathering and their cache, the thread pools, the records' shared names
  # copied on several threads) under ThreadSanitizer: their suites.
  step "thread sanitizer tests" tsan_tests
  # The second compiler, optimised as a user's Release build is, so that
  # its warnings stay errors too and its optimiser cannot change a result;
  # the benchmarks are built there too (not run), so that they keep building.
  step "clang release tests" clang_release_tests
  # The parsers, the timeline, the panel's derivation and the report bodies
  # under libFuzzer: each target's corpus, then 60 s of fuzzing each.
  step "fuzzing" bash scripts/fuzz.sh
  # The core and kavus-cli cross-compiled for Windows; the core tests under
  # Wine; kavus-cli's outputs against those of the release build.
  step "Windows" bash scripts/windows-check.sh
  # The console built for Windows: its Qt window suites under Wine, then
  # installed by its installer, run on a Cyrillic folder in the Russian code
  # page, a report made through its windows against kavus-cli's, uninstalled.
  step "Windows console" bash scripts/windows-console-check.sh
  # The Debian package of the release build installed, run and removed.
  if [ "$release_ok" -eq 0 ]; then
    step "package" bash scripts/package-check.sh build/release
  else
    failures=$((failures + 1))
    results+=("FAILED  package (no release build)")
  fi
fi

echo
printf '%s\n' "${results[@]}"
echo "$(( ${#results[@]} - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
