#!/usr/bin/env bash
# Bash completion of velmar-signal, as TAB completes it: commands, options of a command, option values, files,
# sound devices (of a private PulseAudio).
# Usage: completion_test.sh COMPLETION_SCRIPT VELMAR_SIGNAL PRIVATE_PULSEAUDIO_SH
set -euo pipefail
# shellcheck source=/dev/null
source "$1"
program=$2
# shellcheck source=/dev/null
source "$3"
work=$(mktemp -d)
trap 'StopPrivatePulseAudio; rm -rf "$work"' EXIT
mkdir "$work/recordings"
touch "$work/recordings/take1.wav"
cd "$work"

failures=0
# Sets up what bash hands a completion function for the line "PROGRAM WORDS..." with the cursor at its end: the line,
# and the words split at blanks and at ':' and '=' (of COMP_WORDBREAKS), which stand as words of their own.
typed() {
    COMP_LINE="$program $1"
    COMP_POINT=${#COMP_LINE}
    mapfile -t COMP_WORDS < <(printf '%s' "$COMP_LINE" | grep -oE '[^ :=]+|[:=]+')
    [[ "$1" == *" " || -z "$1" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}
# check "WORDS..." EXPECTED: completes the last word of WORDS (after the program) and compares the sorted offers.
check() {
    local expected=$2
    typed "$1"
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
    typed "$1"
    COMPREPLY=()
    _velmar_signal
    if [[ " ${COMPREPLY[*]} " != *" $2 "* ]]; then
        echo "FAIL: '$1' does not offer '$2' (offers: ${COMPREPLY[*]})" >&2
        failures=$((failures + 1))
    fi
}

# Every command the program's --help lists is offered, and only commands.
commands=$("$program" --help | awk '/^Subcommands:/ {on = 1; next} on && /^$/ {on = 0} on && /^  [a-z]/ {print $1}' | sort |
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
typed "frame --"
_velmar_signal
[[ " ${COMPREPLY[*]} " != *" --dir "* ]] || { echo "FAIL: frame offers --dir" >&2; failures=$((failures + 1)); }

# The device names the program lists, capture devices for listen: a private PulseAudio's null sink "velmar" is
# listed as "pulse:velmar" and its monitor as "pulse:velmar.monitor". After a ':' readline replaces only what
# follows it, so that is what is offered.
StartPrivatePulseAudio "$work/pulse"
names() { "$program" devices "$@" | cut -f1 | sort | tr '\n' ' ' | sed 's/ $//'; }
playback=$(names)
capture=$(names --capture)
[[ " $playback " == *" pulse:velmar "* && " $capture " == *" pulse:velmar.monitor "* ]] ||
    { echo "FAIL: devices lists '$playback', --capture '$capture'" >&2; exit 1; }
[[ " $capture " != *" pulse:velmar "* ]] || { echo "FAIL: the sink listed for capture" >&2; exit 1; }
check "play --device " "$playback"
check "tone --device " "$playback"
check "listen --device " "$capture"
check "listen --json --device pul" "$(tr ' ' '\n' <<<"$capture" | grep '^pul' | tr '\n' ' ' | sed 's/ $//')"
check "listen --device pulse:" "$(tr ' ' '\n' <<<"$capture" | sed -n 's/^pulse://p' | tr '\n' ' ' | sed 's/ $//')"
check "listen --device pulse:velmar." "velmar.monitor"
check "play --device pulse:vel" "velmar"
check "listen --device pulse:velmar.monitor --rec" "--record"

[[ $failures -eq 0 ]] || exit 1
echo "completion checked"
