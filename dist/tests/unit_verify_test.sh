#!/usr/bin/env bash
# systemd-analyze verify on paxlnk-station.service as `cmake --install` installs it, to a
# scratch DESTDIR with the prefix /usr. Its ExecStart names /usr/bin/paxlnk, which verify wants
# to exist: the unit checked is a copy whose ExecStart is moved under the DESTDIR, nothing
# else changed. The manual page its Documentation= names is looked up among the installed
# ones. verify reports unknown keys and values it cannot parse but still exits 0, so any
# output at all fails the test.
#
# Usage: unit_verify_test.sh BUILD_DIR      (exit 77: skipped)
set -euo pipefail
build=$1

if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is not on this machine"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/paxlnk-unit-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log"

mapfile -t units < <(find "$root" -name paxlnk-station.service)
if [ "${#units[@]}" -ne 1 ]; then
  echo "expected one installed paxlnk-station.service, found ${#units[@]}: ${units[*]}"
  exit 1
fi
# The unit must start the paxlnk installed with it, at its path once installed.
program=$(find "$root" -path "*/bin/paxlnk" -type f)
exec_start=$(grep '^ExecStart=' "${units[0]}")
if [ "$exec_start" != "ExecStart=${program#"$root"} STATION \$PAXLNK_STATION_PORTS" ]; then
  echo "the installed unit does not start the installed paxlnk (${program#"$root"}): $exec_start"
  exit 1
fi

mkdir "$scratch/check"
unit=$scratch/check/paxlnk-station.service
sed "s|^ExecStart=/|ExecStart=$root/|" "${units[0]}" >"$unit"
status=0
MANPATH=$root/usr/share/man systemd-analyze verify "$unit" >"$scratch/verify.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$scratch/verify.log" ]; then
  echo "systemd-analyze verify (exit status $status) on the installed unit:"
  cat "$scratch/verify.log"
  exit 1
fi
echo "systemd-analyze verify: no remarks on ${units[0]#"$root"}"
