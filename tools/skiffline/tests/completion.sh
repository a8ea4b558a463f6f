#!/usr/bin/env bash
# The bash completion of skiffline, as bash-completion loads it, on a few command lines:
#   completion.sh COMPLETION-SCRIPT
set -u
source "$(dirname "$0")/../../common/tests/completion_harness.sh"
source "$1"
work=$(mktemp -d)
cd "$work" || exit 1
mkdir -p incoming outgoing
touch report.pdf

check() { complete_line _skiffline "$@"; }
check "skiffline re" "receive "
check "skiffline " "--help --version receive send "
check "skiffline receive --o" "--overwrite "
check "skiffline receive --dir inc" "incoming "
check "skiffline receive --dir incoming --k" "--keep-listening --keep-partial "
check "skiffline receive --keep-l" "--keep-listening "
check "skiffline send --" "--batch --events --expect --help --no-resume --packet-size --report-log --require-encryption --timeout "
check "skiffline send --n" "--no-resume "
check "skiffline receive --allow rep" "report.pdf "
check "skiffline receive --allow-" "--allow-hidden "
check "skiffline send --expect " ""
check "skiffline send --expect ABCD host 5000 rep" "report.pdf "
check "skiffline receive --m" "--max-size "
check "skiffline receive --max-size " ""
check "skiffline receive --report-log inc" "incoming "
check "skiffline send --report-log incoming host 5000 rep" "report.pdf "
check "skiffline send --timeout 5 host 5000 rep" "report.pdf "
# A batch: every path after the port is a file or folder to send.
check "skiffline send --batch host 5000 report.pdf incoming rep" "report.pdf "
check "skiffline receive --timeout " ""
cd / && rm -rf "$work"
exit $failed
