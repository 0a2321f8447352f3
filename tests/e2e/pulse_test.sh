#!/usr/bin/env bash
# velmar-signal through a private PulseAudio with a null sink: the device list holds the sink (and without libpulse
# says why it does not), a play reaches it,
# a sink that does not exist and one that goes away while the signal plays (as an unplugged USB card does) give
# exit 1, the message naming the device and a "failed" line in the transmission log.
set -euo pipefail
tool=$1
support=$(cd "$(dirname "$0")/../support" && pwd)
work=$(mktemp -d /tmp/velmar-pulse-test-XXXXXX)
# shellcheck source=../support/private_pulseaudio.sh
source "$support/private_pulseaudio.sh"
trap 'StopPrivatePulseAudio; rm -rf "$work"' EXIT
StartPrivatePulseAudio "$work"
export XDG_STATE_HOME=$work/state
log=$work/state/velmar/transmissions.log
mkdir "$work/out"
cd "$work/out"
frame=$("$tool" frame)

"$tool" devices | grep -qP '^pulse:velmar\tNull Output$' || { echo "FAIL: null sink not listed:"; "$tool" devices; exit 1; }
"$tool" devices --capture | grep -qP '^pulse:velmar\.monitor\t' || { echo "FAIL: monitor not listed"; exit 1; }
# Without the sound server's client library (loaded only for the list) the rest is listed, and the message names it.
VELMAR_PULSE_LIBRARY=libvelmar-absent.so.0 "$tool" devices >"$work/devices" 2>"$work/stderr"
if ! grep -q '^default' "$work/devices" || grep -q '^pulse:velmar' "$work/devices"; then
    cat "$work/devices"
    exit 1
fi
grep -qF "velmar-signal: the sound server's devices are not listed: cannot load the library "\
'libvelmar-absent.so.0 (package libpulse0): ' "$work/stderr" || { cat "$work/stderr"; exit 1; }

"$tool" play --device pulse:velmar >/dev/null
tail -n 1 "$log" | grep -qP "\t$frame\tpulse:velmar\t0\.0 dB\tplayed$" || { echo "FAIL: log after a play"; exit 1; }

set +e
"$tool" play --device pulse:velmar_no_such_sink >/dev/null 2>"$work/stderr"
status=$?
set -e
[[ $status -eq 1 ]] || { echo "FAIL: missing sink, status $status"; exit 1; }
grep -q '^velmar-signal: sound device "pulse:velmar_no_such_sink": ' "$work/stderr" || { cat "$work/stderr"; exit 1; }
tail -n 1 "$log" | grep -qP "\t$frame\tpulse:velmar_no_such_sink\t0\.0 dB\tfailed: .+" ||
    { echo "FAIL: log for a missing sink"; tail -n 1 "$log"; exit 1; }

# The sink goes away half a second into the sound.
"$tool" play --device pulse:velmar >/dev/null 2>"$work/stderr" &
player=$!
for _ in $(seq 200); do
    [[ -n $(pactl list short sink-inputs) ]] && break
    sleep 0.05
done
sleep 0.5
pactl unload-module module-null-sink
set +e
wait "$player"
status=$?
set -e
[[ $status -eq 1 ]] || { echo "FAIL: sink gone while playing, status $status"; exit 1; }
grep -q '^velmar-signal: sound device "pulse:velmar": cannot play: ' "$work/stderr" || { cat "$work/stderr"; exit 1; }
[[ $(wc -l <"$work/stderr") -eq 1 ]] || { cat "$work/stderr"; exit 1; }
tail -n 1 "$log" | grep -qP "\t$frame\tpulse:velmar\t0\.0 dB\tfailed: sound device \"pulse:velmar\": cannot play: " ||
    { echo "FAIL: log for a sink gone while playing"; tail -n 1 "$log"; exit 1; }
[[ $(wc -l <"$log") -eq 3 ]] || { echo "FAIL: log lines"; cat "$log"; exit 1; }
echo "pulse: ok"
