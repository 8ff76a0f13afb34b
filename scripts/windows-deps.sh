#!/usr/bin/env bash
# Builds, once, what the Windows console links against: Qt (Core, Gui,
# Widgets, Test) and libxlsxwriter for mingw-w64, from Debian's source of
# exactly the versions installed on this machine. The result lives outside
# the tree, in
#
#   ${KAVUS_DEPS_CACHE_DIR:-~/.cache/kavus}/mingw-deps-KEY/
#
# where KEY is a hash of everything that decides its content: the package
# versions, both compilers' versions, the toolchain file, the configure
# options and the revision of the recipe below. A later run finds the folder and takes
# seconds. The folder counts as complete only with the stamp file .complete, written
# last, so a run killed half-way never leaves something that looks
# finished; the next run removes its leftovers and builds again.
#
# Prints the install prefix (for CMAKE_PREFIX_PATH) as its last line.
#   scripts/windows-deps.sh [--print-key]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/mingw-w64.cmake"
qt_jobs="${KAVUS_QT_JOBS:-6}"
cache="${KAVUS_DEPS_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kavus}"

fail() { echo "windows-deps.sh: $*" >&2; exit 1; }

installed_version() {  # package -> version of its source, empty when not installed
  dpkg-query -W -f='${Status} ${source:Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}
qt_version="$(installed_version qt6-base-dev)"
[ -n "$qt_version" ] || fail "the host Qt is missing: install qt6-base-dev"
xlsx_version="$(installed_version libxlsxwriter-dev)"
[ -n "$xlsx_version" ] || fail "libxlsxwriter-dev is missing: install libxlsxwriter-dev"
[ -n "$(installed_version libz-mingw-w64-dev)" ] || fail "zlib for mingw-w64 is missing: install libz-mingw-w64-dev"
command -v dpkg-source >/dev/null || fail "dpkg-source is missing: install dpkg-dev"
for c in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix; do
  command -v "$c" >/dev/null || fail "$c is missing: install g++-mingw-w64-x86-64"
done

# Qt and the programs share one C++ runtime: both link the compiler's DLLs.
qt_options=(
  -DKAVUS_MINGW_SHARED_RUNTIME=ON
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF
  # Not used by the console, and an eighth of Qt's build on a CI machine of two
  # cores: the Direct2D platform plugin (the console uses the plain Windows
  # one), JPEG images, PDF, ODF and Markdown writers and readers.
  -DFEATURE_direct2d1_1=OFF -DFEATURE_jpeg=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
)
xlsx_options=(
  -DKAVUS_MINGW_SHARED_RUNTIME=ON -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=OFF
)

# Raise when the steps below change what they build.
recipe=1
key="$( {
  echo "qt6-base $qt_version"; echo "libxlsxwriter $xlsx_version"
  echo "zlib $(installed_version libz-mingw-w64-dev)"
  x86_64-w64-mingw32-gcc-posix --version | head -1; x86_64-w64-mingw32-g++-posix --version | head -1
  cat "$toolchain"
  echo "recipe $recipe"
  printf '%s\n' "${qt_options[@]}" "${xlsx_options[@]}"
} | sha256sum | cut -c1-16)"
if [ "${1:-}" = --print-key ]; then echo "$key"; exit 0; fi

prefix="$cache/mingw-deps-$key"
mkdir -p "$cache"
# One builder at a time; a second run waits and then finds the result.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "== Windows Qt and libxlsxwriter: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi
# Leftovers of a killed run (its builder held the lock, so none is running):
# without the stamp, nothing in the folder is trusted.
work="$prefix.build"
rm -rf "$prefix" "$work"
mkdir -p "$work/src"
stage="$prefix"

fetch() {  # source package, version -> unpacked tree on stdout
  local pkg="$1" version="$2" log="$work/$1-source.log"
  local upstream="${version#*:}"
  upstream="${upstream%-*}"
  mkdir -p "$cache/sources"
  if ! (cd "$cache/sources" && apt-get source --download-only "$pkg=$version" >"$log" 2>&1); then
    if grep -q "deb-src" "$log"; then
      fail "apt has no deb-src entry: add one for your Debian archive (scripts/setup.sh does it) and run apt-get update"
    elif grep -q "Can not find version\|Unable to find a source package" "$log"; then
      fail "the archive has no source of $pkg $version, the installed version: install the $pkg packages of the archive's version (apt-get install --only-upgrade), then run again"
    fi
    fail "downloading the source of $pkg $version failed (see $log)"
  fi
  (cd "$cache/sources" && dpkg-source -x "${pkg}_${upstream}-${version##*-}.dsc" "$work/src/$pkg" >"$log" 2>&1) ||
    fail "unpacking the source of $pkg $version failed (see $log)"
  echo "$work/src/$pkg"
}

start=$SECONDS
echo "== Windows Qt $qt_version: building into $prefix (once; minutes)" >&2
qt_src="$(fetch qt6-base "$qt_version")"
# Debian's patches fit its own build; the Windows build takes upstream's code.
cmake -S "$qt_src" -B "$work/qt-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$stage" "${qt_options[@]}" >"$work/qt-configure.log" 2>&1 ||
  fail "configuring Qt failed (see $work/qt-configure.log)"
cmake --build "$work/qt-build" -j "$qt_jobs" >"$work/qt-build.log" 2>&1 ||
  fail "building Qt failed (see $work/qt-build.log)"
cmake --install "$work/qt-build" >"$work/qt-install.log" 2>&1 || fail "installing Qt failed (see $work/qt-install.log)"
echo "   Qt: $((SECONDS - start)) s" >&2

echo "== Windows libxlsxwriter $xlsx_version" >&2
xlsx_src="$(fetch libxlsxwriter "$xlsx_version")"
cmake -S "$xlsx_src" -B "$work/xlsx-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$stage" "${xlsx_options[@]}" >"$work/xlsx-configure.log" 2>&1 ||
  fail "configuring libxlsxwriter failed (see $work/xlsx-configure.log)"
cmake --build "$work/xlsx-build" -j 4 >"$work/xlsx-build.log" 2>&1 ||
  fail "building libxlsxwriter failed (see $work/xlsx-build.log)"
cmake --install "$work/xlsx-build" >>"$work/xlsx-build.log" 2>&1 || fail "installing libxlsxwriter failed"

# The stamp comes last: only a run that got here made a complete folder.
rm -rf "$work"
echo "$key" >"$prefix/.complete"
echo "   Qt and libxlsxwriter: $((SECONDS - start)) s" >&2
echo "$prefix"
