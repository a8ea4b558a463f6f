#!/usr/bin/env bash
# Standard input that never ends, into a class whose format holds at most 1 GiB: the command
# stops reading the moment the input passes the limit, the class refuses it with its own error,
# a line of ours gives the limit, and the temporary folder is left empty.
# usage: endless_input.sh RAVELIN SCRATCH_FOLDER
set -uo pipefail
ravelin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tmp"
trap 'rm -rf "$work"' EXIT

errors=$(TMPDIR=$work/tmp "$ravelin" encrypt rijndael --key k - - </dev/zero 2>&1 >/dev/null)
status=$?
expected='error 6 "Overflow"
ravelin: standard input: more than the 1073741821 bytes this class can encrypt'
if [ "$status" -ne 1 ] || [ "$errors" != "$expected" ]; then
  printf 'exit status %s, standard error:\n%s\nexpected status 1 and:\n%s\n' "$status" "$errors" \
    "$expected"
  exit 1
fi
if [ -n "$(ls -A "$work/tmp")" ]; then
  echo "left in the temporary folder:"; ls -la "$work/tmp"
  exit 1
fi
echo "endless standard input refused at the class's limit, nothing left"
