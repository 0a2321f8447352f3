#!/usr/bin/env bash
# velmar-signal decode end to end: reports, JSON, and every exit code.
set -uo pipefail
tool=$1
writer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect CODE COMMAND...: runs the command, keeps stdout and stderr in $work/out and $work/err.
expect() {
    local want=$1
    shift
    "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [[ $got -eq $want ]] || fail "'$*' exited $got, expected $want; stderr: $(cat "$work/err")"
}

contains() {
    grep -qF -- "$2" "$work/$1" || fail "$1 lacks '$2': $(head -c 400 "$work/$1")"
}

# A signal the tool made itself decodes to the frame it printed.
expect 0 "$tool" generate --dir "$work" --max-tx-time off --ptt2 12
frame=$(head -n 1 "$work/out")
mv "$work/_qq.wav" "$work/good.wav"
expect 0 "$tool" decode "$work/good.wav"
[[ $(sed -n 2p "$work/out") == "$frame" ]] || fail "decoded bytes '$(sed -n 2p "$work/out")' differ from '$frame'"
contains out "check code good"
contains out "maximum transmission time"
contains out "off"
contains out "12.0 seconds = 12 s"

# JSON: one object per frame.
expect 0 "$tool" decode --json "$work/good.wav"
python3 - "$work/out" "$frame" <<'PY' || fail "JSON output"
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 1, lines
o = json.loads(lines[0])
assert o["bytes"] == sys.argv[2], o["bytes"]
assert o["check_code"] == "good"
assert len(o["parameters"]) == 12
assert o["parameters"][4]["enabled"] is False and o["parameters"][4]["value"] is None
assert o["parameters"][11]["value"] == 12.0
assert abs(o["time"]) < 0.01 and abs(o["data_time"] - 1.0) < 0.01
PY

# A frame whose check code is wrong: found, reported, exit 3.
"$writer" 0102050100003C3C1432AF141E280000 "$work/bad.wav" || fail "writer"
expect 3 "$tool" decode "$work/bad.wav"
contains out "check code BAD"
contains out "01 02 05 01 00 00 3C 3C 14 32 AF 14 1E 28 00 00"
expect 3 "$tool" decode --json "$work/bad.wav"
contains out '"check_code":"bad"'

# Silence: nothing found, exit 4.
"$writer" silence "$work/silence.wav" || fail "writer"
expect 4 "$tool" decode "$work/silence.wav"
contains err "no transmission found"

# Files that cannot be read: exit 1 with the path and the reason.
expect 1 "$tool" decode "$work/missing.wav"
contains err "$work/missing.wav"
contains err "No such file or directory"
echo "not a sound" >"$work/text.wav"
expect 1 "$tool" decode "$work/text.wav"
contains err "$work/text.wav"
expect 1 "$tool" decode "$work"
contains err "Is a directory"

# Several files: every one is reported, the worst decides.
expect 0 "$tool" decode "$work/good.wav" "$work/good.wav"
[[ $(grep -c "check code good" "$work/out") -eq 2 ]] || fail "two files, two reports"
expect 3 "$tool" decode "$work/good.wav" "$work/bad.wav"
expect 4 "$tool" decode "$work/bad.wav" "$work/silence.wav"
expect 1 "$tool" decode "$work/silence.wav" "$work/missing.wav" "$work/good.wav"
contains out "check code good"

# Bad usage: exit 2.
expect 2 "$tool" decode
expect 2 "$tool" decode --frobnicate "$work/good.wav"

if [[ $failures -gt 0 ]]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "decode end to end: all passed"
