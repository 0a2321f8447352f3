#!/usr/bin/env bash
# velmar-signal frame and generate: output, files, exit codes and messages.
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [[ "$1" == "$2" ]] || fail "$3: expected '$2', got '$1'"; }

# --- frame
expect_eq "$("$tool" frame)" "01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C" "frame with start values"
expect_eq "$("$tool" frame --max-tx-time off --pause-enter off --max-active off --open-tone off --ptt1 off)" \
    "01 02 05 01 1E 01 00 00 14 00 00 00 1E 28 51 57" "frame with all gates off"
expect_eq "$("$tool" frame --open-tone 1755 --ptt2 25 | cut -d' ' -f11,14)" "AF FA" "scaled bytes"
listings=$("$tool" frame --listings)
expect_eq "$(wc -l <<<"$listings")" 42 "listing line count"
expect_eq "$(sed -n 3p <<<"$listings")" " 2 -   5" "first parameter line"
expect_eq "$(sed -n 27p <<<"$listings")" "15  140" "last frame line"
expect_eq "$(tail -n 1 <<<"$listings")" "13  E48C" "last check-code line"

# --- hamlib and libpulse are loaded when keying or the device list first needs them: the tool does not link them
needed=$(readelf -d "$tool" | grep NEEDED)
[[ "$needed" != *libhamlib* && "$needed" != *libpulse* ]] || fail "velmar-signal links hamlib or libpulse: $needed"

