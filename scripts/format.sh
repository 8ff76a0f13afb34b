#!/usr/bin/env bash
# The C++ sources as .clang-format lays them out.
#   bash scripts/format.sh          reformats every tracked .cpp and .h in place
#   bash scripts/format.sh --check  changes nothing; lists the files that differ and fails if any does
set -euo pipefail
cd "$(dirname "$0")/.."
# One clang-format version for everybody: another version lays some lines out differently.
format=clang-format-14
command -v "$format" >/dev/null || { echo "format.sh: $format is missing (bash scripts/setup.sh test installs it)" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
case "${1:-}" in
  --check)
    bad=$("$format" --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
    if [ -n "$bad" ]; then
      echo "these files differ from .clang-format (bash scripts/format.sh mends them):"
      echo "$bad"
      exit 1
    fi
    echo "${#files[@]} files match .clang-format"
    ;;
  "") "$format" -i "${files[@]}" ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
