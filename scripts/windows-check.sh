#!/usr/bin/env bash
# The Windows check: cross-compiles the core (platform, protocol, panel,
# reports, viewer) and kavus-cli with mingw-w64, with the platform layer's
# Windows code, then runs the core tests under Wine. The console has a check
# of its own: scripts/windows-console-check.sh.
#
#   build/windows-gtest  GoogleTest built for mingw-w64 from /usr/src/googletest
#   build/windows-tests  kavus-cli as shipped and the core tests; the few POSIX
#                        calls the tests make come from cmake/windows-test-compat/,
#                        which only the tests' own sources take
#
# Local time under Wine: the Windows C runtime knows only its own TZ format,
# so a test cannot switch zones; a process runs in the zone Wine was started
# in. The tests run in Europe/Moscow (the zone of every test run); the ones
# about daylight saving days run again in a process started in Europe/Berlin.
# Left out on Windows, with the reason:
#   - tests that start kavus-cli through a POSIX shell command line, or read
#     its output through a pipe in text mode (the comparison of kavus-cli's
#     output on both systems at the end stands for them);
#   - tests that expect POSIX paths ('/' as the separator, UTF-8 names),
#     make a file unreadable with chmod, or name a file nul.wlg through the
#     C runtime, which takes it for the NUL device (the program itself opens
#     such a protocol as the file it is).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${KAVUS_JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64.cmake"

# libxlsxwriter for mingw-w64 comes from the cache that the console's Qt is
# built into (scripts/windows-deps.sh).
deps="$(bash scripts/windows-deps.sh | tail -1)"
gtest="$root/build/windows-gtest/install"
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for mingw-w64"
  cmake -S /usr/src/googletest -B build/windows-gtest -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build build/windows-gtest -j "$jobs"
  cmake --install build/windows-gtest >/dev/null
fi

# One build for the programs as shipped and the core tests: the tests' POSIX
# calls come from a prelude that only their own sources take.
echo "== Windows build of the core, kavus-cli and the core tests"
suites=(platform protocol panel viewer generate)
# A build made when the prelude came through CMAKE_CXX_FLAGS took its folder
# for one of the compiler's own and would leave it out: made afresh.
if grep -qs windows-test-compat build/windows-tests/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  rm -rf build/windows-tests
fi
cmake -S . -B build/windows-tests -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVUS_WERROR=ON \
  -DKAVUS_BUILD_UI=OFF -DKAVUS_BUILD_TESTS=ON -DCMAKE_PREFIX_PATH="$gtest;$deps" -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build build/windows-tests -j "$jobs" --target kavus-cli "${suites[@]/#/test_}"

left_out="Text1251.PathEntersAMessageInWindows1251:CheckCommand.*:PanelCommand.*:Generate.*"
left_out+=":FileReaders.ReadFileStopsAtNulAndHandsOverRawBytes"
left_out+=":AppSettings.FirstStartAsksWithTheProgramsFolderAndProposals"
left_out+=":AppSettings.ProtocolFolderPathTrimsAndEndsInTheSeparator:RefreshTest.RowsFollowTheFilesOfTheFolder"
left_out+=":RefreshTest.AnotherOrMissingFolderReplacesTheRows"
left_out+=":RefreshTest.DanglingLinkGetsTheRowOfAnUnreadableProtocol"  # Wine makes no symbolic links
# It switches between named zones (UTC, New York, Moscow) inside the process, and the Windows
# C runtime knows only the old TZ form.
left_out+=":LocalTime.LastDayOfTheRangeEndsWithTheRange"
daylight="LocalTime.DayBoundsAreTheRealLocalMidnights:LocalTime.RepeatedHourIsTheEarlierInstantWhateverCameBefore"
daylight+=":LocalTime.SkippedHourTakesTheOffsetBeforeTheChange"
daylight+=":ProtoRecordParse.RepeatedHourGivesEarlierInstantWhateverCameBefore"
daylight+=":Timeline.WorkStartTodayOnDaylightSavingDays"

export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
wine=wine
command -v wine >/dev/null || wine=wine64
echo "== Wine: $($wine --version 2>/dev/null || echo unknown), prefix $WINEPREFIX"
timeout 300 "$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix on the first run

# The drive C: has a UNC name too, \\kavus-server\c, through which a
# platform test reads protocols as from a share.
mkdir -p "$WINEPREFIX/dosdevices/unc/kavus-server"
ln -sfn "$WINEPREFIX/drive_c" "$WINEPREFIX/dosdevices/unc/kavus-server/c"
export KAVUS_TEST_UNC_C='\\kavus-server\c'

