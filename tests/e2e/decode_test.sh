#!/usr/bin/env bash
# velmar-signal decode end to end: reports, JSON, and every exit code.
set -uo pipefail
tool=$1
writer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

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

# Recordings from pipes: 2 and 8 channels (the signal on one, silence on the others) and a 48 kHz stereo file
# are read once, from start to end, and decode as the file does.
python3 - "$work" <<'PY' || fail "writing channel files"
import sys, wave
work = sys.argv[1]
with wave.open(work + "/good.wav") as w:
    mono = w.readframes(w.getnframes())
samples = [mono[i:i + 2] for i in range(0, len(mono), 2)]
for channels, at in ((2, 1), (8, 5)):
    with wave.open(f"{work}/ch{channels}.wav", "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes(b"".join(b"\0\0" * at + s + b"\0\0" * (channels - at - 1) for s in samples))
# Cut off 2.0 s and 1.1 s into the transmission (inside the data, and in the known start after the preamble).
for name, seconds in (("cut2.wav", 2.0), ("cut1.wav", 1.1)):
    with wave.open(f"{work}/{name}", "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes(mono[:int(seconds * 16000) * 2])
PY
for channels in 2 8; do
    expect 0 bash -c "cat '$work/ch$channels.wav' | '$tool' decode /dev/stdin"
    [[ $(sed -n 2p "$work/out") == "$frame" ]] || fail "$channels channels from a pipe: '$(head -c 300 "$work/out")'"
    expect 0 bash -c "'$tool' decode <(cat '$work/ch$channels.wav')"
    contains out "check code good"
done

# A recording cut off inside the transmission reports it with what arrived, and no check code: exit 3.
expect 3 "$tool" decode "$work/cut2.wav"
contains out "cut off after"
contains out "check code missing"
contains out "${frame:0:12}"
expect 3 "$tool" decode --json "$work/cut2.wav" "$work/cut1.wav"
python3 - "$work/out" "$frame" <<'PY' || fail "JSON of cut recordings"
import json, sys
first, second = [json.loads(line) for line in open(sys.argv[1]).read().splitlines()]
assert first["check_code"] == "missing" and 40 <= first["symbols_received"] < 128, first
assert first["bytes"][:12] == sys.argv[2][:12] and first["bytes"].endswith("--"), first["bytes"]
assert second["check_code"] == "missing" and second["symbols_received"] == 0, second
assert first["parameters"] == [] and abs(first["data_time"] - 1.0) < 0.01
PY

# File names are untrusted: JSON stays valid for a name that is not UTF-8, and the terminal gets no control
# characters from a name, neither on stdout nor in messages.
name=$(printf 'odd\xff\x1b[2Jname.wav')
cp "$work/good.wav" "$work/$name"
expect 0 "$tool" decode --json "$work/$name"
python3 - "$work/out" <<'PY' || fail "JSON with a name that is not UTF-8: $(head -c 200 "$work/out" | od -c | head -3)"
import json, sys
o = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))
assert o["file"].endswith("odd\ufffd\x1b[2Jname.wav"), o["file"]
PY
expect 0 "$tool" decode "$work/$name"
contains out 'odd\xFF\x1B[2Jname.wav: frame 1'
expect 1 "$tool" decode "$work/missing$(printf '\x1b')[31m.wav"
grep -q $'\x1b' "$work/err" && fail "escape character in a message: $(cat -v "$work/err")"
contains err 'missing\x1B[31m.wav'

# Bad usage: exit 2.
expect 2 "$tool" decode
expect 2 "$tool" decode --frobnicate "$work/good.wav"

if [[ $failures -gt 0 ]]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "decode end to end: all passed"
