#!/usr/bin/env bash
# Parameter sets with velmar-signal: --set for frame, generate and play; decode --save-set and --expect.
set -uo pipefail
tool=$1
writer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

lacks() {
    ! grep -qF -- "$2" "$work/$1" || fail "$1 has '$2': $(head -c 600 "$work/$1")"
}

# set FILE NAME OPEN-TONE MAX-TX-TIME-ENABLED: a set file as an operator might write it.
write_set() {
    cat >"$1" <<JSON
{
  "format": "velmar-parameter-set",
  "version": 1,
  "name": "$2",
  "parameters": {
    "vox-threshold": 7, "tx-on-delay": 2, "tx-off-delay": 40, "min-pause": 3,
    "max-tx-time": 90, "pause-enter": 20, "pause-exit": 11, "max-active": 30,
    "open-tone": $3, "ptt1": 5, "ptt-pause": 6, "ptt2": 7
  },
  "enabled": {"max-tx-time": $4, "pause-enter": true, "max-active": true, "open-tone": true, "ptt1": true}
}
JSON
}

# The set's values reach the frame; options given as well override them.
write_set "$work/hill.json" "Hill" 1800 false
expect 0 "$tool" frame --vox-threshold 7 --tx-on-delay 2 --tx-off-delay 40 --min-pause 3 --max-tx-time off \
    --pause-enter 20 --pause-exit 11 --max-active 30 --open-tone 1800 --ptt1 5 --ptt-pause 6 --ptt2 7
by_options=$(cat "$work/out")
expect 0 "$tool" frame --set "$work/hill.json"
[[ $(cat "$work/out") == "$by_options" ]] || fail "frame --set '$(cat "$work/out")', by options '$by_options'"
expect 0 "$tool" frame --set "$work/hill.json" --open-tone 1750 --max-tx-time 100
[[ $(cat "$work/out") == "01 02 07 02 28 03 64 14 0B 1E AF 32 3C 46 "* ]] || fail "overridden: $(cat "$work/out")"
expect 0 "$tool" frame --set "$work/hill.json" --ptt1 off
[[ $(cut -c 1-41 "$work/out") == "01 02 07 02 28 03 00 14 0B 1E B4 00 3C 46" ]] || fail "ptt1 off: $(cat "$work/out")"

# generate and play read the set too.
mkdir "$work/gen"
expect 0 "$tool" generate --set "$work/hill.json" --dir "$work/gen"
[[ $(head -n 1 "$work/out") == "$by_options" ]] || fail "generate --set: $(head -n 1 "$work/out")"
expect 0 "$tool" play --help
contains out "--set FILE"

# decode --save-set writes the first good frame's parameters; the saved set makes the same frame.
"$writer" "$(echo "$by_options" | tr -d ' ')" "$work/hill.wav" || fail "writer"
expect 0 "$tool" decode --save-set "$work/saved.json" "$work/hill.wav"
contains out "check code good"
expect 0 "$tool" frame --set "$work/saved.json"
[[ $(cat "$work/out") == "$by_options" ]] || fail "saved set gives '$(cat "$work/out")'"
python3 - "$work/saved.json" <<'PY' || fail "saved set's JSON"
import json, sys
s = json.load(open(sys.argv[1]))
assert s["format"] == "velmar-parameter-set" and s["version"] == 1, s
assert s["enabled"]["max-tx-time"] is False, s["enabled"]
assert s["parameters"]["open-tone"] == 1800 and s["parameters"]["ptt2"] == 7, s["parameters"]
assert s["comment"].startswith("decoded from hill.wav, frame at 0.0"), s["comment"]
PY

# decode --expect: a matching recording exits 0 and prints the usual report.
expect 0 "$tool" decode --expect "$work/hill.json" "$work/hill.wav"
contains out "check code good"
[[ ! -s "$work/err" ]] || fail "matching recording reported: $(cat "$work/err")"
expect 0 "$tool" decode --json --expect "$work/hill.json" "$work/hill.wav" "$work/hill.wav"

