#!/usr/bin/env bash
# The bash completion of ravelin, as bash-completion loads it, on a few command lines:
#   completion.sh RAVELIN COMPLETION-SCRIPT
set -u
ravelin=$1
source /usr/share/bash-completion/bash_completion
source "$2"
failed=0

# complete "WORDS..." EXPECTED: completes the last word and compares the sorted candidates.
complete_line() {
    local expected=$2
    local line="$ravelin ${1#ravelin }"
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _ravelin
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "completing '$1': got '$got', expected '$expected'"
        failed=1
    fi
}

complete_line "ravelin enc" "encrypt "
complete_line "ravelin " "--help --version decrypt encrypt host identify list register typelib unregister "
complete_line "ravelin encrypt Ravelin.clsT" "Ravelin.clsTEA Ravelin.clsTwofish "
complete_line "ravelin decrypt --key k Ravelin.clsBl" "Ravelin.clsBlowfish "
complete_line "ravelin encrypt tea --ov" "--overwrite "
complete_line "ravelin encrypt tea --min-key-length 1" "128 192 "
complete_line "ravelin identify --" "--ask-key --help --key --key-env --key-file "
exit $failed
