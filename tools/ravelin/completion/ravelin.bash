# bash completion for ravelin: commands, options, class identifiers and short names, files.
_ravelin() {
    local cur prev words cword
    _init_completion -s || return

    local commands="list typelib encrypt decrypt identify host register unregister"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    case $prev in
        --key | --key-env | --min-key-length | --jobs)
            [[ $prev == --key-env ]] && COMPREPLY=($(compgen -v -- "$cur"))
            [[ $prev == --min-key-length ]] && COMPREPLY=($(compgen -W "64 128 192 256" -- "$cur"))
            return ;;
        --key-file)
            _filedir
            return ;;
        --output-dir)
            _filedir -d
            return ;;
    esac

    local keys="--key-file --key-env --ask-key --key"
    local options
    case $command in
        encrypt | decrypt)
            options="$keys --default-key --min-key-length --overwrite --output-dir --jobs --help" ;;
        identify) options="$keys --help" ;;
        *) options="--help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # The word after encrypt, decrypt or typelib names a class: ask the command for them.
    local given=0
    for ((i = i + 1; i < cword; i++)); do
        case ${words[i]} in
            --key | --key-file | --key-env | --min-key-length | --output-dir | --jobs) ((i++)) ;;
            -*) ;;
            *) ((given++)) ;;
        esac
    done
    # encrypt and decrypt are offered the classes that have such an operation (not the random
    # generator), as the type library lists them; every class by its identifier and its short
    # name (Ravelin.clsBlowfish, blowfish).
    case $command in
        encrypt | decrypt | typelib)
            if ((given == 0)); then
                local classes class names=""
                if [[ $command == typelib ]]; then
                    classes=$("${words[0]}" list 2>/dev/null | cut -f1)
                else
                    classes=$("${words[0]}" typelib 2>/dev/null | awk '
                        /^class / { class = $2 }
                        / method (Encrypt|Decrypt)[A-Za-z]*\(/ { if (class) print class; class = "" }')
                fi
                for class in $classes; do
                    class=${class##*.}
                    class=${class#cls}
                    names+=" ${class,,}"
                done
                COMPREPLY=($(compgen -W "$classes$names" -- "$cur"))
                return
            fi ;;
    esac
    case $command in
        encrypt | decrypt | identify | host) _filedir ;;
    esac
} && complete -F _ravelin ravelin
