#!/usr/bin/env bash
# The Debian packages as an admin meets them: built by scripts/package (dpkg-buildpackage,
# debian/), lintian with no error and no warning, then, as root, installed, looked at (the
# versions, the manual, the unit by systemd-analyze verify, the udev rules, the user and group
# paxlnk, the conffile, the service's start without ports) and purged, after which nothing of
# theirs is left but what Debian keeps on purge (the system user and group).
#
# One run at a time on a machine (a lock in /run/lock): two suites at once would install and
# purge under each other. Packages of these names installed already (the machine's own) are
# never touched: the installing half is skipped then.
#
# Usage: debian_package_test.sh SOURCE_DIR VERSION      (exit 77: skipped)
set -euo pipefail
source_dir=$1 version=$2

for tool in dpkg-buildpackage dh lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not on this machine (scripts/setup installs it)"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/paxlnk-debian-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Built without debugging information (dpkg-buildflags' -g stripped, no -dbgsym packages): it
# changes no instruction of the programs (GCC's -g never does) nor anything this test checks,
# and takes a quarter of the build's time.
DEB_CXXFLAGS_STRIP="-g ${DEB_CXXFLAGS_STRIP:-}" DEB_BUILD_OPTIONS="noddebs ${DEB_BUILD_OPTIONS:-}" \
  PAXLNK_JOBS=${PAXLNK_JOBS:-4} "$source_dir/scripts/package" "$scratch/out" >"$scratch/package.log" 2>&1 || {
  cat "$scratch/package.log"
  echo "FAILED: scripts/package did not build the packages"
  exit 1
}
arch=$(dpkg --print-architecture)
paxlnk_deb=$scratch/out/paxlnk_${version}_${arch}.deb
paxterm_deb=$scratch/out/paxterm_${version}_${arch}.deb
for deb in "$paxlnk_deb" "$paxterm_deb"; do
  [ -f "$deb" ] || { echo "FAILED: no $(basename "$deb"): $(ls "$scratch/out")"; exit 1; }
done

# lintian: an error or a warning fails (an override needs its comment in debian/).
if ! lintian --fail-on error,warning "$paxlnk_deb" "$paxterm_deb" >"$scratch/lintian.log" 2>&1; then
  grep -v '^running with root' "$scratch/lintian.log"
  fail "lintian reports errors or warnings"
fi
# The simulator is not in the production package, nor the program in the simulator's.
dpkg-deb -c "$paxlnk_deb" | grep -q ' \./usr/bin/paxterm$' && fail "paxlnk ships paxterm"
dpkg-deb -c "$paxterm_deb" | grep -q ' \./usr/bin/paxlnk$' && fail "paxterm ships paxlnk"

if [ "$(id -u)" -ne 0 ]; then
  echo "built and checked by lintian; installing needs root: not done"
  exit $((failures > 0))
fi

exec 9>/run/lock/paxlnk-debian-package-test.lock
flock -w 600 9 || { echo "FAILED: another run holds the lock for 10 minutes"; exit 1; }
for package in paxlnk paxterm; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    echo "built and checked by lintian; $package is installed on this machine already: not"
    echo "installing over it"
    exit $((failures > 0))
  fi
done
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@" \
    >>"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; echo "FAILED: apt-get $*"; exit 1; }
}
apt_get install --no-install-recommends "$paxlnk_deb" "$paxterm_deb"
# Purged on every way out from here, so that a failed check leaves nothing installed.
trap 'apt_get purge paxlnk paxterm; rm -rf "$scratch"' EXIT
dpkg-query -L paxlnk paxterm | sort -u >"$scratch/files"

[ "$(paxlnk --version)" = "paxlnk $version" ] || fail "paxlnk --version says '$(paxlnk --version)'"
[ "$(paxterm --version)" = "paxterm $version" ] || fail "paxterm --version says '$(paxterm --version)'"
for page in paxlnk paxterm; do
  where=$(man -w "$page" 2>&1) || true
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
  MANPAGER=cat MANWIDTH=80 man "$page" 2>/dev/null | grep -q "^NAME" || fail "man $page shows no page"
done
unit=/lib/systemd/system/paxlnk-station.service
[ -f "$unit" ] || unit=/usr/lib/systemd/system/paxlnk-station.service
if systemd-analyze verify "$unit" >"$scratch/verify.log" 2>&1 && [ ! -s "$scratch/verify.log" ]; then
  :
else
  cat "$scratch/verify.log"
  fail "systemd-analyze verify $unit"
fi
grep -q '^Type=notify$' "$unit" || fail "the unit is not Type=notify"
grep -q '^User=paxlnk$' "$unit" || fail "the unit does not run as paxlnk"
rules=$(grep -E '/udev/rules\.d/70-paxlnk-cradles\.rules$' "$scratch/files" || true)
[ -n "$rules" ] && [ -f "$rules" ] || fail "no udev rules installed"
[ -f /usr/share/bash-completion/completions/paxlnk ] || fail "no bash completion installed"
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd paxlnk) || fail "no user paxlnk"
[ "${uid:-0}" -gt 0 ] && [ "${uid:-0}" -lt 1000 ] || fail "paxlnk is not a system user: uid ${uid:-none}"
[ "${home:-}" = /var/lib/paxlnk-station ] || fail "paxlnk's home is '${home:-}'"
[[ ${shell:-} == */nologin ]] || fail "paxlnk's shell is '${shell:-}'"
getent group paxlnk >/dev/null || fail "no group paxlnk"
dpkg-query -W -f='${Conffiles}\n' paxlnk | grep -q '^ /etc/default/paxlnk-station ' \
  || fail "/etc/default/paxlnk-station is not a conffile"
grep -q '^PAXLNK_STATION_PORTS=' /etc/default/paxlnk-station && fail "the defaults file sets ports"
# The unit's command line with the file as shipped: as the service's user, exit 64 and why.
status=0
output=$(cd / && env -i PATH=/usr/bin:/bin PAXLNK_STATION_PORTS= \
  setpriv --reuid=paxlnk --regid=paxlnk --init-groups /usr/bin/paxlnk STATION 2>&1 >/dev/null) \
  || status=$?
[ "$status" -eq 64 ] || fail "the service without ports exits $status, not 64"
[[ $output == *"PAXLNK_STATION_PORTS is empty"* ]] || fail "the service without ports says: $output"

apt_get purge paxlnk paxterm
trap 'rm -rf "$scratch"' EXIT
for package in paxlnk paxterm; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed\|config-files'; then
    fail "$package is still known to dpkg after its purge"
  fi
done
while read -r path; do
  [ -d "$path" ] && continue  # directories the system shares (/usr/bin, /etc/default, ...)
  [ -e "$path" ] || [ -L "$path" ] && fail "left after the purge: $path"
done <"$scratch/files"
[ -e /etc/default/paxlnk-station ] && fail "left after the purge: /etc/default/paxlnk-station"
[ -e /var/lib/systemd/deb-systemd-helper-enabled/paxlnk-station.service.dsh-also ] \
  && fail "left after the purge: deb-systemd-helper's state of the unit"
# What Debian keeps on purge: the system user and group (files may still be theirs).
getent passwd paxlnk >/dev/null || fail "the purge removed the user paxlnk, which Debian keeps"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "paxlnk and paxterm $version: built, lintian clean, installed, checked and purged"
