#!/usr/bin/env bash
# Installs what a task needs on a Debian machine; quick when everything is
# there already.
#   bash scripts/setup.sh             building and running the console (the demo)
#   bash scripts/setup.sh screenshot  ... and a virtual screen with ImageMagick
#   bash scripts/setup.sh test        ... and everything the test command runs
set -euo pipefail
build=(cmake g++ ninja-build tzdata qt6-base-dev qt6-translations-l10n libgl-dev libcli11-dev libxlsxwriter-dev
       libgcrypt20-dev fonts-dejavu-core)
screenshot=(xvfb xauth imagemagick)
test=(libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth dpkg-dev
      clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64 libgcrypt-mingw-w64-dev wine64 wine python3-openpyxl)
packages=("${build[@]}")
for group in "$@"; do
  case "$group" in
    screenshot) packages+=("${screenshot[@]}") ;;
    test) packages+=("${test[@]}") ;;
    *) echo "setup.sh: unknown group '$group' (screenshot, test)" >&2; exit 2 ;;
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