# A differing recording: one line per differing parameter, exit 5.
write_set "$work/plan.json" "Plan" 1750 true
expect 5 "$tool" decode --expect "$work/plan.json" "$work/hill.wav"
contains out "check code good"
contains err "$work/hill.wav: frame 1 at 0.0"
contains err "s: group 5 max-tx-time is off, the set has 90 seconds"
contains err "s: group 9 open-tone is 1800 hertz, the set has 1750 hertz"
[[ $(wc -l <"$work/err") -eq 2 ]] || fail "two differing parameters, lines: $(cat "$work/err")"
# Among several recordings one that differs is enough, and only it is reported.
expect 0 "$tool" decode --expect "$work/hill.json" "$work/hill.wav" "$work/gen/_qq.wav"
mkdir "$work/other"
expect 0 "$tool" generate --set "$work/hill.json" --ptt-pause 8 --dir "$work/other"
expect 5 "$tool" decode --expect "$work/hill.json" "$work/hill.wav" "$work/other/_qq.wav" "$work/gen/_qq.wav"
contains err "$work/other/_qq.wav: frame 1 at"
contains err "group 10 ptt-pause is 8.0 seconds, the set has 6.0 seconds"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "one differing parameter, lines: $(cat "$work/err")"

# A frame whose check code is wrong never matches.
bad=$(echo "$by_options" | tr -d ' ' | cut -c 1-28)0000
"$writer" "$bad" "$work/bad.wav" || fail "writer"
expect 5 "$tool" decode --expect "$work/hill.json" "$work/bad.wav"
contains err "check code BAD"
# Nothing found is not a match either: the decoder's exit code stays.
"$writer" silence "$work/silence.wav" || fail "writer"
expect 4 "$tool" decode --expect "$work/hill.json" "$work/silence.wav"

# --save-set without a good frame, and with a frame that no panel makes (2.5 s), writes nothing.
expect 3 "$tool" decode --save-set "$work/none.json" "$work/bad.wav"
contains err "no frame with a good check code"
[[ ! -e "$work/none.json" ]] || fail "set written without a good frame"
half=$(python3 - <<'PY'
frame = bytes.fromhex("010205011E013C3C1432AF141E19")
crc = 0xFFFF
for b in frame:
    crc ^= b << 8
    for _ in range(8):
        crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
print(frame.hex().upper() + "%04X" % crc)
PY
)
"$writer" "$half" "$work/half.wav" || fail "writer"
expect 6 "$tool" decode --save-set "$work/half.json" "$work/half.wav"
contains err "group 10 ptt2: byte 25 (2.5 s) is no value of the panel"
[[ ! -e "$work/half.json" ]] || fail "set written for a frame no panel makes"

# Sets that are not sets: exit 2 naming the file and the field; unreadable files exit 1; nothing is written.
sed 's/"open-tone": 1800/"open-tone": "1800"/' "$work/hill.json" >"$work/text.json"
expect 2 "$tool" generate --set "$work/text.json" --dir "$work/gen2"
contains err "\"$work/text.json\" is not a parameter set: field \"parameters.open-tone\" is \"1800\", expected a whole number"
[[ ! -e "$work/gen2" ]] || fail "generate wrote after a refused set"
sed 's/"ptt2": 7/"ptt2": 26/' "$work/hill.json" >"$work/range.json"
expect 2 "$tool" frame --set "$work/range.json"
contains err "field \"parameters.ptt2\" is 26, outside 2..25"
expect 2 "$tool" decode --expect "$work/range.json" "$work/hill.wav"
[[ ! -s "$work/out" ]] || fail "decoded despite a refused set"
expect 1 "$tool" frame --set "$work"
contains err "Is a directory"
expect 1 "$tool" frame --set "$work/missing.json"
contains err "$work/missing.json"
expect 1 "$tool" decode --save-set "$work/no/such/folder/set.json" "$work/hill.wav"
contains err "$work/no/such/folder/set.json"

if [[ $failures -gt 0 ]]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "parameter sets end to end: all passed"
