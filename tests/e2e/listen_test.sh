#!/usr/bin/env bash
# velmar-signal listen end to end through a private PulseAudio: the signal played into the null sink is decoded
# live from the sink's monitor (JSON lines that parse, text like decode), the recording holds exactly what was
# captured and decodes to the same frames, silence and clipping are warned of, SIGINT and SIGTERM end with exit 0,
# and a device that cannot be opened, a recording that cannot be created and a source that goes away give exit 1.
set -uo pipefail
tool=$1
support=$(cd "$(dirname "$0")/../support" && pwd)
work=$(mktemp -d /tmp/velmar-listen-test-XXXXXX)
# shellcheck source=../support/private_pulseaudio.sh
source "$support/private_pulseaudio.sh"
source "$(dirname "$0")/checks.sh"
listener=
reader=
cleanup() {
    [[ -n $listener ]] && kill "$listener" 2>/dev/null
    [[ -n $reader ]] && kill "$reader" 2>/dev/null
    StopPrivatePulseAudio
    [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
StartPrivatePulseAudio "$work"
export XDG_STATE_HOME=$work/state
cd "$work" || exit 1
monitor=pulse:velmar.monitor

# wait_for FILE TEXT: waits up to 30 s for $work/FILE to hold TEXT (the sound takes its real time to arrive).
wait_for() {
    for _ in $(seq 300); do
        grep -qF -- "$2" "$work/$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "$1 never showed '$2': $(head -c 1500 "$work/$1")"
    return 1
}

# listen ARGS... in the background, stdout through a pipe into $work/frames, stderr into $work/listen.err.
start_listening() {
    rm -f "$work/frames" "$work/listen.err" "$work/frames.pipe"
    mkfifo "$work/frames.pipe"
    cat "$work/frames.pipe" >"$work/frames" &
    reader=$!
    "$tool" listen --device "$monitor" "$@" >"$work/frames.pipe" 2>"$work/listen.err" &
    listener=$!
    wait_for listen.err "listening to \"$monitor\""
}

# stop_listening SIGNAL EXPECTED_STATUS
stop_listening() {
    kill -"$1" "$listener" 2>/dev/null
    wait "$listener"
    local status=$?
    listener=
    wait "$reader"
    reader=
    [[ $status -eq $2 ]] || fail "listen ended by $1 with status $status, expected $2: $(cat "$work/listen.err")"
}

expect 0 "$tool" generate --dir "$work" --ptt2 12
frame=$(head -n 1 "$work/out")
# The signal as played: a quarter second of silence first (PulseAudio may skip the first few milliseconds of a
# new stream on a sink that is already running), and the same at four times the amplitude, clipped at full scale.
python3 - "$work" <<'PY' || fail "writing the signals to play"
import array, sys, wave
work = sys.argv[1]
with wave.open(work + "/_qq.wav") as w:
    samples = array.array("h", w.readframes(w.getnframes()))
assert max(abs(s) for s in samples) < 32767, "the signal itself must not clip"
lead = array.array("h", bytes(2 * 4000))
for name, signal in (("signal.wav", samples), ("clipped.wav", array.array("h", (max(-32768, min(32767, 4 * s)) for s in samples)))):
    with wave.open(f"{work}/{name}", "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes((lead + signal).tobytes())
PY

# JSON and a recording: silence is told after 5 s of the idle sink, the frame the moment it is decoded.
start_listening --json --record "$work/rec.wav"
wait_for listen.err "silence since 0.0 s: nothing above -60 dBFS for 5.0 s"
# Held up (a busy machine, a stopped job) for the whole signal: the sound server keeps the sound until it is read.
kill -STOP "$listener"
paplay -d velmar "$work/signal.wav" || fail "paplay"
kill -CONT "$listener"
wait_for frames '"check_code":"good"'
wait_for listen.err "sound again at"
sleep 0.5 # a little silence after the signal in the recording
stop_listening INT 0
grep -q "^velmar-signal: stopped by SIGINT after .* (\([0-9]*\) samples), 1 frame, \1 samples recorded in $work/rec.wav$" \
    "$work/listen.err" || fail "summary after SIGINT: $(cat "$work/listen.err")"
grep -q "clipping" "$work/listen.err" && fail "clipping told for a signal that does not clip: $(cat "$work/listen.err")"
grep -q "lost" "$work/listen.err" && fail "a loss told where nothing was lost: $(cat "$work/listen.err")"
captured=$(sed -n 's/.*stopped by SIGINT after .* (\([0-9]*\) samples).*/\1/p' "$work/listen.err")
expect 0 "$tool" decode --json "$work/rec.wav"
mv "$work/out" "$work/redecoded"
python3 - "$work" "$frame" "$captured" "$monitor" <<'PY' || fail "frames and recording: $(cat "$work/frames")"
import array, json, struct, sys
work, frame, captured, monitor = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
live = [json.loads(line) for line in open(work + "/frames").read().splitlines()]
assert len(live) == 1, live
assert live[0]["file"] == monitor and live[0]["bytes"] == frame and live[0]["check_code"] == "good", live[0]
assert len(live[0]["parameters"]) == 12 and live[0]["parameters"][11]["value"] == 12.0
assert live[0]["time"] > 5.0, "the signal came after the silence"

# The recording is a complete WAVE: every size in its header agrees with the file, and it holds what was captured.
data = open(work + "/rec.wav", "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE" and struct.unpack("<I", data[4:8])[0] == len(data) - 8
at, chunks = 12, {}
while at + 8 <= len(data):
    name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    chunks[name] = (at + 8, size)
    at += 8 + size + (size & 1)
assert at == len(data), "chunks end with the file"
fmt = struct.unpack("<HHIIHH", data[chunks[b"fmt "][0]:chunks[b"fmt "][0] + 16])
assert fmt == (1, 1, 16000, 32000, 2, 16), fmt
start, size = chunks[b"data"]
assert size == 2 * captured, (size, captured)
recorded = array.array("h", data[start:start + size])

# What was captured is the signal exactly as played (the null sink passes it bit for bit), and silence around it.
played = array.array("h", open(work + "/_qq.wav", "rb").read()[44:])
middle = played[len(played) // 2:len(played) // 2 + 32].tobytes()
found = recorded.tobytes().find(middle)
assert found >= 0 and found % 2 == 0, "the signal is not in the recording"
begin = found // 2 - len(played) // 2
assert recorded[begin:begin + len(played)] == played, "the recording differs from the signal played"
assert not any(recorded[:begin]) and not any(recorded[begin + len(played):]), "sound outside the signal"
assert abs(begin / 16000 - live[0]["time"]) < 0.05, (begin, live[0]["time"])

# Decoded again from the recording: the same frame at the same time.
again = [json.loads(line) for line in open(work + "/redecoded").read().splitlines()]
assert len(again) == 1 and again[0]["bytes"] == frame
assert abs(again[0]["time"] - live[0]["time"]) < 0.001, (again[0]["time"], live[0]["time"])
PY

# Text as decode prints it, clipping warned of; SIGTERM ends it like SIGINT.
start_listening
paplay -d velmar "$work/clipped.wav" || fail "paplay"
wait_for frames "check code good"
wait_for listen.err "samples at full scale"
stop_listening TERM 0
contains frames "$monitor: frame 1 at "
contains frames "$frame"
contains frames "12.0 seconds = 12 s"
grep -q "^velmar-signal: clipping at [0-9.]* s: [0-9]* samples at full scale in the last [0-9.]* s; turn the input level down$" \
    "$work/listen.err" || fail "clipping message: $(cat "$work/listen.err")"
grep -q "lost" "$work/listen.err" && fail "a loss told where nothing was lost: $(cat "$work/listen.err")"
grep -q "^velmar-signal: stopped by SIGTERM after .*, 1 frame$" "$work/listen.err" ||
    fail "summary after SIGTERM: $(cat "$work/listen.err")"

# Standard output closed (a reader that went away): the first frame ends listening with exit 1 and the reason,
# the recording complete with the whole signal in it.
rm -f "$work/listen.err"
{
    "$tool" listen --device "$monitor" --record "$work/broken.wav" 2>"$work/listen.err"
    echo "$?" >"$work/broken.status"
} | true &
wait_for listen.err "listening to \"$monitor\""
paplay -d velmar "$work/signal.wav" || fail "paplay"
for _ in $(seq 300); do
    [[ -s $work/broken.status ]] && break
    sleep 0.1
done
[[ $(cat "$work/broken.status") == 1 ]] || fail "listen with a closed stdout: exit $(cat "$work/broken.status")"
grep -q "^velmar-signal: cannot write the frames to standard output: Broken pipe; stopped after .* (\([0-9]*\) samples), 1 frame, \1 samples recorded in $work/broken.wav$" \
    "$work/listen.err" || fail "closed stdout: $(cat "$work/listen.err")"
expect 0 "$tool" decode "$work/broken.wav"
contains out "check code good"

: exit 1 naming the device, the recording complete.
start_listening --record "$work/gone.wav"
for _ in $(seq 300); do
    [[ $(stat -c %s "$work/gone.wav") -gt $((44 + 16000)) ]] && break
    sleep 0.1
done
pactl unload-module module-null-sink
for _ in $(seq 300); do
    kill -0 "$listener" 2>/dev/null || break
    sleep 0.1
done
stop_listening TERM 1
grep -q "^velmar-signal: sound device \"$monitor\": cannot record: .*; stopped after .* (\([0-9]*\) samples), 0 frames, \1 samples recorded in $work/gone.wav$" \
    "$work/listen.err" || fail "source gone: $(cat "$work/listen.err")"
python3 - "$work/gone.wav" <<'PY' || fail "recording after the source went away"
import os, sys, wave
with wave.open(sys.argv[1]) as w:
    assert w.getnframes() > 0 and os.path.getsize(sys.argv[1]) == 44 + 2 * w.getnframes()
PY

# A device that never runs dry (ALSA's null gives silence as fast as it is read): read in bounded pieces, so it
# runs until the signal instead of asking for all memory at once.
"$tool" listen --device null --json >"$work/out" 2>"$work/err" &
endless=$!
sleep 2
kill -INT "$endless"
wait "$endless"
status=$?
[[ $status -eq 0 ]] || fail "listen on the null device ended with $status: $(tail -c 600 "$work/err")"
contains err "stopped by SIGINT"

# A device that cannot be opened, a recording that cannot be created: exit 1 with the name and the reason.
expect 1 "$tool" listen --device pulse:velmar_no_such_source
contains err '"pulse:velmar_no_such_source"'
expect 1 "$tool" listen --device null --record "$work/no/such/folder/rec.wav"
contains err "$work/no/such/folder/rec.wav"
contains err "No such file or directory"
mkfifo "$work/fifo"
expect 1 "$tool" listen --device null --record "$work/fifo"
contains err "named pipe"
expect 2 "$tool" listen --frobnicate

# A full file system (a small tmpfs in a mount namespace of our own, where the system allows one; ALSA's null
# device gives silence as fast as it is read): exit 1 naming the file and the reason, and the recording a complete
# WAVE of the samples that fit, as many as the summary says.
if unshare -rm true 2>/dev/null; then
    unshare -rm bash -s "$tool" "$work" >"$work/full" 2>&1 <<'SCRIPT'
tool=$1 work=$2
mkdir -p "$work/tmpfs" && mount -t tmpfs -o size=$((16 * 4096)) none "$work/tmpfs" || exit 0
"$tool" listen --device null --record "$work/tmpfs/rec.wav"
echo "exit $?"
python3 - "$work/tmpfs/rec.wav" <<'PY'
import os, sys, wave
with wave.open(sys.argv[1]) as w:
    print("samples", w.getnframes(), "size", os.path.getsize(sys.argv[1]) - 44 - 2 * w.getnframes())
PY
SCRIPT
    contains full "velmar-signal: cannot write file \"$work/tmpfs/rec.wav\": No space left on device; stopped after "
    contains full "exit 1"
    samples=$(sed -n 's/^samples \([0-9]*\) size 0$/\1/p' "$work/full")
    [[ -n $samples && $samples -gt 30000 ]] || fail "the recording on a full file system: $(cat "$work/full")"
    contains full " samples), 0 frames, $samples samples recorded in $work/tmpfs/rec.wav"
else
    echo "SKIP: no mount namespace here, the full file system is not tried"
fi

if [[ $failures -gt 0 ]]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "listen end to end: all passed"
