#!/bin/bash
# Compiles one generated function with SITES instrumented accesses (volatile
# locals, each written once and read once, next to values that live across
# all of them) with and without the pass, and fails when the instrumented
# compilation takes more than three times the plain one. Each is timed twice
# and the faster run counts, so a moment of load on the machine does not
# decide; both run on the same machine, so a slow one shifts both.
# Usage: compile_time.sh <compiler> <plugin> <sites> [flags...]
set -euo pipefail

if [[ $# -lt 3 || ! $3 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 <compiler> <plugin> <sites> [flags...]" >&2
    exit 2
fi
compiler=$1 plugin=$2 sites=$3
shift 3
flags=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

locals=$((sites / 2))
{
    echo "int many(int x) {"
    for ((i = 0; i < locals; ++i)); do echo "    volatile int v$i = x + $i;"; done
    echo "    int sum = 0;"
    for ((i = 0; i < locals; ++i)); do echo "    sum += v$i;"; done
    echo "    return sum;"
    echo "}"
} >"$work/many.c"

# Milliseconds of processor time (user and system) of one compilation: the
# other tests running beside this one slow the wall clock, far less this.
# A hang fails the test.
compile_ms() {
    local TIMEFORMAT=%3U+%3S seconds
    seconds=$({ time timeout 120 "$compiler" "${flags[@]}" "$@" -c "$work/many.c" -o "$work/many.o" \
        2>/dev/null; } 2>&1)
    local user=${seconds%+*} system=${seconds#*+}
    echo $((10#${user/./} + 10#${system/./}))
}

# The faster of three of each, taken in turn, so a change of load meets both.
plain= instrumented=
for _ in 1 2 3; do
    ms=$(compile_ms)
    [[ -z $plain || $ms -lt $plain ]] && plain=$ms
    ms=$(compile_ms -fpass-plugin="$plugin")
    [[ -z $instrumented || $ms -lt $instrumented ]] && instrumented=$ms
done
echo "$sites sites, ${flags[*]}: plain ${plain} ms, instrumented ${instrumented} ms"
if ((instrumented > 3 * plain)); then
    echo "instrumented compilation takes more than 3x the plain one" >&2
    exit 1
fi
