#!/usr/bin/env bash
# The console on Windows, under Wine on a virtual screen (Xvfb), with Wine in
# a Russian ANSI code page (the locale ru_RU.CP1251):
#   1. the console's Qt test suites (panel, reports, viewer) built for
#      Windows and run;
#   2. the installer (scripts/windows-installer.sh) run in a fresh Wine
#      prefix, its pages answered from the keyboard: files in Program Files,
#      the Start-menu shortcut, the entry in Add/Remove Programs, the console
#      started from its last page;
#   3. the installed kavus.exe started with its settings in the Wine registry
#      and a protocol folder with a Cyrillic name, made by kavus-cli generate
#      with Cyrillic user names; screenshots of the panel, the settings, a
#      report dialog and the viewer under build/windows-console/screenshots;
#   4. the statistics report made through the console's window, byte for byte
#      the report of the Linux kavus-cli for the same choices (all but the
#      line with the time it was made);
#   5. the uninstaller run silently: the program's files, shortcut, entry
#      and report cache gone, the user's settings still there.
# Any failure, of the installer or uninstaller too, ends the check non-zero.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ -z "${KAVUS_IN_XVFB:-}" ]; then
  exec env KAVUS_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

fail() { echo "windows-console-check.sh: $*" >&2; exit 1; }
# A command that fails outside a test of its own still ends the check with
# one line that names it.
trap 'echo "windows-console-check.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
out="$root/build/windows-console"
shots="$out/screenshots"
toolchain="$root/cmake/mingw-w64.cmake"
jobs="${KAVUS_JOBS:-4}"
for tool in xdotool xwininfo import wine; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh (xdotool, x11-utils, imagemagick, wine)"
done

setup="$(bash scripts/windows-installer.sh | tail -1)"
prefix="$(bash scripts/windows-deps.sh 2>/dev/null | tail -1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")"
# The Linux kavus-cli that the console's report must agree with: the release
# build's when there is one.
cli="$root/build/release/src/kavus-cli"
if [ ! -x "$cli" ]; then
  echo "== Linux kavus-cli, the reference"
  native="$out/linux"
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVUS_BUILD_UI=OFF -DKAVUS_BUILD_TESTS=OFF >/dev/null
  cmake --build "$native" -j "$jobs" --target kavus-cli >/dev/null
  cli="$native/src/kavus-cli"
fi

# Wine takes its ANSI code page from the locale: Russian gives Windows-1251.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.cp1251'; then
  echo "== generating the locale ru_RU.CP1251"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo localedef -i ru_RU -f CP1251 ru_RU.CP1251 || fail "the locale ru_RU.CP1251 could not be made: install locales"
fi
export TZ=Europe/Moscow
export WINEPREFIX="$out/wine-prefix"
# Wine links the profile's Documents folder to the home folder: one of the
# check's own, so that the report saved there stays inside the build folder.
export HOME="$out/wine-home"
# No Wine process of this prefix outlives the check, whatever ends it.
trap 'wineserver -k 2>/dev/null || true' EXIT
export WINEDEBUG=-all
# No Mono or Gecko installer, and no menu entries of the installed program
# on the Linux desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_program=wine
command -v wine >/dev/null || wine_program=wine64
# Wine, and only Wine, in the Russian locale. Its command line is then read
# in Windows-1251, so Cyrillic arguments are passed in it (cp1251 below).
wine_t() { local limit="$1"; shift; LC_ALL=ru_RU.CP1251 timeout "$limit" "$wine_program" "$@"; }
cp1251() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251; }
rm -rf "$WINEPREFIX" "$shots" "$HOME"
mkdir -p "$HOME"
mkdir -p "$shots"
echo "== Wine: $($wine_program --version 2>/dev/null || echo unknown), fresh prefix $WINEPREFIX, locale ru_RU.CP1251"
wine_t 300 wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
acp="$(wine_t 60 reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' |
  awk '$1 == "ACP" {print $3}')"
