#!/bin/bash
# Compiles fast_tests.c with the pass and fails when the top of a fast
# iteration loads one flight slot twice: a place both read and written is
# tested once, for the write.
# Usage: fast_tests.sh <compiler> <plugin> [flags...]
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 <compiler> <plugin> [flags...]" >&2
    exit 2
fi
compiler=$1 plugin=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

# One line per slot load in a fast version's blocks: the loop, the place.
loads=$("$compiler" -x c -O2 -fno-discard-value-names "$@" -fpass-plugin="$plugin" -S -emit-llvm -o - \
    "$here/fast_tests.c" |
    awk '/^[^ ;][^ ]*:/ { block = $1 }
         /load atomic i32, i32\* %/ && block ~ /\.veldspar\.fast/ {
             loop = block; sub(/\.veldspar\.fast.*/, "", loop); print loop, $7 }')
loops=$(awk '{ print $1 }' <<<"$loads" | sort -u | wc -l)
if [[ $loops -ne 2 ]]; then
    echo "FAIL: $loops loops with fast versions that test slots, want 2" >&2
    exit 1
fi
repeated=$(sort <<<"$loads" | uniq -d)
if [[ -n $repeated ]]; then
    echo "FAIL: slots loaded twice at the top of a fast iteration:" >&2
    echo "$repeated" >&2
    exit 1
fi
