#!/usr/bin/env bash
# 256 MiB through `ravelin encrypt` and `ravelin decrypt` with Blowfish, compared byte for byte.
# usage: large_round_trip.sh RAVELIN SCRATCH_FOLDER
set -euo pipefail
ravelin=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
printf 'large round trip\n' > "$work/key"
"$ravelin" encrypt Ravelin.clsBlowfish --key-file "$work/key" "$work/big.bin" "$work/big.enc"
"$ravelin" decrypt Ravelin.clsBlowfish --key-file "$work/key" "$work/big.enc" "$work/big.out"
# The frame: 12 header bytes and a zero fill to whole 8-byte blocks.
test "$(stat -c %s "$work/big.enc")" -eq $((256 * 1024 * 1024 + 16))
cmp "$work/big.bin" "$work/big.out"
echo "256 MiB round trip through Ravelin.clsBlowfish: identical"
