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

_velmar_signal() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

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

    # The value of an option: its alternatives ("on|off", "N|off"), a directory, a file, or nothing to offer.
    local line name value
    for line in "${options[@]}"; do
        name=${line%% *}
        value=${line#* }
        [[ "$prev" == "$name" && -n "$value" ]] || continue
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
