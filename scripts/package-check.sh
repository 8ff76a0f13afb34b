#!/usr/bin/env bash
# The Debian package round trip: makes the package from a build folder
# (default build/release), installs it with apt as a user would, runs
# kavus-cli --version and the console offscreen for a second from the
# installed files, and removes the package again. Needs root or sudo.
#   bash scripts/package-check.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "package-check.sh: needs root or sudo without a password to install the package" >&2
    exit 1
  fi
  sudo="sudo -n"
fi
if dpkg-query -W -f='${Status}' kavus 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check.sh: a kavus package is installed already; not touching it" >&2
  exit 1
fi

work="$(mktemp -d)"
rm -f "$build"/kavus_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; rm -rf "$work"; exit 1; }
deb="$(ls "$build"/kavus_*.deb)"
echo "   $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

# Debian's own check of the package: no error and no warning. Lintian says
# that it runs as root, which is where this script runs.
if ! command -v lintian >/dev/null 2>&1; then
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends lintian >"$work/lintian-install.log" 2>&1 || { cat "$work/lintian-install.log" >&2; rm -rf "$work"; exit 1; }
fi
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  grep -v "running with root privileges" "$work/lintian.log" >&2
  echo "package-check.sh: lintian finds faults in $(basename "$deb")" >&2
  rm -rf "$work"
  exit 1
fi
echo "   lintian: no error, no warning"

cleanup() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=600 kavus >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
  --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }

failed=0
version="$(/usr/bin/kavus-cli --version)" || failed=1
echo "   /usr/bin/kavus-cli --version: $version"
[ "$version" = "kavus-cli $(dpkg-deb -f "$deb" Version)" ] || failed=1
for f in /usr/share/man/man1/kavus-cli.1.gz /usr/share/man/man1/kavus.1.gz /usr/share/applications/kavus.desktop \
         /usr/share/bash-completion/completions/kavus-cli /usr/share/zsh/vendor-completions/_kavus-cli \
         /usr/share/fish/vendor_completions.d/kavus-cli.fish \
         /usr/share/icons/hicolor/48x48/apps/kavus.png /usr/share/doc/kavus/copyright \
         /usr/share/doc/kavus/changelog.gz; do
  [ -f "$f" ] || { echo "   missing: $f"; failed=1; }
done
# The installed manual pages as man shows them, without a complaint of groff.
for page in kavus-cli kavus; do
  warnings="$(MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)" || { echo "   man $page failed"; failed=1; }
  [ -z "$warnings" ] || { echo "   man $page: $warnings"; failed=1; }
done

# The console with settings of its own, so that it comes up (with its
# settings dialog) without touching anyone's configuration.
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen /usr/bin/kavus >"$work/kavus.log" 2>&1 &
pid=$!
sleep 1
if kill -0 "$pid" 2>/dev/null; then
  echo "   /usr/bin/kavus: running offscreen after 1 s"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
else
  wait "$pid" && status=0 || status=$?
  echo "   /usr/bin/kavus: ended within 1 s with status $status"
  cat "$work/kavus.log"
  failed=1
fi

cleanup
trap - EXIT
if dpkg-query -W -f='${Status}' kavus 2>/dev/null | grep -q "install ok installed"; then
  echo "   the package could not be removed"
  failed=1
fi
[ "$failed" -eq 0 ] || { echo "package-check.sh: the package round trip failed" >&2; exit 1; }
echo "package-check.sh: installed, ran and removed $(basename "$deb")"
