# shellcheck shell=bash
# Makes sure a ru_RU.UTF-8 locale exists for the tests of the program's language: the system's, or else one that
# localedef (Debian: locales) compiles into $work/locales, named by LOCPATH, so nothing needs root at test time.
: "${work:?the sourcing script sets work to its temporary folder}"
if ! locale -a 2>/dev/null | grep -qixE 'ru_RU\.utf-?8'; then
    mkdir -p "$work/locales"
    # localedef warns about details of the source and exits 1 on warnings; the locale is written all the same.
    localedef -i ru_RU -f UTF-8 "$work/locales/ru_RU.UTF-8" 2>/dev/null || true
    [[ -f "$work/locales/ru_RU.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" || -f "$work/locales/ru_RU.UTF-8/LC_CTYPE" ]] ||
        { echo "FAIL: cannot make the locale ru_RU.UTF-8 (localedef of the package locales)" >&2; exit 1; }
    export LOCPATH=$work/locales
fi