[ "$acp" = 1251 ] || fail "Wine's ANSI code page is '$acp', not 1251"
drive_c="$WINEPREFIX/drive_c"
# A program that crashes ends with its backtrace in its log, instead of
# waiting for somebody to close Wine's crash dialog until the time limit.
wine_t 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
# Reads the Windows clipboard (what a Ctrl+C in a window copied).
clipboard_text="$out/windows-clipboard-text.exe"
x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra -Werror -o "$clipboard_text" scripts/windows-clipboard-text.c ||
  fail "the clipboard reader does not build"

failed=0
step_failed() { echo "   FAILED: $*"; failed=1; }

# --- 1. The Qt test suites ---------------------------------------------------
# GoogleTest as windows-check.sh builds it: a static library, which takes
# the runtime of the program it is linked into.
gtest="$root/build/windows-gtest/install"
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for mingw-w64"
  cmake -S /usr/src/googletest -B "$root/build/windows-gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$root/build/windows-gtest" -j "$jobs" >/dev/null
  cmake --install "$root/build/windows-gtest" >/dev/null
fi
echo "== Windows build of the console's Qt test suites"
suites=(ui_panel ui_reports ui_viewer)
# In the build the installer was made from: the programs' objects are shared,
# only the suites are compiled on top.
tests_build="$out/build"
cmake -S . -B "$tests_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DKAVUS_MINGW_SHARED_RUNTIME=ON -DKAVUS_BUILD_TESTS=ON -DKAVUS_WERROR=ON -DCMAKE_PREFIX_PATH="$prefix;$gtest" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
cmake --build "$tests_build" -j "$jobs" --target "${suites[@]/#/test_}" >"$tests_build.build.log" 2>&1 ||
  { tail -30 "$tests_build.build.log"; fail "the Windows build of the Qt test suites failed (see $tests_build.build.log)"; }
# The suites run beside the DLLs, plugins and translation of the deploy
# folder, on Qt's offscreen platform (as on Linux): no window of theirs may
# wait for a person.
run_dir="$tests_build/run"
rm -rf "$run_dir"
cp -r "$out/deploy" "$run_dir"
cp "$prefix/bin/Qt6Test.dll" "$run_dir/"
cp "$prefix/plugins/platforms/qoffscreen.dll" "$run_dir/platforms/"
for s in "${suites[@]}"; do cp "$tests_build/tests/$s/test_$s.exe" "$run_dir/"; done
# Left out on Windows, with the reason:
#   - tests that start kavus-cli through a POSIX shell command line (step 4
#     compares the console's report with kavus-cli's instead);
#   - tests that expect POSIX paths (/srv/... is no absolute path there);
#   - tests of the window's size in pixels: Qt's offscreen platform on
#     Windows has no fonts, every letter is a box as wide as it is high, so
#     the dialog units are twice Windows' own (the installed console's
#     screenshots below show the real ones);
#   - the caption's clock in summer switches the zone inside the process,
#     which the Windows C runtime cannot: it runs in a process started in
#     Europe/Berlin instead.
left_out="ConsoleReportRun.*WritesWhatTheCommandLineWrites:ConsoleReportRun.PanelCommandRunsTheRealWindows"
left_out+=":EditHistoryDlg.ListsTheEditsAndRestoresTheChosenBackup"
left_out+=":PanelTest.WindowSizeFromTheSettingsStaysOnTheScreen:PanelTest.LayoutFollowsTheWindowSize"
left_out+=":PanelTest.SettingsCommandResizesAtOnceWhenTheSizeChanged"
left_out+=":PanelTest.SettingsThatCannotBeSavedAreToldOnceAndStillApply"
in_berlin="PanelTest.CaptionClockIsLocalTimeAlsoInSummer"
# KAVUS_WINDOWS_SKIP_QT_SUITES=1 leaves the suites out (for a quick look at
# the installed console alone).
[ "${KAVUS_WINDOWS_SKIP_QT_SUITES:-0}" = 1 ] && suites=()
run_suite() {  # log, zone, program, filter
  local log="$1" zone="$2" exe="$3" filter="$4" status=0
  echo "== $exe in $zone"
  (cd "$run_dir" && TZ="$zone" QT_QPA_PLATFORM=offscreen wine_t 600 "$exe" --gtest_brief=1 \
     --gtest_filter="$filter" >"$log" 2>&1) || status=$?
  tr -d '\r' <"$log" | grep -a -v -e "^$" -e "^wine: " | tail -n 15 || true
  if [ "$status" -eq 124 ]; then
    step_failed "$exe did not end within 600 s (see $log)"
  elif ! grep -q "^\[  PASSED  \]" "$log" || grep -q "FAILED" "$log"; then
    step_failed "$exe (see $log)"
  fi
}
for s in "${suites[@]}"; do
  run_suite "$tests_build/$s.log" Europe/Moscow "test_$s.exe" "-$left_out:$in_berlin"
