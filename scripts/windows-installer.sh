#!/usr/bin/env bash
# Makes the Windows installer of the console from this tree, in one command:
#
#   scripts/windows-installer.sh      -> build/windows-console/kavus-setup-VERSION.exe
#
# 1. Qt and libxlsxwriter for mingw-w64, from the cache (scripts/windows-deps.sh
#    builds them once);
# 2. kavus.exe, kavus-cli.exe and kavus.chm built against them, and the
#    deployable folder build/windows-console/deploy: the programs, the Qt
#    DLLs and the plugins they load, Qt's Russian translation, the help and
#    the compiler's runtime DLLs. Qt and the programs both link the runtime
#    DLLs, so that the process holds one C++ runtime;
# 3. the NSIS installer made of that folder (packaging/windows/kavus.nsi).
#
# Prints the installer's path as its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
toolchain="$root/cmake/mingw-w64.cmake"
out="$root/build/windows-console"
jobs="${KAVUS_JOBS:-4}"

fail() { echo "windows-installer.sh: $*" >&2; exit 1; }
bash "$root/scripts/setup.sh" windows >&2
command -v makensis >/dev/null || fail "makensis is missing: install nsis"
command -v chmcmd >/dev/null || fail "chmcmd is missing: install fp-utils"
command -v x86_64-w64-mingw32-objdump >/dev/null || fail "x86_64-w64-mingw32-objdump is missing: install binutils-mingw-w64-x86-64"

prefix="$(bash "$root/scripts/windows-deps.sh" | tail -1)"
[ -f "$prefix/.complete" ] || fail "the Windows Qt in $prefix is not complete"

echo "== Windows build of the console" >&2
# -O2, not Release's -O3: mingw-w64's GCC 12 gives false -Wrestrict warnings
# on std::string concatenation at -O3 (GCC bug 105329), and warnings fail.
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DKAVUS_MINGW_SHARED_RUNTIME=ON -DKAVUS_BUILD_TESTS=OFF -DKAVUS_WERROR=ON -DCMAKE_PREFIX_PATH="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$out.configure.log" 2>&1 ||
  { tail -30 "$out.configure.log" >&2; fail "configuring the Windows console failed (see $out.configure.log)"; }
cmake --build "$out/build" -j "$jobs" --target kavus kavus-cli kavus_help >&2
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")"
[ -n "$version" ] || fail "the project's version is unknown"

echo "== Deploy folder" >&2
deploy="$out/deploy"
rm -rf "$deploy"
mkdir -p "$deploy/platforms" "$deploy/styles" "$deploy/imageformats" "$deploy/translations"
cp "$out/build/src/kavus.exe" "$out/build/src/kavus-cli.exe" "$out/build/help/kavus.chm" "$deploy/"
# The guide's pages too: where the help viewer would show the help file
# blank (under Wine, from a network path), the console opens them instead.
mkdir -p "$deploy/help"
cp -r docs/help/. "$deploy/help/"
rm -f "$deploy/help/"*.hhp "$deploy/help/"*.hhc
cp "$prefix/bin/Qt6Core.dll" "$prefix/bin/Qt6Gui.dll" "$prefix/bin/Qt6Widgets.dll" "$deploy/"
cp "$prefix/plugins/platforms/qwindows.dll" "$deploy/platforms/"
cp "$prefix/plugins/styles/"*.dll "$deploy/styles/"
cp "$prefix/plugins/imageformats/"*.dll "$deploy/imageformats/"
cp /usr/share/qt6/translations/qtbase_ru.qm "$deploy/translations/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  path="$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")"
  [ -f "$path" ] || fail "the compiler's $dll is missing"
  cp "$path" "$deploy/"
done
# Qt finds its plugins and translations relative to the program folder.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$deploy/qt.conf"

# Every DLL that a file of the folder imports is in the folder or one of
# Windows' own: a missing one would show only on a supervisor's machine.
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll uuid.dll \
  comdlg32.dll winspool.drv imm32.dll winmm.dll ws2_32.dll version.dll netapi32.dll userenv.dll dwmapi.dll \
  uxtheme.dll shlwapi.dll msvcrt.dll mpr.dll setupapi.dll wtsapi32.dll authz.dll d3d9.dll dxgi.dll d3d11.dll \
  d2d1.dll dwrite.dll opengl32.dll comctl32.dll bcrypt.dll crypt32.dll secur32.dll iphlpapi.dll ntdll.dll shcore.dll "
# Debian's mingw-w64 libraries (zlib, libgcrypt) that the programs import
# come along from /usr/x86_64-w64-mingw32, with what they import in turn.
imports_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
for _ in 1 2 3; do
  while IFS= read -r -d '' f; do
    for dll in $(imports_of "$f"); do
      [ -n "$(find "$deploy" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
      from="$(find /usr/x86_64-w64-mingw32/bin /usr/x86_64-w64-mingw32/lib -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)"
      [ -n "$from" ] && cp "$from" "$deploy/"
    done
  done < <(find "$deploy" -maxdepth 1 \( -name '*.exe' -o -name '*.dll' \) -print0)
done
missing=""
while IFS= read -r -d '' f; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$dll" in api-ms-win-*) continue ;; esac
    [[ "$system_dlls" == *" $dll "* ]] && continue
    [ -n "$(find "$deploy" -maxdepth 1 -iname "$dll" -print -quit)" ] || missing+=" $(basename "$f"):$dll"
  done
done < <(find "$deploy" \( -name '*.exe' -o -name '*.dll' \) -print0)
[ -z "$missing" ] || fail "the deploy folder lacks DLLs:$missing"

echo "== Installer" >&2
# The uninstaller removes what was installed, file by file.
files="$out/files.nsh"
{
  (cd "$deploy" && find . -type f | sort) | sed 's|^\./||; s|/|\\|g' | while IFS= read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "$f"
  done
  (cd "$deploy" && find . -mindepth 1 -type d | sort -r) | sed 's|^\./||; s|/|\\|g' | while IFS= read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "$d"
  done
} >"$files"
setup="$out/kavus-setup-$version.exe"
rm -f "$setup"
size_kb="$(du -sk "$deploy" | cut -f1)"
makensis -V2 -DVERSION="$version" -DDEPLOY="$deploy" -DFILES="$files" -DOUTFILE="$setup" -DSIZE_KB="$size_kb" \
  "$root/packaging/windows/kavus.nsi" >"$out/makensis.log" 2>&1 ||
  { tail -20 "$out/makensis.log" >&2; fail "makensis failed (see $out/makensis.log)"; }
[ -s "$setup" ] || fail "makensis made no installer"
echo "   $(basename "$setup"): $(du -h "$setup" | cut -f1)" >&2
echo "$setup"
