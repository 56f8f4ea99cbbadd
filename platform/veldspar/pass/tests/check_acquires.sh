#!/bin/bash
# Compiles a C or C++ file with the pass to IR and checks each function's records of
# the release epoch against the "acquires:" line in the comment above it.
# Usage: check_acquires.sh <compiler> <plugin> <source> [flags...]
set -euo pipefail
if [[ $# -lt 3 ]]; then
    echo "usage: $0 <compiler> <plugin> <source> [flags...]" >&2
    exit 2
fi
compiler=$1 plugin=$2 source=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$compiler" -S -emit-llvm -fpass-plugin="$plugin" "$@" "$source" -o "$work/out.ll"

# The records of one function's body, in order.
records() {
    awk -v name="$1" '
        $1 == "define" && index($0, "@" name "(") { inside = 1; pending = "entry"; next }
        inside && /^}/ { exit }
        !inside { next }
        /store atomic i64 .*@__veldspar_acquired_epoch/ { if (pending != "") printf "%s ", pending; pending = ""; next }
        /load atomic i64, i64\* @__veldspar_epoch/ { next }
        /call .*@llvm\.|call .*@__veldspar_/ { next }
        /(call|invoke) / { match($0, /@[A-Za-z_][A-Za-z0-9_.]*\(/); pending = substr($0, RSTART + 1, RLENGTH - 2); next }
        /^ +(to label|catch |cleanup|filter )/ { next }
        / landingpad / { pending = "landingpad"; next }
        / atomic |atomicrmw|cmpxchg| fence / && !/@__veldspar_/ { pending = "atomic"; checking = 1; next }
        /^[a-zA-Z0-9_.]+:/ { next }
        # An atomic access'"'"'s after-check comes between it and its record.
        checking && (/^ +br / || / = phi / || /@__veldspar_thread/ || / = icmp ne i8\* /) { next }
        /^ / { checking = 0; if (pending == "entry" && $0 !~ / alloca |@__veldspar_thread/) pending = ""; else if (pending != "entry") pending = "" }
    ' "$work/out.ll"
}

failures=0
while IFS= read -r line; do
    expected=$(sed -n 's|^/\* acquires:\(.*\) \*/$|\1|p' <<<"$line" | xargs)
    read -r function
    name=$(sed -n 's/.*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' <<<"$function")
    actual=$(records "$name" | xargs)
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: $name: records after '$actual', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
done < <(grep -A1 '^/\* acquires:' "$source" | grep -v '^--$')
[[ $failures -eq 0 ]] || exit 1
echo "ok: $(grep -c '^/\* acquires:' "$source") functions"
