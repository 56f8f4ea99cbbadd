#!/bin/bash
# Builds gate_cases.c with the pass against the stand-in runtime
# gate_runtime.c and runs it.
# Usage: gate.sh <compiler> <plugin> <include dir> [flags...]
set -euo pipefail

if [[ $# -lt 3 ]]; then
    echo "usage: $0 <compiler> <plugin> <include dir> [flags...]" >&2
    exit 2
fi
compiler=$1 plugin=$2 include=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$compiler" -x c -O2 -I"$include" -c "$here/gate_runtime.c" -o "$work/runtime.o"
"$compiler" -x c -g "$@" -fpass-plugin="$plugin" -c "$here/gate_cases.c" -o "$work/cases.o"
"$compiler" "$work/cases.o" "$work/runtime.o" -o "$work/cases"
"$work/cases" >/dev/null