done
[ "${#suites[@]}" -gt 0 ] && run_suite "$tests_build/ui_panel-berlin.log" Europe/Berlin test_ui_panel.exe "$in_berlin"

shot() {  # name
  sleep 1
  import -window root "$shots/$1.png"
  echo "   screenshot $shots/$1.png"
}
# The windows on the screen, as "id<TAB>title". There is no window manager
# on the virtual screen; xwininfo reads the titles as Wine sets them (UTF-8),
# which xdotool's search cannot match outside a UTF-8 locale.
shown_windows() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "\(.*\)": (.*/\1\t\2/p' |
    while IFS=$'\t' read -r id name; do
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && printf '%s\t%s\n' "$id" "$name"
    done
}
window_of() {  # title (an awk pattern), seconds -> window id, or nothing
  local id=""
  for _ in $(seq $((${2:-30} * 2))); do
    id="$(shown_windows | awk -F'\t' -v p="$1" '$2 ~ p {print $1; exit}')"
    [ -n "$id" ] && break
    sleep 0.5
  done
  echo "$id"
}
# Every window is driven from the keyboard alone, so that nothing depends on
# where a control lies with this font or screen size. The X input focus
# gives a window the keyboard (no window manager is needed). No click: a
# press on the panel's surface starts moving the window, and Wine's move
# loop then takes the keys.
focus_window() {  # window id
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.5
}
# The keys close the window, or lead on to the next: when it is still there
# 5 s later, they are given once more.
keys_to() {  # window id, keys...
  local id="$1"
  shift
  for _ in 1 2; do
    focus_window "$id"
    xdotool key "$@"
    for _ in $(seq 10); do
      sleep 0.5
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable || return 0
    done
  done
}
# The generated protocols hold bad lines on purpose: the console tells of
# them in a window of its own, which Enter closes.
confirm_if() {  # title pattern, seconds to wait for it
  local id
  id="$(window_of "$1" "${2:-5}")"
  [ -z "$id" ] || keys_to "$id" Return
}
# The panel's menu (the button "Настройки") drops down on F10.
open_menu_item() {  # number of the item
  focus_window "$panel"
  xdotool key F10
  sleep 1
  local keys=()
  for _ in $(seq "$1"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}

# --- 2. The installer --------------------------------------------------------
# Installed as a person would: Enter on the folder page installs, Enter on
# the last page closes it and starts the console, which on a first start
# asks for its settings; Escape there ends it without saving anything.
echo "== $(basename "$setup"), its pages answered from the keyboard"
install_dir="$drive_c/Program Files/KAVUS"
(wine_t 300 "$setup" >"$out/setup.log" 2>&1; echo "$?" >"$out/setup.status") &
setup_pid=$!
pages="$(window_of '^Установка KAVUS' 60)"
[ -n "$pages" ] || fail "the installer showed no window (see $out/setup.log)"
shot installer-folder
focus_window "$pages"
xdotool key Return
for _ in $(seq 120); do
  [ -f "$install_dir/uninstall.exe" ] && break
  sleep 0.5
done
sleep 2
shot installer-finish
keys_to "$pages" Return
first_start="$(window_of '^Настройки$' 60)"
if [ -n "$first_start" ]; then keys_to "$first_start" Escape; else step_failed "the last page started no console"; fi
wait "$setup_pid" || true
[ "$(cat "$out/setup.status" 2>/dev/null)" = 0 ] || fail "the installer failed (exit status $(cat "$out/setup.status" 2>/dev/null))"
wineserver -w || true
for f in kavus.exe kavus-cli.exe kavus.chm Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll qt.conf \
         platforms/qwindows.dll translations/qtbase_ru.qm uninstall.exe; do
  [ -f "$install_dir/$f" ] || step_failed "not installed: $f"
done
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KAVUS/KAVUS.lnk"
[ -f "$shortcut" ] || step_failed "no Start-menu shortcut"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KAVUS'
wine_t 60 reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version" ||
  step_failed "no entry of version $version in Add/Remove Programs"

# --- 3. The installed console ------------------------------------------------
# A protocol folder with a Cyrillic name and Cyrillic users, made by the
# installed kavus-cli; the settings, as the console stores them, in the
# registry.
win_folder="$(cp1251 'C:\Протоколы отдела')"
now="$(date +%Y%m%d%H%M%S)"
installed_cli="C:\\Program Files\\KAVUS\\kavus-cli.exe"
TZ=MSK-3 wine_t 120 "$installed_cli" generate --folder "$win_folder" --users 12 --days 10 --seed 5 --now "$now" >/dev/null ||
  step_failed "kavus-cli generate under Wine"
# Where the folder is on the Linux side, whatever Wine made of its name.
folder="$(find "$drive_c" -maxdepth 2 -name '*.wlg' -printf '%h\n' | sort -u | head -1)"
[ -n "$folder" ] || fail "kavus-cli generate made no protocols"
# One protocol under a Cyrillic file name too (the console names users by
# what the protocols say, so the panel stays the same).
first="$(ls "$folder"/*.wlg | head -1)"
# Wine spells Linux file names in the locale's encoding or in UTF-8: the
# folder it made tells which.
cyrillic_name='Иванов'
[ "$(basename "$folder")" = "$(cp1251 'Протоколы отдела')" ] && cyrillic_name="$(cp1251 'Иванов')"
mv "$first" "$folder/$cyrillic_name.wlg"
settings_key='HKCU\Software\KAVUS\kavus\Config'
wine_t 60 reg add "$settings_key" /v ProtoFolder /t REG_SZ /d "$win_folder" /f >/dev/null
for v in "UpdateTimeout 1" "NoStatusTimeout 40" "TooLongWorkTimeout 8"; do
  set -- $v
  wine_t 60 reg add "$settings_key" /v "$1" /t REG_DWORD /d "$2" /f >/dev/null
done
wineserver -w || true

echo "== the installed kavus.exe"
# The Windows C runtime reads TZ in its own old form only ("MSK-3"), and so
# does the C library: Moscow has kept UTC+3 all year since 2014.
(cd "$drive_c" && TZ=MSK-3 wine_t 600 "C:\\Program Files\\KAVUS\\kavus.exe" >"$out/kavus-wine.log" 2>&1) &
console_pid=$!
panel="$(window_of '^Zelkor')"
[ -n "$panel" ] || fail "the console showed no window (see $out/kavus-wine.log)"
sleep 2
shot panel

open_menu_item 1
settings="$(window_of '^Настройки$')"
if [ -n "$settings" ]; then shot settings; keys_to "$settings" Escape; else step_failed "no settings dialog"; fi

# Help under Wine: its help viewer has no page engine and would show the help
# file blank, so F1 and the help command open the guide's pages through the
# shell, which hands them to the browser named in Wine's settings: here a
# script that writes down what it was given.
opened="$out/browser-opened.txt"
browser="$out/browser.sh"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$opened" >"$browser"
chmod +x "$browser"
rm -f "$opened"
wine_t 60 reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$browser" /f >/dev/null 2>&1 || true
focus_window "$panel"
xdotool key F1
for _ in $(seq 40); do [ -s "$opened" ] && break; sleep 0.5; done
grep -q '/help/panel\.html$' "$opened" 2>/dev/null ||
  step_failed "F1 on the panel did not open the guide's page of the panel (opened: $(tr '\n' ' ' <"$opened" 2>/dev/null))"
rm -f "$opened"
# "Помощь", the fourth item, opens to the right; "Справка" is its first.
focus_window "$panel"
xdotool key F10
sleep 1
xdotool key Down Down Down Down Right
sleep 0.5
xdotool key Return
for _ in $(seq 40); do [ -s "$opened" ] && break; sleep 0.5; done
grep -q '/help/index\.html$' "$opened" 2>/dev/null ||
  step_failed "the help command did not open the guide (opened: $(tr '\n' ' ' <"$opened" 2>/dev/null))"
# A help viewer or a message that came up instead is told and closed.
while IFS=$'\t' read -r id name; do
  echo "   shown after the help: $name"
  keys_to "$id" Escape || true
done < <(shown_windows | awk -F'\t' '$2 !~ /Zelkor|Default IME/')

# The statistics of the last seven days, all users, through the console's
# dialogs, saved under the name that Save As proposes, in the folder it opens
# in (the profile's Documents folder, on a fresh profile, whatever folder the
# console was started in).
from="$(date -d '7 days ago' +%Y-%m-%d)"
to="$(date +%Y-%m-%d)"
touch "$out/before-report"
open_menu_item 3
confirm_if '^Ошибка при обработке протоколов' 20
dialog="$(window_of '^Статистика использования времени$')"
if [ -n "$dialog" ]; then
  shot report-dialog
  keys_to "$dialog" Return
  save_as="$(window_of '^Сохранить как')"
  if [ -n "$save_as" ]; then
    shot save-as
    # The proposed name stands selected in the name field, which has the
    # keyboard: Ctrl+C copies the selection, and the clipboard says what it
    # was, whatever colours the theme draws a selection in (nothing when the
    # name is not selected; the reader empties the clipboard first).
    wine_t 60 "$clipboard_text" >/dev/null 2>&1 || true
    focus_window "$save_as"
    xdotool key ctrl+c
    sleep 0.5
    selected="$(wine_t 60 "$clipboard_text" 2>/dev/null || true)"
    [ "$selected" = 'СтатИспВрем.csv' ] || step_failed "Save As does not show the proposed name selected (copied: '$selected')"
    # The name field has the keyboard: Enter takes the proposed name.
    keys_to "$save_as" Return
    # The report is whole once the warnings are closed and the console asks
    # whether to open it.
    confirm_if '^Предупреждения при обработке протоколов' 60
    ask="$(window_of '^KAVUS$' 30)"
    if [ -n "$ask" ]; then keys_to "$ask" Escape; else step_failed "the console did not offer to open the report"; fi
  else
    step_failed "no Save As dialog"
  fi
else
  step_failed "no report dialog"
fi
# Wine spells the Linux name in the locale's encoding or in UTF-8.
report_file="$(find -L "$drive_c/users/$(id -un)/Documents/" -maxdepth 1 -name '*.csv' -newer "$out/before-report" | head -1)"
case "$(basename "${report_file:-none}")" in
  "$(cp1251 'СтатИспВрем.csv')" | 'СтатИспВрем.csv') ;;
  *) step_failed "no report under the proposed name in Documents (found: ${report_file:-nothing})" ;;