failed=0
run() {  # zone, filter, test program, log
  local zone="$1" filter="$2" exe="$3" log="$4"
  echo "== $(basename "$exe") in $zone"
  TZ="$zone" timeout 900 "$wine" "$exe" --gtest_filter="$filter" --gtest_brief=1 >"$log" 2>&1 || true
  tr -d '\r' <"$log"
  # Wine's exit status is the program's, but a crash may print nothing:
  # the program's own summary decides.
  if ! grep -q "^\[  PASSED  \]" "$log" || grep -q "FAILED" "$log"; then failed=1; fi
}
for s in "${suites[@]}"; do
  exe="build/windows-tests/tests/$s/test_$s.exe"
  run Europe/Moscow "-$left_out:$daylight" "$exe" "build/windows-tests/$s.log"
  if [ "$s" = platform ] || [ "$s" = protocol ]; then
    run Europe/Berlin "$daylight" "$exe" "build/windows-tests/$s-dst.log"
  fi
done
# kavus-cli for Windows must write what kavus-cli for Linux writes, byte for
# byte (CR LF kept, no text-mode translation), on a generated folder. The
# Linux program is the one of the release build, when there is one.
native=build/release/src/kavus-cli
if [ -x "$native" ]; then
  echo "== kavus-cli on Windows against kavus-cli on Linux"
  cmp_dir="$root/build/windows-tests/compare"
  rm -rf "$cmp_dir"
  mkdir -p "$cmp_dir"
  TZ=Europe/Moscow "$native" generate --folder "$cmp_dir/folder" --users 40 --days 20 --seed 9 \
    --now 20240305143000 >/dev/null
  same() {  # name, then the arguments of both runs
    local name="$1"
    shift
    TZ=Europe/Moscow "$native" "$@" >"$cmp_dir/$name.linux" 2>&1 || true
    TZ=Europe/Moscow "$wine" build/windows-tests/src/kavus-cli.exe "$@" >"$cmp_dir/$name.windows" 2>&1 || true
    if cmp -s "$cmp_dir/$name.linux" "$cmp_dir/$name.windows"; then
      echo "   $name: same"
    else
      echo "   $name: DIFFERENT (see $cmp_dir/$name.*)"
      failed=1
    fi
  }
  # The generator on several threads, a few times: threads that end must not
  # take the program down (they did once, through thread_local objects).
  for run_no in 1 2 3; do
    rm -rf "$cmp_dir/folder-windows"
    if TZ=Europe/Moscow "$wine" build/windows-tests/src/kavus-cli.exe generate --folder "$cmp_dir/folder-windows" \
         --users 40 --days 20 --seed 9 --now 20240305143000 --threads 4 >/dev/null 2>&1 &&
       diff -r -q "$cmp_dir/folder" "$cmp_dir/folder-windows" >/dev/null; then
      echo "   generate ($run_no): same"
    else
      echo "   generate ($run_no): DIFFERENT or failed"
      failed=1
    fi
  done
  same check check --raw tests/data/protocol/check_bad_line.wlg "$cmp_dir/folder/missing.wlg"
  same panel panel --folder "$cmp_dir/folder" --now 20240305120000 --raw --sort 2-
  # Protocols that employees named after devices of Windows are the files of
  # those names, on Windows as elsewhere.
  mkdir -p "$cmp_dir/devices"
  n=0
  for name in nul con aux com1 lpt1 prn "con " 'CONIN$'; do
    n=$((n + 1))
    cp "$(ls "$cmp_dir/folder/"*.wlg | sed -n "${n}p")" "$cmp_dir/devices/$name.wlg"
  done
  same devices panel --folder "$cmp_dir/devices" --now 20240305120000 --raw --sort 1
  # The report files begin with the time they were made; the rest must agree.
  for report in stats consolidated; do
    TZ=Europe/Moscow "$native" "$report" --folder "$cmp_dir/folder" --from 2024-02-20 --to 2024-03-05 \
      --warn-hours 4 --out "$cmp_dir/$report.linux.csv" >/dev/null 2>&1
    TZ=Europe/Moscow "$wine" build/windows-tests/src/kavus-cli.exe "$report" --folder "$cmp_dir/folder" \
      --from 2024-02-20 --to 2024-03-05 --warn-hours 4 --out "$cmp_dir/$report.windows.csv" >/dev/null 2>&1
    if [ -s "$cmp_dir/$report.linux.csv" ] && cmp -s <(tail -c +17 "$cmp_dir/$report.linux.csv") \
        <(tail -c +17 "$cmp_dir/$report.windows.csv"); then
      echo "   $report: same"
    else
      echo "   $report: DIFFERENT (see $cmp_dir/$report.*)"
      failed=1
    fi
  done
else
  echo "== no Linux kavus-cli in build/release: the outputs are not compared"
fi

