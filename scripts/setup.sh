#!/usr/bin/env bash
# Installs what a task needs on a Debian machine; quick when everything is
# there already.
#   bash scripts/setup.sh             building and running the console (the demo)
#   bash scripts/setup.sh screenshot  ... and a virtual screen with ImageMagick
#   bash scripts/setup.sh test        ... and everything the test command runs
#   bash scripts/setup.sh windows     ... and what the Windows build and installer need
set -euo pipefail
build=(cmake g++ ninja-build tzdata qt6-base-dev qt6-translations-l10n libgl-dev libcli11-dev libxlsxwriter-dev
       libgcrypt20-dev fonts-dejavu-core)
screenshot=(xvfb xauth imagemagick)
test=(libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth dpkg-dev
      clang-14 clang-format-14 libclang-rt-14-dev g++-mingw-w64-x86-64 libgcrypt-mingw-w64-dev wine64 wine python3 python3-openpyxl
      zsh fish lintian)
# The Windows console and its installer (scripts/windows-installer.sh), and
# its check under Wine (scripts/windows-console-check.sh).
windows=(g++-mingw-w64-x86-64 libgcrypt-mingw-w64-dev libz-mingw-w64-dev libxlsxwriter-dev dpkg-dev nsis
         fp-utils wine64 wine xvfb xauth imagemagick xdotool x11-utils locales)
packages=("${build[@]}")
for group in "$@"; do
  case "$group" in
    screenshot) packages+=("${screenshot[@]}") ;;
    test) packages+=("${test[@]}" "${windows[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    *) echo "setup.sh: unknown group '$group' (screenshot, test, windows)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows console is built against Qt made from Debian's source of the
# installed Qt (scripts/windows-deps.sh): apt needs a deb-src entry for the
# archive it already uses. Added beside the deb entries where none is there.
if [[ " $* " =~ " "(test|windows)" " ]] &&
   ! grep -rqsE "^(Types:.*deb-src|deb-src )" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # The same archives as the deb entries, as deb-src.
    sed -n '/^Types:.*\bdeb\b/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/' |
      $sudo tee "/etc/apt/sources.list.d/kavus-deb-src-$(basename "$f")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/kavus-deb-src.list >/dev/null
  fi
  echo "added deb-src entries for the Windows build's Qt source"
  $sudo apt-get update -qq
fi
