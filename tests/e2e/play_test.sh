#!/usr/bin/env bash
# velmar-signal play end to end: the sound reaches ALSA's default device (or the one named), captured by the file
# plugin in a temporary HOME, and equals the samples of "_qq.wav" up to the last signal sample (scaled by
# --level-db), its trailing silence not played; two plays at once in one folder each send their own signal; a device
# that is missing or fails while playing is said on stderr with exit 1; every play leaves a line in the transmission
# log.
set -euo pipefail
tool=$1
work=$(mktemp -d /tmp/velmar-play-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/out"
{
    printf 'pcm.!default { type file slave.pcm "null" file "|cat >> %s" format "raw" }\n' "$work/captured.raw"
    for name in other 5 8 11 14 17 20; do
        printf 'pcm.velmar_%s { type file slave.pcm "null" file "|cat >> %s" format "raw" }\n' "$name" "$work/$name.raw"
    done
    # Writes fail once the sound has begun.
    printf 'pcm.velmar_full { type file slave.pcm "null" file "/dev/full" format "raw" }\n'
} >"$work/home/.asoundrc"
export HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_RUNTIME_DIR=$work/home XDG_STATE_HOME=$work/state
unset VELMAR_ALSA_DEVICE PULSE_SERVER
log=$work/state/velmar/transmissions.log
frame=$("$tool" frame --ptt1 4)

cd "$work/out"
"$tool" play --ptt1 4 >"$work/stdout"
[[ $(wc -c <_qq.wav) -eq 157580 ]] || { echo "FAIL: _qq.wav is not 157580 bytes"; exit 1; }
[[ -s 9_fmsig.h ]] || { echo "FAIL: 9_fmsig.h missing"; exit 1; }
grep -qx "$work/out/_qq.wav" "$work/stdout" || { echo "FAIL: path of _qq.wav not printed"; exit 1; }
tail -c +45 _qq.wav >"$work/expected.raw"
# What was played is the file's samples up to its last signal sample; only silence of the file is left unplayed.
python3 - "$work/expected.raw" "$work/captured.raw" <<'PY' || { echo "FAIL: captured sound is not _qq.wav's signal"; exit 1; }
import sys
file, played = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
assert file.startswith(played) and played, (len(file), len(played))
assert played[-2:] != b'\0\0' and not file[len(played):].strip(b'\0'), len(played)
assert len(file) - len(played) > 16000, len(played)  # more than half a second of the file's silence
PY
[[ $(wc -l <"$log") -eq 1 ]] || { echo "FAIL: log has not one line"; cat "$log"; exit 1; }
grep -qP "^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}\t$frame\tdefault\t0\.0 dB\tplayed\$" "$log" ||
    { echo "FAIL: log line does not match the frame $frame:"; cat "$log"; exit 1; }

# A level and a named device: the played samples are scaled, "_qq.wav" and "9_fmsig.h" stay byte for byte.
cp _qq.wav "$work/full.wav"
cp 9_fmsig.h "$work/full.h"
"$tool" play --ptt1 4 --device velmar_other --level-db -6.02 >/dev/null
cmp _qq.wav "$work/full.wav" || { echo "FAIL: _qq.wav changed with the level"; exit 1; }
cmp 9_fmsig.h "$work/full.h" || { echo "FAIL: 9_fmsig.h changed with the level"; exit 1; }
python3 - "$work/captured.raw" "$work/other.raw" <<'PY' || { echo "FAIL: samples at -6.02 dB"; exit 1; }
import array, sys
full, half = array.array('h'), array.array('h')
full.frombytes(open(sys.argv[1], 'rb').read())
half.frombytes(open(sys.argv[2], 'rb').read())
assert len(full) == len(half), (len(full), len(half))
gain = 10 ** (-6.02 / 20)
assert all(abs(h - gain * f) <= 0.5 for f, h in zip(full, half))
peak, half_peak = max(map(abs, full)), max(map(abs, half))
assert abs(2 * half_peak - peak) <= 2, (peak, half_peak)
PY
tail -n 1 "$log" | grep -qP "\t$frame\tvelmar_other\t-6\.0 dB\tplayed\$" || { echo "FAIL: log line of the level"; exit 1; }

# Plays at once in one folder, each with its own parameters and device: each sends its own signal, exactly as
# generate makes it (up to its last signal sample), in every round.
values="5 8 11 14 17 20"
for value in $values; do
    mkdir "$work/made$value"
    (cd "$work/made$value" && "$tool" generate --ptt2 "$value" >/dev/null && tail -c +45 _qq.wav >"$work/$value.expected")
done
for round in 1 2; do
    players=()
    for value in $values; do
        rm -f "$work/$value.raw"
        "$tool" play --ptt2 "$value" --device "velmar_$value" >/dev/null &
        players+=($!)
    done
    for player in "${players[@]}"; do
        wait "$player" || { echo "FAIL: plays at once, round $round"; exit 1; }
    done
    for value in $values; do
        python3 - "$work/$value.expected" "$work/$value.raw" <<'PY' || { echo "FAIL: play --ptt2 $value sent another signal, round $round"; exit 1; }
import sys
file, played = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
assert played and file.startswith(played) and not file[len(played):].strip(b'\0')
PY
    done
done

# A device that fails while playing: exit 1, one line naming it, a "failed" log line, the files stay.
set +e
"$tool" play --ptt1 4 --device velmar_full >/dev/null 2>"$work/stderr"
status=$?
set -e
[[ $status -eq 1 ]] || { echo "FAIL: exit status $status for a failing device, expected 1"; exit 1; }
grep -q '^velmar-signal: sound device "velmar_full": cannot play: ' "$work/stderr" ||
    { echo "FAIL: message for a failing device:"; cat "$work/stderr"; exit 1; }
[[ $(wc -l <"$work/stderr") -eq 1 ]] || { echo "FAIL: more than one line on stderr:"; cat "$work/stderr"; exit 1; }
tail -n 1 "$log" | grep -qP "\t$frame\tvelmar_full\t0\.0 dB\tfailed: sound device \"velmar_full\": cannot play: " ||
    { echo "FAIL: log line of a failing device:"; tail -n 1 "$log"; exit 1; }
cmp _qq.wav "$work/full.wav" || { echo "FAIL: _qq.wav not left in place"; exit 1; }

# The test tone: 3 s of 615 Hz at the level.
rm -f "$work/other.raw"
"$tool" tone --device velmar_other --level-db -20
[[ $(wc -c <"$work/other.raw") -eq 96000 ]] || { echo "FAIL: tone is not 3 s long"; exit 1; }

# No sound device: both files are written, the tool names the device and exits 1.
rm -f _qq.wav 9_fmsig.h
set +e
VELMAR_ALSA_DEVICE=velmar_no_such_device "$tool" play >/dev/null 2>"$work/stderr"
status=$?
set -e
[[ $status -eq 1 ]] || { echo "FAIL: exit status $status without a device, expected 1"; exit 1; }
grep -q 'no sound device: cannot open ALSA device "velmar_no_such_device"' "$work/stderr" ||
    { echo "FAIL: message without a device:"; cat "$work/stderr"; exit 1; }
[[ $(wc -l <"$work/stderr") -eq 1 ]] || { echo "FAIL: more than one line on stderr:"; cat "$work/stderr"; exit 1; }
[[ -s _qq.wav && -s 9_fmsig.h ]] || { echo "FAIL: files not written without a device"; exit 1; }
tail -n 1 "$log" | grep -qP '\tvelmar_no_such_device\t0\.0 dB\tfailed: no sound device: ' ||
    { echo "FAIL: log line without a device:"; tail -n 1 "$log"; exit 1; }

# A bad value: usage error, nothing written, nothing played.
rm -f _qq.wav "$work/captured.raw"
set +e
"$tool" play --alpha 2 >/dev/null 2>&1
status=$?
set -e
[[ $status -eq 2 && ! -e _qq.wav && ! -e "$work/captured.raw" ]] || { echo "FAIL: bad value, status $status"; exit 1; }
for level in 1 -40.5 nan abc ""; do
    set +e
    "$tool" play --level-db "$level" >/dev/null 2>"$work/stderr"
    status=$?
    set -e
    [[ $status -eq 2 && ! -e _qq.wav ]] || { echo "FAIL: --level-db '$level', status $status"; exit 1; }
    grep -q -- "--level-db expects a number from -40 to 0" "$work/stderr" || { cat "$work/stderr"; exit 1; }
done
lines=$(wc -l <"$log")

# The device list starts with the default device, a tab and its description.
"$tool" devices | head -n 1 | grep -qP '^default\t.' || { echo "FAIL: devices"; "$tool" devices; exit 1; }
[[ $(wc -l <"$log") -eq $lines ]] || { echo "FAIL: refused plays were logged"; exit 1; }
echo "play: ok"