# --- bad usage: exit 2, the option named, nothing written
while IFS='|' read -r args named; do
    cd "$work" && rm -f ./*
    # shellcheck disable=SC2086
    err=$("$tool" generate $args 2>&1 >/dev/null)
    code=$?
    expect_eq "$code" 2 "exit code of 'generate $args'"
    [[ "$err" == *"$named"* ]] || fail "message of 'generate $args' does not name $named: $err"
    [[ -z "$(ls -A "$work")" ]] || fail "'generate $args' wrote files"
done <<'CASES'
--vox-threshold 0|--vox-threshold expects a whole number from 1 to 100
--vox-threshold 101|--vox-threshold
--vox-threshold abc|--vox-threshold
--tx-off-delay 1.5|--tx-off-delay expects a whole number from 0 to 255
--tx-off-delay -1|--tx-off-delay
--max-tx-time 4|from 5 to 255 or 'off'
--ptt1 26|--ptt1 expects a whole number from 2 to 25 or 'off'
--ptt2 off|--ptt2 expects a whole number from 2 to 25
--open-tone 99999999999999999999|--open-tone
--alpha 1.5|--alpha expects a number from 0 to 1
--alpha nan|--alpha
--filter maybe|--filter expects 'on' or 'off'
--outputs 0|--outputs
--bogus|--bogus
CASES

# --- generate
cd "$work" && rm -f ./*
out=$("$tool" generate --outputs 1)
expect_eq "$?" 0 "generate exit code"
expect_eq "$out" "$(printf '%s\n%s\n%s' "01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C" "$work/_qq.wav" "$work/9_fmsig.h")" \
    "generate output"
expect_eq "$(stat -c %s _qq.wav)" 157580 "size of _qq.wav"
expect_eq "$(stat -c %s 9_fmsig.h)" 42020 "size of 9_fmsig.h"
expect_eq "$(head -c 44 _qq.wav | od -An -tx1 -v | tr -s ' \n' ' ')" \
    " 52 49 46 46 84 67 02 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 80 3e 00 00 00 7d 00 00 02 00 10 00 64 61 74 61 60 67 02 00 " \
    "header of _qq.wav"
first=$(md5sum <_qq.wav)
mkdir -p "$work/other" && "$tool" generate --dir "$work/other" >/dev/null
expect_eq "$(md5sum <"$work/other/_qq.wav")" "$first" "same state, same file"
"$tool" generate --dir "$work/other" --outputs 2 >/dev/null
[[ "$(md5sum <"$work/other/_qq.wav")" != "$first" ]] || fail "the second output equals the first"
"$tool" generate --dir "$work/other" --filter off --alpha 0.05 >/dev/null || fail "generate with filter off"

# --- I/O failures: exit 1, the file and the reason named
err=$("$tool" generate --dir "$work/missing" 2>&1 >/dev/null)
expect_eq "$?" 1 "exit code for a missing directory"
[[ "$err" == *"$work/missing/_qq.wav"*"No such file or directory"* ]] || fail "message for a missing directory: $err"

# --- what stands at an output's name: a link is replaced (its target untouched), anything else refused
while IFS='|' read -r kind name code reason; do
    d="$work/at-$kind-$name" && mkdir -p "$d" && printf 'victim' >"$work/victim.txt"
    case $kind in
    link) ln -s ../victim.txt "$d/$name" ;;
    dangling) ln -s "$work/made-through-link" "$d/$name" ;;
    fifo) mkfifo "$d/$name" ;;
    directory) mkdir "$d/$name" ;;
    esac
    err=$(timeout 20 "$tool" generate --dir "$d" 2>&1 >/dev/null)
    expect_eq "$?" "$code" "exit code with a $kind at $name"
    [[ "$err" == *"$reason"* ]] || fail "message with a $kind at $name: $err"
    expect_eq "$(cat "$work/victim.txt")" victim "link target with a $kind at $name"
    [[ ! -e "$work/made-through-link" ]] || fail "a dangling link at $name created its target"
    [[ $code -ne 0 || (-f "$d/$name" && ! -L "$d/$name") ]] || fail "$name is no regular file after replacing a $kind"
    [[ $code -eq 0 || $kind != fifo || -p "$d/$name" ]] || fail "the pipe at $name was not left as it was"
    expect_eq "$(find "$d" -name '.*.tmp' | wc -l)" 0 "temporary files left with a $kind at $name"
done <<'CASES'
link|_qq.wav|0|
link|9_fmsig.h|0|
dangling|_qq.wav|0|
fifo|_qq.wav|1|_qq.wav": not a regular file but a named pipe (FIFO), left as it is
fifo|9_fmsig.h|1|9_fmsig.h": not a regular file but a named pipe (FIFO), left as it is
directory|9_fmsig.h|1|9_fmsig.h": Is a directory
CASES

# --- a write that fails leaves the earlier files whole: a file size limit (EFBIG) ...
mkdir -p "$work/full" && "$tool" generate --dir "$work/full" >/dev/null
before=$(cat "$work/full/_qq.wav" "$work/full/9_fmsig.h" | md5sum)
err=$(ulimit -f 100 && trap '' XFSZ && "$tool" generate --dir "$work/full" --outputs 2 2>&1 >/dev/null)
expect_eq "$?" 1 "exit code for a file size limit"
[[ "$err" == *"$work/full/_qq.wav"*"File too large"* ]] || fail "message for a file size limit: $err"
expect_eq "$(cat "$work/full/_qq.wav" "$work/full/9_fmsig.h" | md5sum)" "$before" "earlier files after a failed write"
expect_eq "$(find "$work/full" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')" "9_fmsig.h _qq.wav " "files after a failed write"

# ... and a full file system: a small tmpfs in a mount namespace of our own, where the system allows one.
if unshare -rm true 2>/dev/null; then
    full_disk=$(
        unshare -rm bash -s "$tool" "$work" <<'SCRIPT'
tool=$1 work=$2
# 45 pages hold a new _qq.wav (39) but not the table (11) beside it.
mkdir -p "$work/tmpfs" && mount -t tmpfs -o size=$((45 * 4096)) none "$work/tmpfs" || exit 0
"$tool" generate --dir "$work/tmpfs" 2>&1 >/dev/null
echo "exit $?"
stat -c %s "$work/tmpfs/_qq.wav"
ls -A "$work/tmpfs" | tr '\n' ' '
echo
# 80 pages hold both files (50) but not a second _qq.wav beside them (39): the earlier ones stay.
umount "$work/tmpfs" && mount -t tmpfs -o size=$((80 * 4096)) none "$work/tmpfs"
"$tool" generate --dir "$work/tmpfs" >/dev/null
before=$(cat "$work/tmpfs/_qq.wav" "$work/tmpfs/9_fmsig.h" | md5sum)
"$tool" generate --dir "$work/tmpfs" --outputs 2 2>&1 >/dev/null
echo "exit $?"
[[ "$(cat "$work/tmpfs/_qq.wav" "$work/tmpfs/9_fmsig.h" | md5sum)" == "$before" ]] && echo "earlier files whole"
ls -A "$work/tmpfs" | tr '\n' ' '
SCRIPT
    )
    expect_eq "$full_disk" "$(printf '%s\n' \
        "velmar-signal: cannot write file \"$work/tmpfs/9_fmsig.h\": No space left on device" "exit 1" 157580 \
        "_qq.wav " \
        "velmar-signal: cannot write file \"$work/tmpfs/_qq.wav\": No space left on device" "exit 1" \
        "earlier files whole" "9_fmsig.h _qq.wav ")" "a full file system"
else
    echo "SKIP: no mount namespace here, the full file system is not tried"
fi

# --- help explains units
help=$("$tool" generate --help | tr -s ' \n' ' ') # descriptions are wrapped over lines
[[ "$help" == *"hundreds of milliseconds"* && "$help" == *"hertz"* ]] || fail "help does not explain units"

# --- help fits a terminal: every line of every command's help within 80 characters, no parser labels after the
# recordings of decode, and tone (which writes nothing) says nothing of files
for command in "" frame generate play tone devices decode listen; do
    # shellcheck disable=SC2086
    long=$("$tool" $command --help | LC_ALL=C.UTF-8 grep -E '^.{81,}')
    [[ -z "$long" ]] || fail "'$command --help' has lines over 80 characters: $long"
done
decode_help=$("$tool" decode --help)
[[ "$decode_help" != *"REQUIRED"* && "$decode_help" != *"TEXT ..."* ]] || fail "decode --help: $decode_help"
[[ "$("$tool" tone --help)" != *file* ]] || fail "tone --help speaks of files: $("$tool" tone --help)"

[[ $failures -eq 0 ]] && echo "all CLI checks passed"
exit $((failures > 0))
