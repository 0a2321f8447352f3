#!/usr/bin/env bash
# Bash completion of velmar-signal, as TAB completes it: commands, options of a command, option values, files.
# Usage: completion_test.sh COMPLETION_SCRIPT VELMAR_SIGNAL
set -euo pipefail
# shellcheck source=/dev/null
source "$1"
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/recordings"
touch "$work/recordings/take1.wav"
cd "$work"

failures=0
# check "WORDS..." EXPECTED: completes the last word of WORDS (after the program) and compares the sorted offers.
check() {
    local expected=$2
    read -r -a COMP_WORDS <<<"$program $1"
    [[ "$1" == *" " || -z "$1" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velmar_signal
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: '$1' offers '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}
contains() {
    read -r -a COMP_WORDS <<<"$program $1"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velmar_signal
    if [[ " ${COMPREPLY[*]} " != *" $2 "* ]]; then
        echo "FAIL: '$1' does not offer '$2' (offers: ${COMPREPLY[*]})" >&2
        failures=$((failures + 1))
    fi
}

# Every command the program's --help lists is offered, and only commands.
commands=$("$program" --help | awk '/^Subcommands:/ {on = 1; next} on && /^$/ {on = 0} on {print $1}' | sort |
    tr '\n' ' ' | sed 's/ $//')
[[ "$commands" == *generate* && "$commands" == *decode* ]] || { echo "FAIL: --help lists '$commands'" >&2; exit 1; }
check "" "$commands"
check "gen" "generate"
check "generate --vox" "--vox-threshold"
check "generate --filter " "off on"
check "play --max-tx-time " "off"
check "generate --tx-on-delay " ""
check "generate --dir rec" "recordings"
check "decode --js" "--json"
check "decode recordings/t" "recordings/take1.wav"
check "listen --js" "--json"
check "listen --record recordings/t" "recordings/take1.wav"
contains "frame --" "--listings"
contains "play --" "--ptt2"
contains "--" "--help"
# An option given to one command is not offered for another.
read -r -a COMP_WORDS <<<"$program frame --"
COMP_CWORD=2
_velmar_signal
[[ " ${COMPREPLY[*]} " != *" --dir "* ]] || { echo "FAIL: frame offers --dir" >&2; failures=$((failures + 1)); }

[[ $failures -eq 0 ]] || exit 1
echo "completion checked"