esac

# The viewer of the first user in the list: the list has the keyboard;
# Page Down and Page Up choose its first row (a key that leaves the current
# row where it is would not select it) and F3 opens it.
focus_window "$panel"
xdotool key Page_Down Page_Up F3
confirm_if '^Ошибка при чтении протокола'
viewer="$(window_of '^Просмотр протокола')"
if [ -n "$viewer" ]; then shot viewer; keys_to "$viewer" Escape; else step_failed "no protocol viewer"; fi
shown_windows | cut -f2 | sed 's/^/   still shown: /' | grep -v 'Zelkor\|Default IME' || true
kill "$console_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$console_pid" 2>/dev/null || true

# --- 4. The report, against the Linux kavus-cli ------------------------------
echo "== the console's report against kavus-cli's"
linux_report="$out/stats-linux.csv"
TZ=Europe/Moscow "$cli" stats --folder "$folder" --from "$from" --to "$to" --warn-hours 8 --out "$linux_report" \
  >/dev/null 2>&1 || true
if [ -n "$report_file" ] && [ -s "$report_file" ] && [ -s "$linux_report" ] &&
   cmp -s <(tail -c +17 "$report_file") <(tail -c +17 "$linux_report"); then
  echo "   same ($(wc -c <"$report_file") bytes)"
