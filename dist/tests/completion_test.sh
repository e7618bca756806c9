#!/usr/bin/env bash
# The bash completion of paxlnk, driven as bash drives it: COMP_WORDS and COMP_CWORD set, the
# function called, COMPREPLY read. Run without bash-completion's helpers (the plain path).
set -euo pipefail
source "$1"
failures=0
expect() {  # expect "WORDS..." "EXPECTED REPLIES"
  local line=$1 wanted=$2
  read -ra COMP_WORDS <<<"$line"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  if [ "${line: -1}" = " " ]; then COMP_WORDS+=(""); COMP_CWORD=$((COMP_CWORD + 1)); fi
  COMPREPLY=()
  _paxlnk
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$wanted" ]; then
    echo "'$line': got '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/DATA.TXT"
expect "paxlnk TR" "TRANSMIT"
expect "paxlnk P" "PORTS"
expect "paxlnk --v" "--version"
expect "paxlnk receive 1 1" "1200 19200 115200"
expect "paxlnk TRANSMIT " "1 2 3 4 5 6 7 8"
expect "paxlnk TRANSMIT 1 19200 $scratch/DA" "$scratch/DATA.TXT"
expect "paxlnk RECEIVE 1 19200 $scratch/DA" ""
expect "paxlnk STATION 1 9" "9 90 91 92 93 94 95 96 97 98 99"
expect "paxlnk STATION 4:9" "4:9600"
expect "paxlnk PORTS " ""
[ "$(complete -p paxlnk)" = "complete -F _paxlnk paxlnk" ] || { echo "not registered"; failures=$((failures + 1)); }
exit $((failures > 0))
