#!/bin/bash
# Compiles a C or C++ file with the pass to IR and checks each function's records of
# the release epoch against the "acquires:" line in the comment above it, and
# for each function marked "atomic: KIND [acquire]" (atomics.c) the flags of
# the site its atomic on `cell` has, and that the access's checks come in
# this order: the release check, the atomic's own check, the atomic, its
# after-check, the record of the epoch. Without optimisation the IR lists
# them in that order, the atomic once.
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

# One function's events in order, then its site's flags as words.
events() {
    awk -v name="$1" '
        $1 == "define" && index($0, "@" name "(") { inside = 1; next }
        inside && /^}/ { exit }
        !inside { next }
        /call void @__veldspar_(check_)?release\(/ { printf "release " }
        /call void @__veldspar_(before|check_atomic_read|check_atomic_write)\(/ {
            printf "before "
            match($0, /@__veldspar_site[.0-9]*/)
            site = substr($0, RSTART, RLENGTH)
        }
        /call void @__veldspar_(after|check_after)\(/ { printf "after " }
        /store atomic i64 .*@__veldspar_acquired_epoch/ { printf "record " }
        /(load atomic|store atomic|atomicrmw|cmpxchg).*@cell/ && !/@__veldspar_/ { printf "atomic " }
        END { print site }
    ' "$work/out.ll"
}

flags_of() {
    local flags
    flags=$(grep -E "^$1 = " "$work/out.ll" | sed -n 's/.*i32 \([0-9]*\), i32 0, i64 0 }.*/\1/p')
    [[ -n $flags ]] || { echo "no record"; return; }
    local words
    words=$( ((flags & 1)) && echo write || echo read)
    ((flags & 8)) && words+=" acquire"
    ((flags & 4)) || words+=" not-atomic"
    echo "$words"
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
while IFS= read -r line; do
    expected=$(sed -n 's|^/\* atomic: \(.*\) \*/$|\1|p' <<<"$line")
    read -r function
    name=$(sed -n 's/^KEEP [a-z ]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' <<<"$function")
    read -r -a seen <<<"$(events "$name")"
    site=${seen[-1]}
    order=${seen[*]:0:${#seen[@]}-1}
    if [[ " $order " != *" release before atomic after record "* || $order == *atomic*atomic* ]]; then
        echo "FAIL: $name: checks in the order '$order'" >&2
        failures=$((failures + 1))
    fi
    flags=$(flags_of "$site")
    if [[ $flags != "$expected" ]]; then
        echo "FAIL: $name: site $site is '$flags', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
done < <(grep -A1 '^/\* atomic:' "$source" | grep -v '^--$')
[[ $failures -eq 0 ]] || exit 1
echo "ok: $(grep -c '^/\* \(acquires\|atomic\):' "$source") functions"
