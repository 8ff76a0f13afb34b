#!/usr/bin/env bash
# The pictures of the user guide's page on the day timeline and the charts
# (docs/help/images): the windows rendered from a generated folder at mid-day,
# and the timeline's SVG as headless Chromium shows it.
#   bash scripts/pictures-screenshots.sh [build folder, default build/dev]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/dev}"
images="$root/docs/help/images"
export TZ="${TZ:-Europe/Moscow}"
cli="$build/src/kavus-cli"
cmake --build "$build" -j 4 --target kavus-cli test_ui_pictures >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
day="$(date +%Y-%m-%d)"
now="$(date +%Y%m%d)123000"
first="$(date -d "$day -13 days" +%Y-%m-%d)"
"$cli" generate -f "$work/folder" --users 30 --days 14 --seed 16 --now "$now" --full-swing >/dev/null
"$cli" stats -f "$work/folder" --from "$first" --to "$day" -o "$work/stats.csv" 2>/dev/null
"$cli" consolidated -f "$work/folder" --from "$first" --to "$day" --fields project -o "$work/cons.csv" 2>/dev/null
mkdir -p "$images"
KAVUS_SCREENSHOTS="$images" KAVUS_SCREENSHOT_FOLDER="$work/folder/" KAVUS_SCREENSHOT_NOW="$now" \
  KAVUS_SCREENSHOT_STATS="$work/stats.csv" KAVUS_SCREENSHOT_CONSOLIDATED="$work/cons.csv" \
  QT_QPA_PLATFORM=offscreen "$build/tests/ui_pictures/test_ui_pictures" --gtest_filter='Screenshots.*' >/dev/null

"$cli" timeline -f "$work/folder" --date "$day" --now "$now" --width 1100 -o "$work/timeline.svg"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --screenshot="$images/timeline-svg.png" \
  --window-size=1100,760 "file://$work/timeline.svg" >/dev/null 2>&1
ls -l "$images"
