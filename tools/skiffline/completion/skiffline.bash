# bash completion for skiffline: commands, options, the receive folder, hosts and files.
_skiffline() {
    local cur prev words cword
    _init_completion -s || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "receive send --help --version" -- "$cur"))
        return
    fi

    case $prev in
        --dir | --report-log)
            _filedir -d
            return ;;
        --allow)
            _filedir
            return ;;
        --port | --bind | --from | --timeout | --packet-size | --max-size | --expect)
            return ;;
    esac

    local options
    case $command in
        receive)
            options="--dir --port --bind --from --allow --require-encryption --overwrite
                --allow-hidden --keep-partial --max-size --keep-listening --timeout --events
                --report-log --help" ;;
        send)
            options="--packet-size --expect --require-encryption --batch --no-resume --timeout
                --events --report-log --help" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    [[ $command == send ]] || return

    # send HOST PORT LOCALFILE [REMOTEFILE], or HOST PORT PATH...: which of them is being typed.
    local given=0
    for ((i = i + 1; i < cword; i++)); do
        case ${words[i]} in
            --packet-size | --timeout | --report-log | --expect) ((i++)) ;;
            -*) ;;
            *) ((given++)) ;;
        esac
    done
    case $given in
        0) _known_hosts_real -- "$cur" ;;
        1) ;;
        *) _filedir ;;
    esac
} && complete -F _skiffline skiffline
