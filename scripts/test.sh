#!/usr/bin/env bash
# Builds everything and runs all tests: once as shipped, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVUS_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 900

# The parsers, the timeline, the panel's derivation and the report bodies
# under libFuzzer: each target's corpus, then 60 s of fuzzing each.
bash scripts/fuzz.sh

# The core and kavus-cli cross-compiled for Windows; the core tests under Wine.
bash scripts/windows-check.sh
