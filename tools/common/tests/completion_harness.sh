# What the completion tests of both commands share, sourced after the completion script:
#   complete_line FUNCTION "WORDS..." EXPECTED
# completes the last word of WORDS with the completion FUNCTION and compares the sorted
# candidates with EXPECTED (each followed by a space); a mismatch is printed and sets failed=1.
source /usr/share/bash-completion/bash_completion
failed=0

complete_line() {
    local function=$1 line=$2 expected=$3
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function"
    local got=""
    ((${#COMPREPLY[@]} == 0)) || got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "completing '$line': got '$got', expected '$expected'"
        failed=1
    fi
}
