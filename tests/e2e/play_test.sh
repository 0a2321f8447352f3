#!/usr/bin/env bash
# velmar-signal play end to end: the sound reaches ALSA's default device, captured by the file plugin in a
# temporary HOME, and equals the samples of "_qq.wav"; without a device the tool says so and exits 1.
set -euo pipefail
tool=$1
work=$(mktemp -d /tmp/velmar-play-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/out"
printf 'pcm.!default { type file slave.pcm "null" file "|cat >> %s" format "raw" }\n' "$work/captured.raw" \
    >"$work/home/.asoundrc"
export HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_RUNTIME_DIR=$work/home
unset VELMAR_ALSA_DEVICE PULSE_SERVER

cd "$work/out"
"$tool" play --ptt1 4 >"$work/stdout"
[[ $(wc -c <_qq.wav) -eq 157580 ]] || { echo "FAIL: _qq.wav is not 157580 bytes"; exit 1; }
[[ -s 9_fmsig.h ]] || { echo "FAIL: 9_fmsig.h missing"; exit 1; }
grep -qx "$work/out/_qq.wav" "$work/stdout" || { echo "FAIL: path of _qq.wav not printed"; exit 1; }
tail -c +45 _qq.wav >"$work/expected.raw"
cmp "$work/expected.raw" "$work/captured.raw" || { echo "FAIL: captured sound differs from _qq.wav"; exit 1; }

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

# A bad value: usage error, nothing written, nothing played.
rm -f _qq.wav "$work/captured.raw"
set +e
"$tool" play --alpha 2 >/dev/null 2>&1
status=$?
set -e
[[ $status -eq 2 && ! -e _qq.wav && ! -e "$work/captured.raw" ]] || { echo "FAIL: bad value, status $status"; exit 1; }
echo "play: ok"
