#!/usr/bin/env bash
# Builds the Debian package with cpack into a scratch directory and checks what it holds: its
# fields, its files (the two programs, their manual pages, the station's unit and example
# environment file, the udev rules) with their owners and modes and nothing outside /usr and
# /lib, a unit that starts the packaged program, a packaged program that runs, and maintainer
# scripts that the shell reads. Nothing is installed on this machine.
#
# Usage: package_test.sh BUILD_DIR CPACK VERSION      (exit 77: skipped)
set -euo pipefail
build=$1 cpack=$2 version=$3

for tool in "$cpack" dpkg-deb dpkg; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not on this machine"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/paxlnk-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAILED: cpack did not build the package"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/paxlnk_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  echo "FAILED: no $(basename "$deb"); cpack made: $(ls "$scratch/out")"
  exit 1
fi

# The fields, each as a pattern (bash [[ == ]]) its value must fit.
field_patterns=(
  "Package=paxlnk"
  "Version=$version"
  "Architecture=$arch"
  "Maintainer=?* <?*@?*>"
  "Section=comm"
  "Description=record file transfers with portable data-collection terminals *"
  "Depends=*libc6*"
  "Depends=*libstdc++6*"
)
for entry in "${field_patterns[@]}"; do
  name=${entry%%=*} pattern=${entry#*=}
  value=$(dpkg-deb -f "$deb" "$name")
  # shellcheck disable=SC2053 # the right side is a pattern on purpose
  [[ $value == $pattern ]] || fail "field $name is '$value', expected '$pattern'"
done
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *"group dialout"* ]] || fail "the description does not say that the devices need the group dialout"
[[ $description != *"&"*";"* ]] || fail "the description holds an XML entity: $description"

# Each file: mode, owner and path (a pattern: the unit and the rules go where the configured
# prefix and pkg-config put them, under /usr/lib or /lib).
dpkg-deb -c "$deb" >"$scratch/contents"
expected_files=(
  "-rwxr-xr-x root/root ./usr/bin/paxlnk"
  "-rwxr-xr-x root/root ./usr/bin/paxterm"
  "-rw-r--r-- root/root ./usr/share/man/man1/paxlnk.1"
  "-rw-r--r-- root/root ./usr/share/man/man1/paxterm.1"
  "-rw-r--r-- root/root ./*lib/systemd/system/paxlnk-station.service"
  "-rw-r--r-- root/root ./*lib/udev/rules.d/70-paxlnk-cradles.rules"
  "-rw-r--r-- root/root ./usr/share/paxlnk/paxlnk-station.default"
)
listed=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' "$scratch/contents")
for entry in "${expected_files[@]}"; do
  found=0
  while read -r line; do
    # shellcheck disable=SC2053
    [[ $line == $entry ]] && found=1
  done <<<"$listed"
  [ "$found" = 1 ] || fail "the package has no '$entry'"
done
count=$(wc -l <<<"$listed")
[ "$count" -eq "${#expected_files[@]}" ] || fail "the package holds $count files, not ${#expected_files[@]}"
awk '{ print $6 }' "$scratch/contents" | grep -v -E '^\./(usr|lib)(/|$)|^\./$' \
  | sed 's/^/FAILED: outside \/usr and \/lib: /' && failures=$((failures + 1))
awk '$2 != "root/root" { print }' "$scratch/contents" | sed 's/^/FAILED: not owned by root: /' \
  | grep . && failures=$((failures + 1))

dpkg-deb -x "$deb" "$scratch/files"
unit=$(find "$scratch/files" -name paxlnk-station.service)
exec_start=$(grep '^ExecStart=' "$unit")
[ "$exec_start" = 'ExecStart=/usr/bin/paxlnk STATION $PAXLNK_STATION_PORTS' ] \
  || fail "the packaged unit does not start the packaged paxlnk: $exec_start"
# The packaged (stripped) program runs: an unknown verb shows the usage text, opening no port.
usage=$("$scratch/files/usr/bin/paxlnk" HELP 2>&1) || fail "the packaged paxlnk exits $? on a usage text"
[[ $usage == *"Usage:"* ]] || fail "the packaged paxlnk printed no usage text: $usage"

dpkg-deb -e "$deb" "$scratch/control"
for script in postinst prerm postrm; do
  path=$scratch/control/$script
  if [ ! -x "$path" ]; then
    fail "no executable $script"
  elif ! sh -n "$path"; then
    fail "$script is not valid sh"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed on $(basename "$deb"):"
  cat "$scratch/contents"
  exit 1
fi
echo "$(basename "$deb"): fields, $(wc -l <<<"$listed") files, unit, program and scripts as expected"
