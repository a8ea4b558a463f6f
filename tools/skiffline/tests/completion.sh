#!/usr/bin/env bash
# The bash completion of skiffline, as bash-completion loads it, on a few command lines:
#   completion.sh COMPLETION-SCRIPT
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
failed=0
cd "$(mktemp -d)" || exit 1
mkdir -p incoming outgoing
touch report.pdf

# complete_line "WORDS..." EXPECTED: completes the last word and compares the sorted candidates.
complete_line() {
    local line=$1 expected=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _skiffline
    local got=""
    ((${#COMPREPLY[@]} == 0)) || got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "completing '$line': got '$got', expected '$expected'"
        failed=1
    fi
}

complete_line "skiffline re" "receive "
complete_line "skiffline " "--help --version receive send "
complete_line "skiffline receive --o" "--overwrite "
complete_line "skiffline receive --dir inc" "incoming "
complete_line "skiffline receive --dir incoming --k" "--keep-partial "
complete_line "skiffline send --" "--events --help --packet-size --timeout "
complete_line "skiffline send --timeout 5 host 5000 rep" "report.pdf "
complete_line "skiffline receive --timeout " ""
rm -rf "$PWD"
exit $failed
