#!/usr/bin/env bash
# Programs built with gcc, unmodified, run under the QEMU plug-in directly:
# qemu-x86_64 -plugin veldspar-qemu.so PROGRAM.
#
# usage: qemu_tests.sh racy PROGRAM OPT     PROGRAM built at OPT: its first
#                                           report as NAME.expected has it, its
#                                           summary as NAME.summary.expected (if
#                                           there is one), --error-exitcode
#        qemu_tests.sh race-free PROGRAM [OPT [clang]]
#                                           no report in any of 3 runs, status 0
#        qemu_tests.sh fork                 fork_child.c: parent and child each
#                                           report their own race in a log of
#                                           their own (--log-file with %p) and
#                                           summary; the child's exit status
#        qemu_tests.sh library              a race in the program's own shared
#                                           library, in scope by default
#        qemu_tests.sh global-parts         global_parts.c: a member, an element, a
#                                           cell of a two-dimensional array and a
#                                           local on main's stack named
#        qemu_tests.sh clang                racy_counter.c built by clang: the
#                                           global named from DWARF 5
#        qemu_tests.sh exit-status          --error-exitcode not applied after _exit
#        qemu_tests.sh bad-options          one line and status 125, the program not run
#
# Expected text: each line of a .expected file matches one line of the
# report, literally but for {{REGEX}} parts; a line "..." skips lines until
# the next expected one matches.
#
# Environment (set by CMake): PLUGIN, WORK_DIR. Exits 77 (skipped) without
# qemu-x86_64.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=${PLUGIN:?}
work=${WORK_DIR:?}
if ! command -v qemu-x86_64 >/dev/null; then
    echo "SKIP: qemu-x86_64 is not installed (./run installs qemu-user)"
    exit 77
fi
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# build SOURCE [OPT [COMPILER]]: with gcc (g++) by default, or with clang-14
# (clang++-14), whose debug information is DWARF 5 with indexed addresses.
build() {
    local source=$here/$1 output=$work/${1%.*} c=gcc cxx=g++
    [ "${3:-}" = clang ] && c=clang-14 cxx=clang++-14
    case $1 in
        *.cpp) "$cxx" "${2:--O2}" -g -pthread "$source" -o "$output" ;;
        *.c) "$c" "${2:--O2}" -g -pthread -I"$here/.." "$source" -o "$output" ;;
    esac
    echo "$output"
}

# Runs PROGRAM [ARG...] under the plug-in with VELDSPAR_OPTIONS=$2, into out
# and err; sets status.
run() {
    local program=$1 options=$2
    shift 2
    status=0
    VELDSPAR_OPTIONS=$options timeout 60 qemu-x86_64 -plugin "$plugin" "$program" "$@" >"$work/out" 2>"$work/err" ||
        status=$?
}

matches_expected() {
    awk -v expected="$1" '
        function pattern(line,    out, from, to) {
            out = ""
            while ((from = index(line, "{{")) > 0) {
                to = index(substr(line, from + 2), "}}")
                out = out literal(substr(line, 1, from - 1)) "(" substr(line, from + 2, to - 1) ")"
                line = substr(line, from + to + 3)
            }
            return "^" out literal(line) "$"
        }
        function literal(text) { gsub(/[][\\.^$*+?(){}|\/]/, "\\\\&", text); return text }
        BEGIN {
            while ((getline line < expected) > 0) lines[++count] = line
            at = 1
        }
        at > count { exit }
        {
            if (lines[at] == "...") {
                if ($0 ~ pattern(lines[at + 1])) at += 2
                next
            }
            if ($0 !~ pattern(lines[at])) { print "line " NR ": \"" $0 "\" does not match \"" lines[at] "\""; bad = 1; exit }
            ++at
        }
        END { if (!bad && at <= count) print "the report ends before \"" lines[at] "\""; exit bad || at <= count }
    '
}