else
  [ -n "$report_file" ] && cp -f "$report_file" "$out/stats-console.csv" 2>/dev/null || true
  step_failed "the console's report differs from kavus-cli's (see $out/stats-console.csv, $linux_report)"
fi

# --- 5. The uninstaller ------------------------------------------------------
# While the console runs, neither an update nor the uninstaller may touch its
# folder: both used to get halfway (the uninstaller removed itself and the
# Start-menu entry before it found the program in use).
echo "== $(basename "$setup") /S and uninstall.exe /S while the console runs"
(cd "$drive_c" && TZ=MSK-3 wine_t 600 "C:\\Program Files\\KAVUS\\kavus.exe" >/dev/null 2>&1) &
console_pid=$!
if [ -z "$(window_of '^Zelkor')" ]; then
  step_failed "the console did not start again"
else
  if wine_t 300 "$setup" /S >/dev/null 2>&1; then step_failed "an update over the running console reported success"; fi
  # Wine quotes the folder of "_?=" (it holds a blank), which the uninstaller
  # does not take: it runs from a copy of itself and its exit status is not
  # seen. What it leaves is: everything, within the time it needs to remove.
  wine_t 120 "C:\\Program Files\\KAVUS\\uninstall.exe" /S >/dev/null 2>&1 || true
  for _ in $(seq 20); do
    [ -f "$install_dir/kavus-cli.exe" ] && [ -f "$install_dir/uninstall.exe" ] && [ -f "$shortcut" ] || break
    sleep 0.5
  done
  for f in kavus-cli.exe kavus.chm qt.conf translations/qtbase_ru.qm uninstall.exe; do
    [ -f "$install_dir/$f" ] || step_failed "removed while the console ran: $f"
  done
  [ -f "$shortcut" ] || step_failed "the Start-menu shortcut was removed while the console ran"
  cmp -s "$install_dir/kavus.exe" "$out/deploy/kavus.exe" || step_failed "kavus.exe was changed while it ran"
