#!/usr/bin/env bash
# velmar-signal play on one of two sinks of a private PulseAudio (run inside with_private_pulseaudio.sh, whose sink
# "velmar" is the default): left alone the signal plays; the chosen sink removed while it plays, the server moves
# the stream to the other sink, and the send must end as failed (exit 1, the message and the log naming the device)
# rather than send the rest of the signal through the wrong sink.
set -euo pipefail
tool=$1
work=$(mktemp -d /tmp/velmar-sink-removed-XXXXXX)
module=
trap '[[ -n $module ]] && pactl unload-module "$module" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
log=$work/state/velmar/transmissions.log
mkdir "$work/out"
cd "$work/out"
frame=$("$tool" frame)
module=$(pactl load-module module-null-sink sink_name=velmar_first rate=16000 channels=1 format=s16le)

"$tool" play --device pulse:velmar_first >/dev/null
tail -n 1 "$log" | grep -qP "\t$frame\tpulse:velmar_first\t0\.0 dB\tplayed$" ||
    { echo "FAIL: log after a play left alone"; cat "$log"; exit 1; }

"$tool" play --device pulse:velmar_first >/dev/null 2>"$work/stderr" &
player=$!
for _ in $(seq 200); do
    pactl list short sink-inputs | grep -q . && break
    sleep 0.05
done
sleep 0.5
pactl unload-module "$module"
module=
set +e
wait "$player"
status=$?
set -e
[[ $status -eq 1 ]] || { echo "FAIL: sink removed while playing, status $status"; cat "$work/stderr"; exit 1; }
expected='sound device "pulse:velmar_first": cannot play: device removed'
[[ $(cat "$work/stderr") == "velmar-signal: $expected" ]] || { echo "FAIL: message"; cat "$work/stderr"; exit 1; }
t=$'\t'
tail -n 1 "$log" | grep -qF "$t$frame${t}pulse:velmar_first${t}0.0 dB${t}failed: $expected" ||
    { echo "FAIL: log for a sink removed while playing"; cat "$log"; exit 1; }
[[ $(wc -l <"$log") -eq 2 ]] || { echo "FAIL: log lines"; cat "$log"; exit 1; }
echo "sink removed: ok"
