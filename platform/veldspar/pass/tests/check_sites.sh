#!/bin/bash
# Builds a test program with and without the pass, checks that it prints the
# same, and checks the accesses it reports against the markers in its source:
#   // site: W|name|type|offset|size; R|...   exactly these accesses on the line (AW, AR: atomic)
#   // private: W|name|type|offset|size       none, but this one when instrumenting all
#   // nosite                                 none in any mode
#   // release                                a release check on the line was reached
#   // norelease                              none was
#   // local: name|function|type|size          the line's local is kept as a stack object
#   // nolocal: name                            that local is not kept
# offset is addr - base; for a null base "@" and the offset in the registered
# global holding the address, or "-" outside any. Every reported call must
# also lie on its access's source line, and every registered table of globals
# be unregistered once at exit. Exits 77 when the processor cannot run the
# program built with the flags given.
# Usage: check_sites.sh <compiler> <plugin> <trace_runtime.c> <include dir> <source> <default|all> [flags...]
set -euo pipefail

if [[ $# -lt 6 || ($6 != default && $6 != all) ]]; then
    echo "usage: $0 <compiler> <plugin> <trace_runtime.c> <include dir> <source> <default|all> [flags...]" >&2
    exit 2
fi
compiler=$1 plugin=$2 runtime=$3 include=$4 source=$5 mode=$6
shift 6
flags=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pass_flags=(-fpass-plugin="$plugin")
if [[ $mode == all ]]; then
    # -fplugin loads the library early enough for -mllvm to know its option.
    pass_flags+=(-fplugin="$plugin" -mllvm -veldspar-instrument-all)
fi

"$compiler" -x c -O2 -I"$include" -c "$runtime" -o "$work/runtime.o"
directory=$(cd "$(dirname "$source")" && pwd)
file=$(basename "$source")
# Compiling by relative name makes the site's file depend on joining it with
# the compilation directory.
(cd "$directory" && "$compiler" -g "${flags[@]}" "${pass_flags[@]}" "$file" "$work/runtime.o" \
    -o "$work/instrumented")
(cd "$directory" && "$compiler" -g "${flags[@]}" "$file" -o "$work/plain")

plain_status=0
"$work/plain" >"$work/plain.out" || plain_status=$?
# SIGILL: built for instructions this processor lacks.
if [[ $plain_status == 132 ]]; then
    echo "this processor cannot run code built with ${flags[*]}: skipped" >&2
    exit 77
fi
if [[ $plain_status != 0 ]]; then
    echo "uninstrumented program failed with status $plain_status" >&2
    exit 1
fi
if ! "$work/instrumented" >"$work/instrumented.out" 2>"$work/trace"; then
    echo "instrumented program failed:" >&2
    grep -Ev '^(A?[RW]|release)\|' "$work/trace" >&2 || true
    exit 1
fi
if ! cmp -s "$work/plain.out" "$work/instrumented.out"; then
    echo "instrumented program prints differently:" >&2
    diff "$work/plain.out" "$work/instrumented.out" >&2 || true
    exit 1
fi

# Where each release call was made, as file:line.
sed -n 's/^release|//p' "$work/trace" | sort -u | llvm-addr2line-14 -e "$work/instrumented" | sed 's/ .*//' \
    >"$work/release_lines"

failures=0 markers=0 number=0
while IFS= read -r text; do
    number=$((number + 1))
    [[ $text == *"// "* ]] || continue
    marker=${text##*// }
    case $marker in
    release | norelease)
        markers=$((markers + 1))
        reached=$(grep -cxF "$directory/$file:$number" "$work/release_lines" || true)
        if [[ ($marker == release && $reached == 0) || ($marker == norelease && $reached != 0) ]]; then
            failures=$((failures + 1))
            echo "$file:$number: expected $marker, got $reached release calls" >&2
        fi
        continue
        ;;
    local:* | nolocal:*)
        markers=$((markers + 1))
        kept=$(grep -cxF "local|${marker#*: }" "$work/trace" || true)
        [[ $marker == nolocal:* ]] && kept=$(grep -c "^local|${marker#*: }|" "$work/trace" || true)
        if [[ ($marker == local:* && $kept == 0) || ($marker == nolocal:* && $kept != 0) ]]; then
            failures=$((failures + 1))
            echo "$file:$number: expected $marker, kept $kept times" >&2
        fi
        continue
        ;;
    site:*) expected=${marker#site: } exact=1 ;;
    private:*)
        expected=${marker#private: } exact=1
        [[ $mode == all ]] || expected=""
        ;;
    nosite) expected="" exact=1 ;;
    *) continue ;;
    esac
    markers=$((markers + 1))
    # Instrumenting all adds the line's thread-private accesses.
    [[ $mode == all && -n $expected ]] && exact=0
    wanted=$(printf '%s\n' "$expected" | sed 's/; /\n/g' | sed '/^$/d' | sort -u)
    seen=$(grep -F "|$directory/$file|$number|" "$work/trace" | cut -d'|' -f1,4-7 | sort -u || true)
    if [[ $exact == 1 ]]; then
        [[ $seen == "$wanted" ]] && continue
    else
        [[ -z $(comm -23 <(printf '%s\n' "$wanted") <(printf '%s\n' "$seen")) ]] && continue
    fi
    failures=$((failures + 1))
    { echo "$file:$number: expected"; sed 's/^/  /' <<<"$wanted"; echo "got"; sed 's/^/  /' <<<"$seen"; } >&2
done <"$source"

# Built with debug info, every access knows its file, even one the optimiser
# or a parameter spill left without a line.
if grep -q '^A\?[RW]||' "$work/trace"; then
    failures=$((failures + 1))
    echo "accesses without a file:" >&2
    grep '^A\?[RW]||' "$work/trace" | sort -u >&2
fi

# The line of each call's address, as a debugger or symbolizer finds it, for
# the accesses that have one.
cut -d'|' -f3,8 "$work/trace" | { grep '^[1-9][0-9]*|0x' || true; } | sort -u >"$work/calls"
cut -d'|' -f2 "$work/calls" | llvm-addr2line-14 -e "$work/instrumented" | sed 's/.*://; s/ .*//' \
    >"$work/call_lines"
while IFS='|' read -r line address && read -r call_line <&3; do
    if [[ $line != "$call_line" ]]; then
        failures=$((failures + 1))
        echo "call at $address lies on line $call_line, its access on line $line" >&2
    fi
done <"$work/calls" 3<"$work/call_lines"

# Every local kept is ended as often.
kept=$(sed -n 's/^local|\([^|]*\)|.*/\1/p' "$work/trace" | sort)
ended=$(sed -n 's/^localend|//p' "$work/trace" | sort)
if [[ $kept != "$ended" ]]; then
    failures=$((failures + 1))
    { echo "locals kept:"; echo "${kept:-  none}"; echo "ended:"; echo "${ended:-  none}"; } >&2
fi

registered=$(sed -n 's/^registered|\([^|]*\)|.*/\1/p' "$work/trace" | sort)
unregistered=$(sed -n 's/^unregistered|//p' "$work/trace" | sort)
if [[ -z $registered || $registered != "$unregistered" ]]; then
    failures=$((failures + 1))
    { echo "tables registered:"; echo "${registered:-  none}"; echo "unregistered:"; echo "${unregistered:-  none}"; } >&2
fi

if [[ $markers == 0 ]]; then
    echo "$source has no site markers" >&2
    exit 2
fi
[[ $failures == 0 ]]
