# Bash completion of velmar-signal. Commands, options and their values are read from the program's own --help
# when TAB is pressed, so the completion follows the program as it gains commands and options.

_velmar_signal_help() {
    "${COMP_WORDS[0]}" "$@" --help 2>/dev/null
}

# The commands: the first word of each line of the "Subcommands:" section.
_velmar_signal_commands() {
    _velmar_signal_help | awk '/^Subcommands:/ { on = 1; next } on && /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }'
}

# "--option VALUE-TEXT" per line for every option of a command (or of the program without one).
_velmar_signal_options() {
    _velmar_signal_help "$@" | sed -nE 's/^  (-[A-Za-z0-9],)?(--[A-Za-z0-9][A-Za-z0-9-]*)( ([^ ]+))?.*/\2 \4/p'
}

# The command that lists an option's values when its help names one: "--device NAME  ..., as 'velmar-signal
# devices --capture' lists them" gives "devices --capture" (a description wrapped over lines is joined first).
# Arguments: [COMMAND] OPTION.
_velmar_signal_lister() {
    _velmar_signal_help "${@:1:$#-1}" | sed -e ':a' -e 'N' -e 's/\n  \{20,\}/ /' -e 'ta' -e 'P' -e 'D' |
        grep -E -- "^  ${*: -1} " |
        sed -nE "s/.*'velmar-signal ([a-z][a-z -]*)' lists.*/\1/p"
}

_velmar_signal() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The word and the one before as the shell splits arguments, not at readline's word breaks: in "--device
    # pulse:vel" the value of --device is "pulse:vel", where COMP_WORDS holds "pulse" ":" "vel".
    if [[ -n "${COMP_LINE-}" ]]; then
        local typed=${COMP_LINE:0:${COMP_POINT:-${#COMP_LINE}}}
        local -a split=()
        read -r -a split <<<"$typed"
        [[ -z "$typed" || "$typed" == *[[:space:]] ]] && split+=("")
        cur=${split[-1]}
        prev=""
        ((${#split[@]} > 1)) && prev=${split[-2]}
    fi
    COMPREPLY=()
    _velmar_signal_complete
    # Readline replaces only the part of the word after its last word-break character (COMP_WORDBREAKS has ':' and
    # '=', as in "pulse:velmar" or "plughw:CARD=PCH,DEV=0"), so what comes before it is taken off every offer.
    local i drop=""
    for ((i = ${#cur} - 1; i >= 0; i--)); do
        if [[ "${COMP_WORDBREAKS-:=}" == *"${cur:i:1}"* ]]; then
            drop=${cur:0:i+1}
            break
        fi
    done
    [[ -z "$drop" ]] || COMPREPLY=("${COMPREPLY[@]#"$drop"}")
    return 0
}

# Fills COMPREPLY for the word cur after prev (the caller's locals).
_velmar_signal_complete() {

    local command="" word
    local -a commands
    mapfile -t commands < <(_velmar_signal_commands)
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if [[ " ${commands[*]} " == *" $word "* ]]; then
            command=$word
            break
        fi
    done

    local -a options
    mapfile -t options < <(_velmar_signal_options ${command:+"$command"})

    # The value of an option: its alternatives ("on|off", "N|off"), what the program lists for it (the sound
    # devices, the names in the first column), a directory, a file, or nothing to offer.
    local line name value lister
    for line in "${options[@]}"; do
        name=${line%% *}
        value=${line#* }
        [[ "$prev" == "$name" && -n "$value" ]] || continue
        lister=$(_velmar_signal_lister ${command:+"$command"} "$name")
        if [[ -n "$lister" ]]; then
            compopt +o filenames 2>/dev/null || true
            # shellcheck disable=SC2086 # the lister is the command and its options, word by word
            mapfile -t COMPREPLY < <(compgen -W "$("${COMP_WORDS[0]}" $lister 2>/dev/null | cut -f1)" -- "$cur")
            return 0
        fi
        case "$value" in
        *'|'*)
            local -a words=()
            IFS='|' read -r -a words <<<"$value"
            mapfile -t COMPREPLY < <(compgen -W "$(printf '%s\n' "${words[@]}" | grep -v '^[A-Z]*$')" -- "$cur")
            ;;
        DIR) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        FILE | PATH) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        esac
        return 0
    done

    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(printf '%s\n' "${options[@]%% *}")" -- "$cur")
    elif [[ -z "$command" ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
    elif _velmar_signal_help "$command" | grep -qE '^  FILE '; then
        # A command that takes files (decode) gets file names.
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}
complete -o filenames -F _velmar_signal velmar-signal
