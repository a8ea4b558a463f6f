#!/usr/bin/env bash
# The bash completion of ravelin, as bash-completion loads it, on a few command lines:
#   completion.sh RAVELIN COMPLETION-SCRIPT
set -u
ravelin=$1
source "$(dirname "$0")/../../common/tests/completion_harness.sh"
source "$2"

# The command's own path comes first: the completion asks it for the classes.
check() { complete_line _ravelin "$ravelin ${1#ravelin }" "$2"; }
check "ravelin enc" "encrypt "
check "ravelin " "--help --version decrypt encrypt host identify list register typelib unregister "
check "ravelin encrypt Ravelin.clsT" "Ravelin.clsTEA Ravelin.clsTwofish "
check "ravelin decrypt --key k Ravelin.clsBl" "Ravelin.clsBlowfish "
check "ravelin encrypt blow" "blowfish "
check "ravelin decrypt tw" "twofish "
check "ravelin encrypt Ravelin.clsE" ""
check "ravelin encrypt ec" ""
check "ravelin typelib Ravelin.clsE" "Ravelin.clsECG "
check "ravelin encrypt tea --ov" "--overwrite "
check "ravelin encrypt tea --min-key-length 1" "128 192 "
check "ravelin identify --" "--ask-key --help --key --key-env --key-file "
exit $failed
