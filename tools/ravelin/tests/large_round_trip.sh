#!/usr/bin/env bash
# 256 MiB through `ravelin encrypt` and `ravelin decrypt` with each framed class named (Blowfish
# when none is), compared byte for byte.
# usage: large_round_trip.sh RAVELIN SCRATCH_FOLDER [PROGID...]
set -euo pipefail
ravelin=$1
work=$2
shift 2
classes=("${@:-Ravelin.clsBlowfish}")
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
printf 'large round trip\n' > "$work/key"
for class in "${classes[@]}"; do
  "$ravelin" encrypt "$class" --key-file "$work/key" "$work/big.bin" "$work/big.enc"
  "$ravelin" decrypt "$class" --key-file "$work/key" "$work/big.enc" "$work/big.out"
  # The frame: 12 header bytes and a zero fill to whole 8-byte (or 16-byte) blocks.
  test "$(stat -c %s "$work/big.enc")" -eq $((256 * 1024 * 1024 + 16))
  cmp "$work/big.bin" "$work/big.out"
  rm "$work/big.enc" "$work/big.out"
  echo "256 MiB round trip through $class: identical"
done