# Folders named in Cyrillic outside a Russian ANSI code page, as the profile
# of a supervisor named Иван on an English Windows has them: a protocol
# folder, the report cache (KAVUS_CACHE_DIR), the console's data folder
# with the edit history, and the temporary folder of a workbook (TMP). Wine runs in C.UTF-8 here: its ANSI code page is then 1252, and the
# Linux side of each name is its UTF-8 spelling.
echo "== kavus-cli with Cyrillic folders, ANSI code page 1252"
cyr="$root/build/windows-tests/Иван"
rm -rf "$cyr"
mkdir -p "$cyr/Временные"
win() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Wine names it
cyr_wine() { LC_ALL=C.UTF-8 TZ=Europe/Moscow timeout 300 "$wine" build/windows-tests/src/kavus-cli.exe "$@"; }
cyr_step() {  # what, then the command's status
  if [ "$2" -eq 0 ]; then echo "   $1: ok"; else echo "   $1: FAILED"; failed=1; fi
}
status=0
cyr_wine generate --folder "$(win "$cyr/Протоколы отдела")" --users 6 --days 8 --seed 4 \
  --now 20240305143000 >/dev/null 2>&1 && [ -n "$(ls "$cyr/Протоколы отдела/"*.wlg 2>/dev/null)" ] || status=1
cyr_step "generate into C:...\\Протоколы отдела" "$status"
status=0
KAVUS_CACHE_DIR="$(win "$cyr/Кэш")" cyr_wine stats --folder "$(win "$cyr/Протоколы отдела")" --from 2024-02-26 \
  --to 2024-03-05 --warn-hours 4 --out "$(win "$cyr/Отчёт.csv")" >/dev/null 2>&1 &&
  [ -s "$cyr/Отчёт.csv" ] && [ -n "$(ls -A "$cyr/Кэш" 2>/dev/null)" ] || status=1
if [ -x "$native" ] && [ "$status" -eq 0 ]; then
  TZ=Europe/Moscow "$native" stats --folder "$cyr/Протоколы отдела" --from 2024-02-26 --to 2024-03-05 \
    --warn-hours 4 --no-cache --out "$cyr/linux.csv" >/dev/null 2>&1
  cmp -s <(tail -c +17 "$cyr/Отчёт.csv") <(tail -c +17 "$cyr/linux.csv") || status=1
fi
cyr_step "stats with the cache in ...\\Кэш, into ...\\Отчёт.csv" "$status"
# Wine sets TMP from the registry, not from the environment it is given.
status=0
reg_env() { LC_ALL=C.UTF-8 timeout 60 "$wine" reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "$1" /f >/dev/null 2>&1; }
tmp_before="$(timeout 60 "$wine" reg query 'HKCU\Environment' /v TMP 2>/dev/null | tr -d '\r' | awk '$1 == "TMP" {print $3}')"
reg_env "$(win "$cyr/Временные")" || status=1
cyr_wine stats --folder "$(win "$cyr/Протоколы отдела")" --from 2024-02-26 --to 2024-03-05 --no-cache \
  --format xlsx --out "$(win "$cyr/Отчёт.xlsx")" >/dev/null 2>&1 && [ "$(head -c 2 "$cyr/Отчёт.xlsx" 2>/dev/null)" = PK ] || status=1
reg_env "${tmp_before:-C:\\users\\$USER\\Temp}" || true
cyr_step "a workbook with TMP in ...\\Временные" "$status"
status=0
protocol="$(ls "$cyr/Протоколы отдела/"*.wlg | head -1)"
data="$(win "$cyr/Данные")"
cyr_wine rewrite --data "$data" "$(win "$protocol")" >/dev/null 2>&1 &&
  cyr_wine history --data "$data" "$(win "$protocol")" >"$cyr/history.txt" 2>&1 &&
  [ -s "$cyr/Данные/edits.log" ] && [ -n "$(ls -A "$cyr/Данные/backups" 2>/dev/null)" ] || status=1
cyr_step "rewrite and history with the console's data in ...\\Данные" "$status"

# Output that goes nowhere: a full disk is an error with its reason; a pipe
# whose reader is gone (closed here long before Wine has started the
# program) ends it quietly, as on Linux.
status=0
cyr_wine --help >/dev/full 2>"$cyr/full.err" && status=1
grep -q "не удалось записать стандартный вывод" "$cyr/full.err" || status=1
pipe_end="$(python3 - "$wine" build/windows-tests/src/kavus-cli.exe <<'PY'
import subprocess, sys
p = subprocess.Popen(sys.argv[1:] + ["manpage"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
p.stdout.close()
err = p.stderr.read()
print(p.wait(), len(err))
PY
)"
[ "$pipe_end" = "141 0" ] || status=1
cyr_step "standard output on a full disk and into a closed pipe ($pipe_end)" "$status"

if [ "$failed" -ne 0 ]; then
  echo "windows-check.sh: tests failed under Wine" >&2
  exit 1
fi
echo "windows-check.sh: the core and kavus-cli build for Windows, and the core tests pass under Wine"
