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
mkdir -p "$work/full" && ln -s /dev/full "$work/full/9_fmsig.h"
err=$("$tool" generate --dir "$work/full" 2>&1 >/dev/null)
expect_eq "$?" 1 "exit code for a full disk"
[[ "$err" == *"$work/full/9_fmsig.h"*"No space left on device"* ]] || fail "message for a full disk: $err"
expect_eq "$(stat -c %s "$work/full/_qq.wav")" 157580 "_qq.wav complete when the table fails"

# --- help explains units
help=$("$tool" generate --help)
[[ "$help" == *"hundreds of milliseconds"* && "$help" == *"hertz"* ]] || fail "help does not explain units"

[[ $failures -eq 0 ]] && echo "all CLI checks passed"
exit $((failures > 0))