fi
kill "$console_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$console_pid" 2>/dev/null || true

echo "== uninstall.exe /S"
echo "   report cache: $(find "$drive_c/users" -path '*/AppData/Local/kavus/cache/*.kvc' 2>/dev/null | wc -l) files"
# _?= makes the uninstaller run where it is and wait, so that its exit
# status is the outcome; it then leaves only itself behind.
if ! wine_t 300 "C:\\Program Files\\KAVUS\\uninstall.exe" /S "_?=C:\\Program Files\\KAVUS"; then
  step_failed "the uninstaller failed"
fi
wineserver -w || true
left="$(cd "$install_dir" 2>/dev/null && find . -type f ! -name uninstall.exe | head -5 || true)"
[ -z "$left" ] || step_failed "left installed: $left"
[ ! -e "$shortcut" ] || step_failed "the Start-menu shortcut is still there"
! wine_t 60 reg query "$uninstall_key" >/dev/null 2>&1 || step_failed "the Add/Remove Programs entry is still there"
wine_t 60 reg query "$settings_key" /v ProtoFolder >/dev/null 2>&1 || step_failed "the uninstaller removed the user's settings"
# The report cache that the console's report made goes with the program.
cache_left="$(find "$drive_c/users" -path '*/AppData/Local/kavus*' 2>/dev/null | head -3)"
[ -z "$cache_left" ] || step_failed "left behind: $cache_left"
rm -rf "$install_dir"

# An installation that cannot write its files fails, visibly: a folder
# stands where a DLL of the program goes.
echo "== $(basename "$setup") /S where a file cannot be written"
mkdir -p "$drive_c/kavus-blocked/Qt6Core.dll"
if wine_t 300 "$setup" /S '/D=C:\kavus-blocked' >/dev/null 2>&1; then
  step_failed "the installer reported success without installing"
else
  echo "   refused, exit status non-zero"
fi
wineserver -w || true
! wine_t 60 reg query "$uninstall_key" >/dev/null 2>&1 || step_failed "a failed installation was registered"

if [ "$failed" -ne 0 ]; then
  echo "windows-console-check.sh: the console failed on Windows" >&2
  exit 1
fi
echo "windows-console-check.sh: the console builds for Windows, installs, runs and uninstalls under Wine"
