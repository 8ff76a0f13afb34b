#!/usr/bin/env bash
# Installs what building, testing and running need on a Debian machine.
# Quick when everything is there already.
set -euo pipefail
packages=(cmake g++ make ninja-build libgtest-dev libgmock-dev libbenchmark-dev tzdata
          qt6-base-dev qt6-translations-l10n libgl-dev xvfb xauth fonts-dejavu-core
          libcli11-dev clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64 wine64 wine googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