case $1 in
    racy)
        program=$(build "$2" "$3")
        run "$program" "--error-exitcode=66"
        [ "$status" = 66 ] || fail "$2: status $status, not 66: $(cat "$work/err")"
        name=${2%.*}
        mismatch=$(matches_expected "$here/$name.expected" <"$work/out") ||
            fail "$2: report: $mismatch"$'\n'"$(cat "$work/out")"
        if [ -f "$here/$name.summary.expected" ]; then
            mismatch=$(matches_expected "$here/$name.summary.expected" <"$work/err") ||
                fail "$2: summary: $mismatch"$'\n'"$(cat "$work/err")"
        fi
        ;;
    race-free)
        program=$(build "$2" "${3:-}" "${4:-}")
        for attempt in 1 2 3; do
            run "$program" "--summary=yes"
            [ "$status" = 0 ] || fail "$2: status $status: $(cat "$work/err")"
            [ ! -s "$work/out" ] || fail "$2: reported in run $attempt:"$'\n'"$(cat "$work/out")"
            [ "$(cat "$work/err")" = "veldspar: no data race reported" ] || fail "$2: $(cat "$work/err")"
        done
        ;;
    fork)
        program=$(build fork_child.c -O0)
        rm -f "$work"/log.*
        run "$program" "--error-exitcode=66 --log-file=$work/log.%p"
        [ "$status" = 66 ] || fail "status $status, not 66: $(cat "$work/err")"
        [ ! -s "$work/out" ] || fail "reports on standard output: $(cat "$work/out")"
        logs=("$work"/log.*)
        [ "${#logs[@]}" = 2 ] || fail "${#logs[@]} logs, not the parent's and the child's: ${logs[*]}"
        for counter in parent_counter child_counter; do
            [ "$(grep -l "to long int $counter\$" "${logs[@]}" | wc -l)" = 1 ] ||
                fail "$counter not reported in one log: $(grep -c "$counter" "${logs[@]}")"
        done
        # The child's summary first (the parent waits for it), each of its own races only.
        summaries=$(grep -E '^(veldspar|SUMMARY): ' "$work/err" | awk '/^veldspar: /{++n} {print n, $0}')
        echo "$summaries" | grep -q '^1 SUMMARY: .* on long int child_counter: ' || fail "child's summary: $summaries"
        echo "$summaries" | grep -q '^2 SUMMARY: .* on long int parent_counter: ' || fail "parent's summary: $summaries"
        ! echo "$summaries" | grep -Eq '^1 SUMMARY: .*parent_counter|^2 SUMMARY: .*child_counter' ||
            fail "a summary with the other process's races: $summaries"
        ;;
    library)
        gcc -O0 -g -shared -fPIC "$here/library_counter.c" -o "$work/liblibrary_counter.so"
        gcc -O0 -g -pthread "$here/library_user.c" -L"$work" -llibrary_counter -Wl,-rpath,"$work" \
            -o "$work/library_user"
        run "$work/library_user" "--error-exitcode=66"
        [ "$status" = 66 ] || fail "status $status, not 66: $(cat "$work/err")"
        mismatch=$(matches_expected "$here/library_user.expected" <"$work/out") ||
            fail "report: $mismatch"$'\n'"$(cat "$work/out")"
        ;;
    global-parts)
        program=$(build global_parts.c -O0)
        # Names, not recall, are under test: each of the four first writes is
        # held, however short the run's budget would be.
        run "$program" "--delay-budget=100"
        for part in 'struct totals totals.lost' 'long int buckets\[2\]' 'short int board\[1\]\[2\]' \
            '\(stack of thread 0\)'; do
            grep -Eq "^  Thread [12] written to $part\$" "$work/out" || fail "no report names $part: $(grep -E '^  Thread' "$work/out")"
        done
        ;;
    clang)
        program=$(build racy_counter.c -O0 clang)
        run "$program" ""
        grep -Eq '^  Thread [12] written to long counter$' "$work/out" ||
            fail "clang-built: the global is not named: $(head -5 "$work/out")"
        ;;
    exit-status)
        program=$(build racy_counter.c -O0)
        run "$program" "--error-exitcode=66" _exit
        [ "$status" = 3 ] || fail "after _exit: status $status, not the program's 3: $(cat "$work/err")"
        grep -q '^Data race' "$work/out" || fail "no report"
        ;;
    bad-options)
        program=$(build racy_counter.c -O0)
        while IFS='|' read -r options message; do
            run "$program" "$options"
            [ "$status" = 125 ] || fail "$options: status $status"
            [ ! -s "$work/out" ] || fail "$options: the program ran"
            [ "$(cat "$work/err")" = "$message" ] || fail "$options: \"$(cat "$work/err")\", not \"$message\""
        done <<'CASES'
--delay-every=0|veldspar: VELDSPAR_OPTIONS: --delay-every needs a whole number from 1 to 4294967295, not '0'
--bogus|veldspar: VELDSPAR_OPTIONS: unknown option '--bogus'
--every-access|veldspar: --every-access does not apply under QEMU: each chosen write is held, and other accesses are delivered only when they meet one
--flights=4|veldspar: --flights does not apply under QEMU: a chosen write is held and ends right after, as with --flights=0
-t /nonexistent/tool.so|veldspar: cannot load tool: /nonexistent/tool.so: cannot open shared object file: No such file or directory
CASES
        ;;
    *) fail "unknown case '$1'" ;;
esac
