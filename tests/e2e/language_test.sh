#!/usr/bin/env bash
# velmar-signal speaks the user's language: Russian in a Russian locale, English in any other, for its own messages,
# the keying interface's, the sound device's and the system's reasons, with the same exit codes.
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/velmar-language-XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/e2e/checks.sh
source "$(dirname "$0")/checks.sh"
# shellcheck source=tests/support/russian_locale.sh
source "$(dirname "$0")/../support/russian_locale.sh"
mkdir "$work/home" "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_STATE_HOME=$work/state
unset VELMAR_ALSA_DEVICE PULSE_SERVER LC_ALL LC_MESSAGES LANGUAGE
printf '{}\n' >"$work/empty.json"
cd "$work/run" || exit 1

# LANG, exit code, what stderr says; each case a command after them.
cases=(
    "ru_RU.UTF-8|1|нет звукового устройства: не открывается устройство ALSA \"hw:57,0\": нет такого устройства|play --device hw:57,0"
    "C|1|no sound device: cannot open ALSA device \"hw:57,0\": no such device|play --device hw:57,0"
    "ru_RU.UTF-8|1|нет звукового устройства: не открывается устройство ALSA \"hw:57,0\": нет такого устройства (устройства записи перечисляет 'velmar-signal devices --capture')|listen --device hw:57,0"
    "C|1|no sound device: cannot open ALSA device \"hw:57,0\": no such device ('velmar-signal devices --capture' lists the devices to record from)|listen --device hw:57,0"
    "ru_RU.UTF-8|1|Не удалось подключиться к передатчику (RTS порта /dev/ttyUSB9): нет такого устройства; сигнал не выдан|play --ptt rts:/dev/ttyUSB9"
    "C|1|Cannot connect to the transmitter (RTS of port /dev/ttyUSB9): no such device; the signal was not sent|play --ptt rts:/dev/ttyUSB9"
    "ru_RU.UTF-8|1|не удаётся прочитать файл \"$work/run/missing.wav\": Нет такого файла или каталога|decode missing.wav"
    "C|1|cannot read file \"$work/run/missing.wav\": No such file or directory|decode missing.wav"
    "ru_RU.UTF-8|2|\"$work/empty.json\" не является набором параметров: в нём нет \"format\": \"velmar-parameter-set\"|generate --set $work/empty.json"
    "C|2|\"$work/empty.json\" is not a parameter set: it lacks \"format\": \"velmar-parameter-set\"|generate --set $work/empty.json"
    "ru_RU.UTF-8|1|не удаётся создать файл \"$work/run/nowhere/_qq.wav\": Нет такого файла или каталога|generate --dir nowhere"
    "C|1|cannot create file \"$work/run/nowhere/_qq.wav\": No such file or directory|generate --dir nowhere"
    "ru_RU.UTF-8|2|--level-db ожидает число от -40 до 0, а не '3'|play --level-db 3"
    "C|2|--level-db expects a number from -40 to 0, not '3'|play --level-db 3"
    "ru_RU.UTF-8|2|--ptt ожидает none, rts:PORT, dtr:PORT, cm108:HIDRAW[:GPIO], rig:MODEL:PORT[:SPEED] или rigctld:HOST[:PORT], а не 'rts:': не указан последовательный порт|play --ptt rts:"
    "C|2|--ptt expects none, rts:PORT, dtr:PORT, cm108:HIDRAW[:GPIO], rig:MODEL:PORT[:SPEED] or rigctld:HOST[:PORT], not 'rts:': the serial port is missing|play --ptt rts:"
)
for case in "${cases[@]}"; do
    IFS='|' read -r lang code said command <<<"$case"
    # shellcheck disable=SC2086 # the command's words
    expect "$code" env LANG="$lang" "$tool" $command
    grep -qxF -- "velmar-signal: $said" "$work/err" || fail "LANG=$lang $command: stderr is not 'velmar-signal: $said': $(cat "$work/err")"
done

# The help speaks the language too; the option names stay.
expect 0 env LANG=ru_RU.UTF-8 "$tool" play --help
contains out "включать передатчик на время звука"
contains out "--ptt"

[[ $failures -eq 0 ]] || exit 1
echo "language: all cases passed"
