#!/usr/bin/env bash
# Whole-process figures of the file road: `ravelin encrypt` / `decrypt` against `openssl enc` on
# the same file, both outputs ending on the disk (ours replaces its destination atomically with
# an fsync; the reference's output is synced after it), wall time and peak memory as medians
# with the ratio ours / reference, at 1, 2 and all threads.
#   bench/file_operations.sh [BUILD_DIR [SIZE_MIB [RUNS]]]
# The data lives in BUILD_DIR/bench-files (on the disk, not in memory); the plaintext is read
# once before the runs, so both read it from the page cache.
set -euo pipefail
build=${1:-build}
size_mib=${2:-1024}
runs=${3:-3}
ravelin=$build/bin/ravelin
work=$build/bench-files
mkdir -p "$work"
trap 'rm -f "$work"/out.* "$work"/key' EXIT

plain=$work/plain-$size_mib
[ -f "$plain" ] || head -c $((size_mib << 20)) /dev/urandom >"$plain"
cat "$plain" >/dev/null
printf 'bench key' >"$work/key"
hexkey=00112233445566778899aabbccddeeff

# median_of "values...": the middle value (runs is odd by default).
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }

# measure CMD...: one run; prints "wall_seconds peak_kib".
measure() {
    /usr/bin/time -o "$work/out.time" -f '%e %M' "$@" >/dev/null 2>&1
    tail -1 "$work/out.time"
}

# compare LABEL 'OURS' 'REFERENCE': the two in turn, runs times; medians and ratios.
compare() {
    local label=$1 ours=$2 reference=$3 ow=() om=() rw=() rm=()
    for ((i = 0; i < runs; i++)); do
        read -r w m < <(measure sh -c "$ours"); ow+=("$w"); om+=("$m")
        read -r w m < <(measure sh -c "$reference"); rw+=("$w"); rm+=("$m")
    done
    local a b c d
    a=$(median_of "${ow[@]}"); b=$(median_of "${rw[@]}")
    c=$(median_of "${om[@]}"); d=$(median_of "${rm[@]}")
    printf '%-34s wall %6.2f s vs %6.2f s = %5.2fx   peak %7d KiB vs %6d KiB = %6.2fx\n' \
        "$label" "$a" "$b" "$(ratio "$a" "$b")" "$c" "$d" "$(ratio "$c" "$d")"
}

echo "# $size_mib MiB, medians of $runs runs, ours / openssl enc (below 1: ours faster or smaller)"
echo "# $(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"
all=$(nproc)
for pair in Blowfish:bf-cbc DES:des-cbc; do
    class=${pair%%:*} reference=${pair##*:}
    key=$hexkey
    [ "$reference" = des-cbc ] && key=0011223344556677
    openssl="openssl enc -provider legacy -provider default -$reference -K $key -iv 0000000000000000 -nopad"
    # The reference's ciphertext: the plaintext is a whole number of blocks.
    $openssl -e -in "$plain" -out "$work/out.ref-cipher"
    "$ravelin" encrypt "Ravelin.cls$class" --key-file "$work/key" --overwrite "$plain" "$work/out.ours-cipher"
    for threads in 1 2 "$all"; do
        export RAVELIN_THREADS=$threads
        compare "$class encrypt, $threads thread(s)" \
            "$ravelin encrypt Ravelin.cls$class --key-file $work/key --overwrite $plain $work/out.ours" \
            "$openssl -e -in $plain -out $work/out.ref && sync $work/out.ref"
        compare "$class decrypt, $threads thread(s)" \
            "$ravelin decrypt Ravelin.cls$class --key-file $work/key --overwrite $work/out.ours-cipher $work/out.ours" \
            "$openssl -d -in $work/out.ref-cipher -out $work/out.ref && sync $work/out.ref"
    done
done
