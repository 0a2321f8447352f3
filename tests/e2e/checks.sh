# shellcheck shell=bash
# Checks shared by the end-to-end scripts; the script sets $work (a temporary folder) before sourcing this.
: "${work:?the sourcing script sets work to its temporary folder}"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect CODE COMMAND...: runs the command, keeps stdout and stderr in $work/out and $work/err.
expect() {
    local want=$1
    shift
    "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [[ $got -eq $want ]] || fail "'$*' exited $got, expected $want; stderr: $(cat "$work/err")"
}

# contains FILE TEXT: $work/FILE holds TEXT.
contains() {
    grep -qF -- "$2" "$work/$1" || fail "$1 lacks '$2': $(head -c 600 "$work/$1")"
}
