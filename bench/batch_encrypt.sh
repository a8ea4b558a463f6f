#!/usr/bin/env bash
# How `ravelin encrypt --output-dir` scales with the workers: 256 files of 4 MiB encrypted with
# --jobs N, against N times the throughput of one worker, in one run on one machine.
#   bench/batch_encrypt.sh [RAVELIN] [CLASS] [SCRATCH]
# RAVELIN defaults to build/bin/ravelin, CLASS to blowfish, SCRATCH to a folder in /dev/shm
# (memory, so that the figures are of the work and not of a disk); BATCH_FILES=N takes fewer
# files for a quick look. Each figure is the median of three runs. Prints, for each N: files per
# second, MB/s (10^6 bytes), the ratio to N times one worker (the aim: at least 0.8 at every N up
# to the cores there are), and the CPU time per GiB with its ratio to one worker's, which tells
# on a busy machine whether the work grew or only the wait for a free core.
set -euo pipefail
cd "$(dirname "$0")/.."
ravelin=$(realpath "${1:-build/bin/ravelin}")
class=${2:-blowfish}
base=${3:-$( [ -d /dev/shm ] && echo /dev/shm || echo build)}
scratch=$(mktemp -d "$base/ravelin-batch-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

files=${BATCH_FILES:-256}  # fewer for a quick look
size_mib=4
cores=$(nproc)
mkdir -p "$scratch/in" "$scratch/out"
head -c 48 /dev/urandom | base64 > "$scratch/key"
for ((i = 0; i < files; i++)); do
    head -c $((size_mib << 20)) /dev/urandom > "$scratch/in/f$i"
done
sources=("$scratch"/in/f*)

calc() { awk "BEGIN { print $1 }"; }

# measure JOBS COUNT: "WALL CPU", the medians of three batches of the first COUNT files, in
# seconds; CPU is user plus system time of the whole process.
measure() {
    local jobs=$1 count=$2 runs=() i timing
    for i in 1 2 3; do
        rm -rf "$scratch/out" && mkdir "$scratch/out"
        timing=$( { TIMEFORMAT='%R %U %S'; time "$ravelin" encrypt "$class" \
            --key-file "$scratch/key" --jobs "$jobs" --output-dir "$scratch/out" \
            "${sources[@]:0:count}" >/dev/null || exit 1; } 2>&1 )
        runs+=("$(echo "$timing" | awk '{ print $1, $2 + $3 }')")
    done
    echo "$(printf '%s\n' "${runs[@]}" | cut -d' ' -f1 | sort -g | sed -n 2p)" \
        "$(printf '%s\n' "${runs[@]}" | cut -d' ' -f2 | sort -g | sed -n 2p)"
}

# One worker on a quarter of the files is enough to know its rate.
read -r one_wall one_cpu <<<"$(measure 1 $((files / 4)))"
bytes_one=$(calc "$files / 4 * $size_mib * 1048576")
echo "ravelin encrypt $class --output-dir: $files files of $size_mib MiB in $base, $cores cores," \
    "load average $(cut -d' ' -f1 /proc/loadavg) (shared machine: compare figures of one run only)"
echo "ratio: MB/s against jobs x one worker's MB/s; CPU ratio: one worker's CPU seconds per byte"
echo "against these jobs' (below 1: the work itself grew, not only the wait for a core)"
printf '%6s %10s %10s %8s %12s %10s\n' jobs files/s MB/s ratio CPU-s/GiB CPU-ratio
row() {
    local jobs=$1 count=$2 wall=$3 cpu=$4 one_rate
    local bytes=$(calc "$count * $size_mib * 1048576")
    one_rate=$(calc "$bytes_one / $one_wall")
    printf '%6d %10.1f %10.1f %8.2f %12.2f %10.2f\n' "$jobs" "$(calc "$count / $wall")" \
        "$(calc "$bytes / $wall / 1000000")" "$(calc "$bytes / $wall / ($jobs * $one_rate)")" \
        "$(calc "$cpu / ($bytes / 1073741824)")" \
        "$(calc "($one_cpu / $bytes_one) / ($cpu / $bytes)")"
}
row 1 $((files / 4)) "$one_wall" "$one_cpu"
for jobs in 2 4 8 "$cores"; do
    [ "$jobs" -le "$cores" ] || continue
    read -r wall cpu <<<"$(measure "$jobs" "$files")"
    row "$jobs" "$files" "$wall" "$cpu"
done
