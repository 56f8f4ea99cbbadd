#!/usr/bin/env bash
# End-to-end checks of brisklet: builds the examples (and the test programs in
# programs/) with the veldspar compiler wrappers, runs them and judges what the
# detector prints.
#
# usage: e2e.sh racy EXAMPLE OPT [OPTION...]   one racy example, built at -OPT
#        e2e.sh race-free EXAMPLE [OPTION...]  one race-free example, several runs
#        e2e.sh direct               an instrumented program run without the launcher
#        e2e.sh tools                the launcher's -t with another tool and the plug-in
#        e2e.sh launcher-errors      bad launcher invocations
#        e2e.sh launcher-hosts       scripts and plain programs loading instrumented code
#        e2e.sh install              an installed tree compiles and analyses on its own
#        e2e.sh summary              one report per race, every meeting, the summary at exit
#        e2e.sh exit-status          --error-exitcode on a racy and a race-free program
#        e2e.sh log-file             --log-file with %p across fork, after _exit and abort
#        e2e.sh unchanged            what a program hands on to its children, as natively
#        e2e.sh relative-include     a race in a header found through a relative -I
#        e2e.sh report-tool          veldspar-report on a real log of several races
#        e2e.sh names                heap blocks and inlined frames named exactly, clean paths
#        e2e.sh qemu report OPT | exit-status | log-file | children | race-free EXAMPLE | unchanged
#                                    gcc-built programs under QEMU: a report, --error-exitcode,
#                                    --log-file across fork, children run every way, race-free
#                                    runs, what the program hands on
#        e2e.sh program NAME VERDICT RUNS [OPTION...]
#                                    programs/NAME.c, built at -O1, run RUNS times
#                                    (with programs/NAME.library.c built beside it);
#                                    VERDICT: race-free (no report), racy (its
#                                    known race), finishes (status 0 in time) or
#                                    delivered-below=N (fewer accesses delivered,
#                                    as --count-accesses prints them)
# OPTIONs go to the launcher.
#
# Environment (set by CMake): VELDSPAR_BIN_DIR, VELDSPAR_PLUGIN, COUNT_TOOL,
# EXAMPLES_DIR, E2E_WORK_DIR, BUILD_DIR, SARIF_CHECK_MODULES, SARIF_VALIDATOR.
# PROGRAMS_DIR (optional) overrides where `program` finds its sources.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${VELDSPAR_BIN_DIR:?}
examples=${EXAMPLES_DIR:?}
programs=${PROGRAMS_DIR:-$here/programs}
race_free_runs=5
gcc_built=0
run_timeout=60
# A fixed team size, so that OpenMP examples behave alike on every machine.
export OMP_NUM_THREADS=4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The race each racy example has: the variable text of its reports (an
# extended regular expression) and the functions its racing lines (marked
# "race-line" in the source) lie in; lines_known=1 when no report may say
# line 0, in an access or in frame #0.
expect_race_of() {
    lines_known=0
    case $1 in
        racy_counter) race_variable='long counter' race_functions='worker(long*)' ;;
        struct_field) race_variable='struct stats totals\.bytes' race_functions='handle_requests|monitor' ;;
        heap_object) race_variable="struct account \\(heap from main at $examples/heap_object.c:52\\)->balance"
                     race_functions='deposit_all' ;;
        fork_race|unchanged) race_variable='long counter' race_functions='worker' ;;
        thread_class) race_variable='Crawler crawler\.pages_fetched_' race_functions='Crawler::crawl(int)' ;;
        # Any of the eight 8-byte bins; clang outlines the loop into
        # .omp_outlined._debug__, which it inlines into .omp_outlined. at -O1.
        omp_race) race_variable='long histogram\[[0-7]\]'
                  race_functions='.omp_outlined.|.omp_outlined._debug__' ;;
        tally) race_variable='long total' race_functions='tally_for' ;;
        hoisted_loop) race_variable='long total' race_functions='add_up' lines_known=1 ;;
        sigsegv_recovery) race_variable='long counter' race_functions='count' ;;
        fork_while_naming) race_variable='long racy' race_functions='racer' ;;
        handler_left_by_setcontext) race_variable='long counter' race_functions='worker' ;;
        short_stacks) race_variable='long counter' race_functions='count_until_deadline|on_alarm' ;;
        c11_threads) race_variable='long cells\[[0-9]+\]' race_functions='count_until_deadline' ;;
        timer_threads) race_variable='long cells\[[0-9]+\]' race_functions='count_in_notification|main' ;;
        timer_jumps) race_variable='long counter' race_functions='worker' ;;
        coroutine_race) race_variable='long counter' race_functions='coroutine|racing' ;;
        woken_while_alone) race_variable='long cells\[[0-9]+\]' race_functions='fill' lines_known=1 ;;
        *) fail "no expected race known for example '$1'" ;;
    esac
}

source_of() {
    local found
    found=$(ls "$examples/$1.c" "$examples/$1.cpp" "$programs/$1.c" 2>/dev/null | head -n 1)
    [ -n "$found" ] || fail "no example named '$1' in $examples or $programs"
    echo "$found"
}

# compile EXAMPLE OUTPUT instrumented|native OPT-LEVEL [BIN-DIR]
compile() {
    local name=$1 output=$2 mode=$3 level=$4 tools=${5:-$bin}
    local source compiler flags=(-O"$level" -pthread)
    source=$(source_of "$name")
    case $name in omp_*) flags+=(-fopenmp) ;; esac
    case $source in
        *.c) [ "$mode" = native ] && compiler=clang-14 || compiler=$tools/veldspar-cc ;;
        *) [ "$mode" = native ] && compiler=clang++-14 || compiler=$tools/veldspar-c++ ;;
    esac
    [ "$mode" = native ] && flags+=(-g)
    "$compiler" "${flags[@]}" -o "$output" "$source" >"$output.build.log" 2>&1 ||
        fail "$compiler ${flags[*]} -o $output $source failed:
$(cat "$output.build.log")"
}

# run OUTPUT-FILE COMMAND...: standard output to OUTPUT-FILE, standard error to
# OUTPUT-FILE.err; fails on a hang or a non-zero exit.
run() {
    local output=$1 status=0
    shift
    timeout "$run_timeout" "$@" >"$output" 2>"$output.err" || status=$?
    [ "$status" -ne 124 ] || fail "'$*' did not finish within ${run_timeout}s"
    [ "$status" -eq 0 ] || fail "'$*' exited with status $status; its standard error:
$(cat "$output.err")"
}

# The racing lines of a source as "LINE:KINDS;LINE:KINDS", from its comments
# "race-line: read write".
racing_lines() {
    grep -n 'race-line:' "$1" | sed -E 's/^([0-9]+):.*race-line: *([a-z ]*[a-z]).*/\1:\2/' |
        paste -sd ';'
}

# check_races EXAMPLE OUTPUT-FILE [RACING-SOURCE]: every report in the output
# is the example's known race, and there is at least one. RACING-SOURCE is the
# file of the racing lines, by default the example's source.
check_races() {
    local name=$1 output=$2 source lines verdict
    source=${3:-$(source_of "$name")}
    expect_race_of "$name"
    # gcc's debug information names the type "long int".
    [ "$gcc_built" = 1 ] && race_variable=${race_variable//long/long( int)?}
    lines=$(racing_lines "$source")
    [ -n "$lines" ] || fail "$source has no race-line comment"
    verdict=$(RACE_VARIABLE=$race_variable RACE_FILE=$source RACE_LINES=$lines \
              RACE_FUNCTIONS=$race_functions awk -f "$here/check_races.awk" "$output") ||
        fail "$name: $verdict
(full output in $output)"
    if [ "$lines_known" = 1 ] && grep -Eq 'accessed at line 0 |#0 .*:0$' "$output"; then
        fail "$name: a report says line 0:
$(grep -Em 3 'accessed at line 0 |#0 .*:0$' "$output")
(full output in $output)"
    fi
    echo "$name: $verdict"
}

check_no_reports() {
    local output=$1 what=$2
    if grep -q '^Data race on memory address' "$output"; then
        fail "$what reported a race on a race-free program:
$(grep -m 1 -A 12 '^Data race on memory address' "$output")
(full output in $output)"
    fi
}

fresh_dir() {
    local dir=${E2E_WORK_DIR:?}/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "$dir"
}

# A work directory name for a check and its arguments.
tag_of() {
    local IFS=-
    echo "$*" | tr -c 'A-Za-z0-9_.=\n-' '_'
}

check_racy() {
    local name=$1 level=$2 dir
    shift 2
    dir=$(fresh_dir "$(tag_of racy "$name" "O$level" "$@")")
    compile "$name" "$dir/$name" instrumented "$level"
    run "$dir/out" "$bin/veldspar" "$@" -- "$dir/$name"
    check_races "$name" "$dir/out"
}

# Several runs under the launcher, each without a report and with exactly the
# standard output and standard error of a native build.
check_race_free() {
    local name=$1 dir i
    shift
    dir=$(fresh_dir "$(tag_of race-free "$name" "$@")")
    compile "$name" "$dir/$name" instrumented 1
    compile "$name" "$dir/$name.native" native 1
    run "$dir/native.out" "$dir/$name.native"
    for i in $(seq "$race_free_runs"); do
        run "$dir/out$i" "$bin/veldspar" "$@" -- "$dir/$name"
        check_no_reports "$dir/out$i" "run $i of $name"
        cmp -s "$dir/native.out.err" "$dir/out$i.err" ||
            fail "run $i of $name under the launcher wrote other standard error than the native build:
$(diff -u "$dir/native.out.err" "$dir/out$i.err")"
        diff -u "$dir/native.out" "$dir/out$i" >"$dir/diff$i" ||
            fail "run $i of $name under the launcher printed other output than the native build:
$(cat "$dir/diff$i")"
    done
    echo "$name: $race_free_runs runs without a report, output as native"
}

check_direct() {
    local dir
    dir=$(fresh_dir direct)
    compile racy_counter "$dir/racy_counter" instrumented 1
    run "$dir/out" "$dir/racy_counter" 3
    check_races racy_counter "$dir/out"
}

# A value printed by the counting tool as "<event> <count>".
tool_count() {
    local value
    value=$(sed -n "s/^$1 \([0-9][0-9]*\)$/\1/p" "$2")
    [ -n "$value" ] || fail "the counting tool printed no '$1 <count>' line:
$(cat "$2")"
    echo "$value"
}

check_tools() {
    local dir event before after increments
    dir=$(fresh_dir tools)
    compile racy_counter "$dir/racy_counter" instrumented 1

    run "$dir/count.out" "$bin/veldspar" --every-access -t "${COUNT_TOOL:?}" -- "$dir/racy_counter" 3
    check_no_reports "$dir/count.out" "the counting tool (-t $COUNT_TOOL)"
    # Each increment reads and writes the counter once.
    increments=$(sed -n 's/^3 threads made \([0-9][0-9]*\) increments;.*/\1/p' "$dir/count.out")
    [ -n "$increments" ] || fail "racy_counter printed no increment count:
$(cat "$dir/count.out")"
    for event in read write; do
        before=$(tool_count "before-$event" "$dir/count.out")
        after=$(tool_count "after-$event" "$dir/count.out")
        [ "$before" -ge "$increments" ] ||
            fail "the framework delivered $before before-$event callbacks for $increments increments, each of which reads and writes the counter"
        [ "$before" -eq "$after" ] ||
            fail "the framework delivered $before before-$event but $after after-$event callbacks"
    done
    echo "counting tool: a before and an after callback for each of the $increments increments' reads and writes"

    run "$dir/plugin.out" "$bin/veldspar" -t "${VELDSPAR_PLUGIN:?}" -- "$dir/racy_counter" 3
    check_races racy_counter "$dir/plugin.out"
}

# Each bad invocation must fail with one line on standard error and print
# nothing on standard output.
check_launcher_errors() {
    local dir status cases invocation arguments
    dir=$(fresh_dir launcher-errors)
    compile racy_counter "$dir/racy_counter" instrumented 1
    cases=(""
           "--"
           "-t"
           "-- ''"
           "-t -- $dir/racy_counter"
           "--delay-budget=0x10 -- $dir/racy_counter"
           "--delay-every=1e2 -- $dir/racy_counter"
           "--no-such-option -- $dir/racy_counter"
           "--log-file=$dir -- $dir/racy_counter"
           "-- $dir/no-such-program"
           "-- $dir"
           "-t $dir/no-such-tool.so -- $dir/racy_counter")
    for invocation in "${cases[@]}"; do
        status=0
        eval "arguments=($invocation)"
        timeout "$run_timeout" "$bin/veldspar" "${arguments[@]}" >"$dir/out" 2>"$dir/err" || status=$?
        [ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
            fail "'veldspar $invocation' exited with status $status, expected an error"
        [ "$(wc -l <"$dir/err")" -eq 1 ] ||
            fail "'veldspar $invocation' should explain itself in one line, its standard error was:
$(cat "$dir/err")"
        [ ! -s "$dir/out" ] || fail "'veldspar $invocation' printed on standard output: $(cat "$dir/out")"
        echo "veldspar $invocation: $(cat "$dir/err")"
    done
}

# What the launcher runs besides an instrumented program, each finding the race
# of instrumented code it runs: a wrapper script (as libtool writes them, for
# `make check`, its shell run under QEMU) and plain host programs that link or
# dlopen an instrumented library, which say in one line that only
# instrumented code is analysed.
check_launcher_hosts() {
    local dir host expected_err
    dir=$(fresh_dir launcher-hosts)
    compile racy_counter "$dir/racy_counter" instrumented 1
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$dir/racy_counter" >"$dir/wrapper.sh"
    chmod +x "$dir/wrapper.sh"
    run "$dir/wrapper.out" "$bin/veldspar" -- "$dir/wrapper.sh" 3
    check_races racy_counter "$dir/wrapper.out"
    check_summary "$dir/wrapper.out" "$dir/wrapper.out.err" 1

    cat >"$dir/library.c" <<'SOURCE'
#include <pthread.h>
#include <time.h>
long library_hits;
static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}
/* For a fixed time, as racy_counter does, so that the threads overlap at any speed. */
static void* count_hits(void* unused) {
    double deadline = seconds() + 0.3;
    while (seconds() < deadline) library_hits++;
    return unused;
}
void run_library(void) {
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i) pthread_create(&threads[i], 0, count_hits, 0);
    for (int i = 0; i < 4; ++i) pthread_join(threads[i], 0);
}
SOURCE
    cat >"$dir/linking.c" <<'SOURCE'
void run_library(void);
int main(void) { run_library(); return 0; }
SOURCE
    cat >"$dir/loading.c" <<'SOURCE'
#include <dlfcn.h>
int main(int argc, char** argv) {
    void* library = argc > 1 ? dlopen(argv[1], RTLD_NOW) : 0;
    void (*run)(void) = library ? (void (*)(void))dlsym(library, "run_library") : 0;
    if (!run) return 1;
    run();
    return 0;
}
SOURCE
    # Whose definitions the host's calls reach, and the environment it sees.
    cat >"$dir/wrapped.c" <<'SOURCE'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
void run_library(void);
int main(void) {
    const char* names[] = {"pthread_create", "sigaction", "bsd_signal", "pthread_mutex_unlock"};
    for (int i = 0; i < 4; ++i) {
        Dl_info found;
        void* definition = dlsym(RTLD_DEFAULT, names[i]);
        const char* file = definition && dladdr(definition, &found) ? strrchr(found.dli_fname, '/') : 0;
        printf("%s in %s\n", names[i], file ? file + 1 : "?");
    }
    printf("LD_PRELOAD %s\n", getenv("LD_PRELOAD") ? getenv("LD_PRELOAD") : "unset");
    run_library();
    return 0;
}
SOURCE
    "$bin/veldspar-cc" -O1 -pthread -shared -fPIC -o "$dir/librun.so" "$dir/library.c" ||
        fail "the instrumented library did not build"
    clang-14 -O1 -o "$dir/linking" "$dir/linking.c" -L"$dir" -lrun -Wl,-rpath,"$dir" &&
        clang-14 -O1 -o "$dir/loading" "$dir/loading.c" -ldl &&
        clang-14 -O1 -o "$dir/wrapped" "$dir/wrapped.c" -L"$dir" -lrun -Wl,-rpath,"$dir" -ldl ||
        fail "the host programs did not build"
    # Nothing tells the launcher that a program will dlopen instrumented code:
    # the loading host is run natively by name, or QEMU would take it.
    local backend
    for host in linking loading; do
        backend=auto
        [ "$host" = loading ] && backend=compiled
        run "$dir/$host.out" "$bin/veldspar" --backend=$backend -- "$dir/$host" "$dir/librun.so"
        grep -q "^Data race on memory address" "$dir/$host.out" && grep -q "long library_hits$" "$dir/$host.out" ||
            fail "no race on library_hits reported in the $host host:
$(head -n 20 "$dir/$host.out")"
        expected_err="veldspar: $dir/$host does not link libveldspar.so: only instrumented code it loads is analysed"
        [ "$(head -n 1 "$dir/$host.out.err")" = "$expected_err" ] ||
            fail "the $host host should say in one line what is analysed, its standard error was:
$(cat "$dir/$host.out.err")"
        check_summary "$dir/$host.out" "$dir/$host.out.err" 1
    done
    # The launcher preloads the runtime into a plain host, and the runtime
    # gives the host back the LD_PRELOAD it was run with.
    for preload in unset /usr/lib/x86_64-linux-gnu/libm.so.6; do
        if [ "$preload" = unset ]; then
            run "$dir/wrapped.out" env -u LD_PRELOAD "$bin/veldspar" -- "$dir/wrapped"
        else
            run "$dir/wrapped.out" env LD_PRELOAD="$preload" "$bin/veldspar" -- "$dir/wrapped"
        fi
        grep -v "^LD_PRELOAD" "$dir/wrapped.out" | grep -E "^[a-z_]+ in " >"$dir/wrapped.where"
        [ "$(grep -c " in libveldspar.so$" "$dir/wrapped.where")" -eq 4 ] ||
            fail "a plain host's calls do not reach the runtime's definitions:
$(cat "$dir/wrapped.where")"
        grep -qx "LD_PRELOAD $preload" "$dir/wrapped.out" ||
            fail "the host sees another LD_PRELOAD than it was run with: $(grep "^LD_PRELOAD" "$dir/wrapped.out")"
        grep -q "^Data race on memory address" "$dir/wrapped.out" || fail "no race reported in the wrapped host"
    done
    echo "plain hosts: the runtime's definitions first, LD_PRELOAD as given"
}

check_install() {
    local dir prefix
    dir=$(fresh_dir install)
    prefix=$dir/prefix
    cmake --install "${BUILD_DIR:?}" --prefix "$prefix" >"$dir/install.log" 2>&1 ||
        fail "cmake --install failed:
$(cat "$dir/install.log")"
    compile racy_counter "$dir/racy_counter" instrumented 1 "$prefix/bin"
    ldd "$dir/racy_counter" >"$dir/ldd.out"
    grep -q "=> $prefix/lib/libveldspar.so" "$dir/ldd.out" ||
        fail "a program compiled by the installed wrapper does not load the installed runtime:
$(cat "$dir/ldd.out")"
    run "$dir/out" "$prefix/bin/veldspar" -- "$dir/racy_counter" 3
    check_races racy_counter "$dir/out"
    run "$dir/report-help" "$prefix/bin/veldspar-report" --help
    # And a gcc-built program under QEMU, with the installed plug-in and guest library.
    compile_gcc racy_counter "$dir/racy_counter.gcc" 1
    run "$dir/qemu.out" "$prefix/bin/veldspar" -- "$dir/racy_counter.gcc" 3
    gcc_built=1 check_races racy_counter "$dir/qemu.out"
}

# Frame files and "accessed at" files are both joined to the compile
# directory: an exact report needs frame #0 to name the header as its access does.
check_relative_include() {
    local dir
    dir=$(fresh_dir relative-include)
    cp -r "$here/relative_include/." "$dir"
    (cd "$dir" && "$bin/veldspar-cc" -O0 -pthread -Iinc -o tally tally.c) >"$dir/build.log" 2>&1 ||
        fail "veldspar-cc -Iinc tally.c failed:
$(cat "$dir/build.log")"
    run "$dir/out" "$bin/veldspar" -- "$dir/tally"
    check_races tally "$dir/out" "$dir/inc/tally.h"
}

# A program whose standard output is its reports alone, two racing lines;
# the summary counts every report once under a race of two accesses on one
# of those lines, one race per line, and the SARIF log has one valid result
# per summary line.
check_report_tool() {
    local dir source reports races counted line
    dir=$(fresh_dir report-tool)
    source=$here/two_counters.c
    "$bin/veldspar-cc" -O0 -pthread -o "$dir/two_counters" "$source" >"$dir/build.log" 2>&1 ||
        fail "veldspar-cc $source failed:
$(cat "$dir/build.log")"
    run "$dir/log" "$bin/veldspar" -- "$dir/two_counters"
    run "$dir/summary" "$bin/veldspar-report" "$dir/log"
    reports=$(grep -c '^Data race on memory address' "$dir/log" || true)
    races=$(grep -c '^SUMMARY: ' "$dir/summary" || true)
    [ "$(head -n 1 "$dir/summary")" = "veldspar: $reports race reports, $races distinct races" ] ||
        fail "the summary does not count the log's $reports reports:
$(cat "$dir/summary")"
    counted=0
    while IFS= read -r line; do
        [[ $line =~ ^SUMMARY:\ veldspar:\ data\ race\ on\ long\ (hits|misses):\ (read|write)\ at\ ([^ ]+)\ in\ count\ /\ (read|write)\ at\ ([^ ]+)\ in\ count\ \(([0-9]+)\ reports?\)$ ]] ||
            fail "not a summary line of a race in count(): $line"
        [ "${BASH_REMATCH[3]}" = "${BASH_REMATCH[5]}" ] && [[ ${BASH_REMATCH[3]} == "$source:"* ]] &&
            [[ ";$(racing_lines "$source");" == *";${BASH_REMATCH[3]#"$source:"}:"* ]] ||
            fail "the two accesses are not on one racing line: $line"
        counted=$((counted + BASH_REMATCH[6]))
    done < <(grep '^SUMMARY: ' "$dir/summary")
    [ "$counted" -eq "$reports" ] || fail "the summary's races count $counted reports, the log has $reports"
    [ "$races" -eq 2 ] || fail "each racing line's read and write make one race, yet $races races:
$(cat "$dir/summary")"
    grep -q ' race on long hits: ' "$dir/summary" && grep -q ' race on long misses: ' "$dir/summary" ||
        fail "the summary lacks a race of the two:
$(cat "$dir/summary")"

    run "$dir/races.sarif" "$bin/veldspar-report" --sarif --source-root "$here" "$dir/log"
    node "${SARIF_VALIDATOR:?}" "${SARIF_CHECK_MODULES:?}" "$dir/races.sarif" ||
        fail "veldspar-report wrote invalid SARIF: $dir/races.sarif"
    node -e '
        const run = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).runs[0];
        const uris = new Set(run.results.flatMap(r => r.locations.map(l => l.physicalLocation.artifactLocation.uri)));
        const total = run.results.reduce((sum, r) => sum + r.occurrenceCount, 0);
        if (run.results.length !== +process.argv[2] || total !== +process.argv[3] || uris.size !== 1 ||
            !uris.has("two_counters.c"))
            throw new Error(`${run.results.length} results of ${total} reports in ${[...uris]}`);' \
        "$dir/races.sarif" "$races" "$reports" || fail "the SARIF log does not hold the summary's races"
    echo "report-tool: $reports reports, $races distinct races, valid SARIF"
}

# The exact texts a program in names/ must report, from its comments
# "expect-KIND: TEXT", with @FILE@ for its source file.
expected_texts() {
    sed -n "s/.*expect-$1: \(.*\)/\1/p" "$2" | sed -e 's| \*/$||' -e "s|@FILE@|$3|g"
}

# check_names_output OUTPUT VARIABLES FRAMES: every access names one of the
# expected variables and every expected one is named, on a line of its own;
# every frame #0 reads as an expected frame when there are any, the lines of
# the functions it was inlined into joined to it with "|".
check_names_output() {
    local verdict
    verdict=$(awk -v variables="$2" -v frames="$3" '
        BEGIN {
            n = split(variables, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 0
            m = split(frames, list, "\n"); for (i = 1; i <= m; i++) frame_ok[list[i]] = 1
        }
        /^  Thread [0-9]+ (read from|written to) / {
            text = $0; sub(/^  Thread [0-9]+ (read from|written to) /, "", text)
            if (!(text in wanted)) { print "unexpected variable: " text; bad = 1 } else wanted[text]++
            accesses++
        }
        /^    accessed at line 0 / { print "an access without its line: " $0; bad = 1 }
        # Frame #0 and the functions it was inlined into, one a line,
        # joined with "|".
        function check_frame() {
            if (frame != "" && !(frame in frame_ok)) { print "unexpected frame #0: " frame; bad = 1 }
            frame = ""
        }
        /^        inlined into / && frame != "" { frame = frame "|" substr($0, 9); next }
        { check_frame() }
        /^    #0  0x/ && m > 0 { frame = substr($0, index($0, " in ") + 4) }
        END {
            check_frame()
            for (v in wanted) if (wanted[v] == 0) { print "no access names " v; bad = 1 }
            if (accesses == 0) { print "no report"; bad = 1 }
            if (!bad) print accesses " accesses named as expected"
            exit bad
        }' "$1") || fail "$1: $verdict"
    echo "$verdict"
}

# Each program in names/ compiled by a name with "." and ".." in it, whose
# reports must name the clean path exactly (built with its "expect-flags",
# if any); the SARIF log of the heap program
# gives each block's allocation site as a related location.
check_names() {
    local dir source name compiler level levels clean output
    dir=$(fresh_dir names)
    for source in "$here"/names/*.c "$here"/names/*.cpp; do
        name=$(basename "$source")
        compiler=$bin/veldspar-cc
        [[ $name == *.cpp ]] && compiler=$bin/veldspar-c++
        name=${name%.*}
        levels=$(expected_texts levels "$source" "")
        for level in ${levels:-0 2}; do
            output=$dir/$name.O$level
            "$compiler" -O"$level" -pthread $(expected_texts flags "$source" "") -o "$output" \
                "$here/names/../names/./$(basename "$source")" \
                >"$output.build.log" 2>&1 || fail "$compiler -O$level $source failed:
$(cat "$output.build.log")"
            run "$output.out" "$bin/veldspar" $(expected_texts options "$source" "") -- "$output"
            check_names_output "$output.out" "$(expected_texts variable "$source" "$source")" \
                "$(expected_texts frame0 "$source" "$source")"
            if grep -E '/\.\.?/' "$output.out" "$output.out.err"; then
                fail "$output.out: a printed path has /./ or /../"
            fi
        done
    done
    local site_line
    site_line=$(expected_texts variable "$here/names/heap_c.c" "" | sed -n 's/.*(heap from main at :\([0-9]*\)).*/\1/p')
    run "$dir/heap.sarif" "$bin/veldspar-report" --sarif --source-root "$here" "$dir/heap_c.O2.out"
    node "${SARIF_VALIDATOR:?}" "${SARIF_CHECK_MODULES:?}" "$dir/heap.sarif" ||
        fail "veldspar-report wrote invalid SARIF: $dir/heap.sarif"
    node -e '
        const run = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).runs[0];
        const heap = run.results.filter(r => r.message.text.includes("(heap from main at "));
        const sites = heap.flatMap(r => (r.relatedLocations || []).map(l =>
            `${l.physicalLocation.artifactLocation.uri}:${l.physicalLocation.region.startLine}`));
        const artifacts = run.results.flatMap(r => r.codeFlows[0].threadFlows.flatMap(f => f.locations.flatMap(l =>
            l.location.physicalLocation ? [l.location.physicalLocation.artifactLocation] : [])));
        if (heap.length === 0 || sites.length !== heap.length || sites.some(s => s !== `names/heap_c.c:${process.argv[2]}`))
            throw new Error(`allocation sites ${sites} of ${heap.length} heap results`);
        const bare = artifacts.filter(a => !a.uriBaseId && !a.uri.startsWith("file:///"));
        if (bare.length > 0) throw new Error(`bare relative URIs: ${bare.map(a => a.uri)}`);' "$dir/heap.sarif" "$site_line" ||
        fail "the SARIF log does not give the allocation site: $dir/heap.sarif"
    # A frame's inlined-into lines belong to its description.
    run "$dir/inlined.summary" "$bin/veldspar-report" "$dir/inlined.O2.out"
    grep -q '^SUMMARY: .* in bump_counter / .* in bump_counter ([0-9]* reports\?)$' "$dir/inlined.summary" ||
        fail "veldspar-report does not read frame 0 of inlined code as bump_counter's:
$(cat "$dir/inlined.summary")"
    echo "names: heap blocks, locals, globals' members and inlined frames as expected, valid SARIF"
}

check_delivered_below() {
    local limit=$1 errors=$2 delivered
    delivered=$(sed -n 's/^veldspar: \([0-9][0-9]*\) accesses delivered$/\1/p' "$errors")
    [ -n "$delivered" ] || fail "no count of delivered accesses in $errors (--count-accesses missing?)"
    [ "$delivered" -lt "$limit" ] || fail "$delivered accesses delivered, expected fewer than $limit"
}

# Programs doing what real ones do (fork, cancellation, signals, exit while
# threads run, early start-up): each run must end with status 0 in time and
# with the verdict's reports.
check_program() {
    local name=$1 verdict=$2 runs=$3 dir i
    shift 3
    local arguments=()
    dir=$(fresh_dir "$(tag_of program "$name" "$@")")
    compile "$name" "$dir/$name" instrumented 1
    # NAME.library.c, when there is one, is built as a library whose path the
    # program takes as its argument.
    if [ -f "$programs/$name.library.c" ]; then
        "$bin/veldspar-cc" -O1 -shared -fPIC -o "$dir/lib$name.so" "$programs/$name.library.c" \
            >"$dir/library.build.log" 2>&1 || fail "building $name.library.c failed:
$(cat "$dir/library.build.log")"
        arguments=("$dir/lib$name.so")
    fi
    for i in $(seq "$runs"); do
        run "$dir/out$i" "$bin/veldspar" "$@" -- "$dir/$name" "${arguments[@]}"
        case $verdict in
            race-free) check_no_reports "$dir/out$i" "run $i of $name" ;;
            racy) check_races "$name" "$dir/out$i" ;;
            finishes) ;;
            delivered-below=*) check_delivered_below "${verdict#delivered-below=}" "$dir/out$i.err" ;;
            *) fail "unknown verdict '$verdict'" ;;
        esac
    done
    echo "$name: $runs runs $verdict"
}

# check_summary REPORTS STDERR PER-RACE: the summary in STDERR agrees with the
# reports in REPORTS; prints "R reports, D distinct races".
check_summary() {
    local verdict
    verdict=$(PER_RACE=$3 awk -f "$here/check_summary.awk" "$1" "$2") ||
        fail "the summary does not match the reports: $verdict
(reports in $1, summary in $2)"
    echo "$verdict"
}

check_summary_runs() {
    local dir verdict reports races
    dir=$(fresh_dir summary)
    compile racy_counter "$dir/racy_counter" instrumented 1

    run "$dir/default" "$bin/veldspar" -- "$dir/racy_counter"
    check_races racy_counter "$dir/default"
    verdict=$(check_summary "$dir/default" "$dir/default.err" 1)
    read -r reports _ races _ <<<"$verdict"
    [ "$reports" -eq "$races" ] || fail "by default one report per race, got $verdict"
    echo "by default: $verdict"

    # Delivering every access, it still reports each race once, or once more
    # for each of the other 3 threads that met one access at once.
    run "$dir/every-access" "$bin/veldspar" --every-access -- "$dir/racy_counter"
    check_races racy_counter "$dir/every-access"
    verdict=$(check_summary "$dir/every-access" "$dir/every-access.err" 3)
    echo "--every-access: $verdict"

    run "$dir/every" "$bin/veldspar" --reports-per-race=0 -- "$dir/racy_counter"
    check_races racy_counter "$dir/every"
    verdict=$(check_summary "$dir/every" "$dir/every.err" 0)
    read -r reports _ races _ <<<"$verdict"
    # Each hold of the racing write meets many accesses of the other threads.
    [ "$reports" -gt $((2 * races)) ] || fail "--reports-per-race=0 should report every meeting, got $verdict"
    echo "--reports-per-race=0: $verdict"

    # veldspar-report groups a log's reports into the same lines, counting
    # reports where the runtime counts meetings, and orders them by reports.
    run "$dir/logged" "$bin/veldspar" --log-file="$dir/log" -- "$dir/racy_counter"
    run "$dir/report" "$bin/veldspar-report" "$dir/log"
    diff <(sed -E 's/ \(met [0-9]+ times?\)$//' "$dir/logged.err" | sort) \
         <(sed -E 's/ \([0-9]+ reports?\)$//' "$dir/report" | sort) >"$dir/report.diff" ||
        fail "the runtime's summary and veldspar-report's differ:
$(cat "$dir/report.diff")"
    echo "veldspar-report: the same races"

    run "$dir/quiet" "$bin/veldspar" --summary=no -- "$dir/racy_counter"
    check_races racy_counter "$dir/quiet"
    [ ! -s "$dir/quiet.err" ] || fail "--summary=no printed: $(cat "$dir/quiet.err")"
    echo "--summary=no: no summary"

    # Without a race the summary is asked for.
    compile locked_counter "$dir/locked_counter" instrumented 1
    run "$dir/asked" "$bin/veldspar" --summary=yes -- "$dir/locked_counter"
    [ "$(cat "$dir/asked.err")" = "veldspar: no data race reported" ] ||
        fail "--summary=yes on a race-free program printed: $(cat "$dir/asked.err")"
    echo "--summary=yes: $(cat "$dir/asked.err")"
}

# --error-exitcode=66: 66 after a race, the program's own 0 without, through
# the launcher and run directly, with the program's buffered output flushed.
check_exit_status() {
    local dir name expected how status
    dir=$(fresh_dir exit-status)
    compile racy_counter "$dir/racy_counter" instrumented 1
    compile locked_counter "$dir/locked_counter" instrumented 1
    for name in racy_counter locked_counter; do
        [ "$name" = racy_counter ] && expected=66 || expected=0
        for how in launcher direct; do
            status=0
            if [ "$how" = launcher ]; then
                timeout "$run_timeout" "$bin/veldspar" --error-exitcode=66 -- "$dir/$name" \
                    >"$dir/$name.$how" 2>"$dir/$name.$how.err" || status=$?
            else
                VELDSPAR_OPTIONS=--error-exitcode=66 timeout "$run_timeout" "$dir/$name" \
                    >"$dir/$name.$how" 2>"$dir/$name.$how.err" || status=$?
            fi
            [ "$status" -eq "$expected" ] ||
                fail "$name ($how) exited with $status, expected $expected; standard error:
$(cat "$dir/$name.$how.err")"
            grep -q '^4 threads' "$dir/$name.$how" || fail "$name ($how) lost its own output:
$(cat "$dir/$name.$how")"
            echo "$name ($how): exit status $status"
        done
    done
}

# Each process's reports in its own file, whole even when it ends through
# _exit or abort, and none on standard output.
# check_fork_logs DIR SUMMARY-FILE: `fork_race fork` run in DIR with
# --log-file=DIR/log.%p left a log for each process, each with the race, and
# the parent's summary (its standard error) in SUMMARY-FILE.
check_fork_logs() {
    local dir=$1 pids parent child
    check_no_reports "$dir/fork.out" "a run with --log-file"
    pids=$(sed -n 's/^parent \([0-9]*\) child \([0-9]*\)$/\1 \2/p' "$dir/fork.out")
    read -r parent child <<<"$pids"
    [ -n "$child" ] || fail "fork_race printed no pids: $(cat "$dir/fork.out")"
    [ "$(ls "$dir" | grep -c '^log\.')" -eq 2 ] || fail "expected two log files: $(ls "$dir")"
    check_races fork_race "$dir/log.$parent"
    check_summary "$dir/log.$parent" "$2" 1
    # The child left through _exit.
    check_races fork_race "$dir/log.$child"
}

check_log_file() {
    local dir status
    dir=$(fresh_dir log-file)
    compile fork_race "$dir/fork_race" instrumented 1

    run "$dir/fork.out" "$bin/veldspar" --log-file="$dir/log.%p" -- "$dir/fork_race" fork
    check_fork_logs "$dir" "$dir/fork.out.err"

    status=0
    timeout "$run_timeout" "$bin/veldspar" --log-file="$dir/abort.log" -- "$dir/fork_race" abort \
        >"$dir/abort.out" 2>"$dir/abort.err" || status=$?
    [ "$status" -eq $((128 + 6)) ] || fail "fork_race abort exited with $status, expected 134"
    check_races fork_race "$dir/abort.log"

    # A log whose writes fail: the reports go to standard error after one line.
    run "$dir/full.out" "$bin/veldspar" --log-file=/dev/full -- "$dir/fork_race" fork
    grep -qx "veldspar: cannot write log file /dev/full: No space left on device; the reports go to standard error" \
        "$dir/full.out.err" || fail "no line says the log file cannot be written: $(head -n 3 "$dir/full.out.err")"
    [ "$(grep -c '^veldspar: cannot write' "$dir/full.out.err")" -eq 1 ] || fail "more than one line about /dev/full"
    check_races fork_race "$dir/full.out.err"

    compile unchanged "$dir/unchanged" instrumented 1
    check_log_unopenable "$dir"

    # A relative log, and a fork from the directory the program moved to: the
    # child's file lies beside its parent's.
    mkdir "$dir/moved" "$dir/started"
    (cd "$dir/started" && run "$dir/moved.out" "$bin/veldspar" --log-file=log.%p -- "$dir/unchanged" in "$dir/moved" /bin/true)
    [ -z "$(ls "$dir/moved")" ] || fail "a log file was created where the program moved to: $(ls "$dir/moved")"
    [ "$(ls "$dir/started" | grep -c '^log\.[0-9]*$')" -eq 2 ] ||
        fail "expected the parent's and the child's log where the program started: $(ls "$dir/started")"
}

# DIR/unchanged run as nobody by a root parent cannot create its file in the
# parent's directory: its reports come on standard error after one line saying
# so, and its own standard error and exit status stay as they are.
check_log_unopenable() {
    local dir=$1 status=0
    if [ "$(id -u)" -ne 0 ]; then
        echo "log file as nobody: skipped, it needs root to switch users"
        return
    fi
    mkdir -m 755 "$dir/root-only"
    timeout "$run_timeout" "$bin/veldspar" --log-file="$dir/root-only/log.%p" -- \
        "$dir/unchanged" as-nobody "$dir/unchanged" race >"$dir/nobody.out" 2>"$dir/nobody.out.err" || status=$?
    [ "$status" -eq 3 ] || fail "the child run as nobody exited with $status, expected its own 3:
$(cat "$dir/nobody.out.err")"
    [ ! -s "$dir/nobody.out" ] || fail "output that is not the program's: $(cat "$dir/nobody.out")"
    grep -Eqx "veldspar: cannot open log file $dir/root-only/log\.[0-9]+: Permission denied; the reports go to standard error" \
        "$dir/nobody.out.err" || fail "no line says the child's log file cannot be opened:
$(head -n 5 "$dir/nobody.out.err")"
    [ "$(grep -c '^veldspar: cannot open' "$dir/nobody.out.err")" -eq 1 ] || fail "more than one line about the log file"
    grep -qx "the child's own line" "$dir/nobody.out.err" || fail "the child's own standard error is lost"
    check_races unchanged "$dir/nobody.out.err"
    # The parent's file, and the one its fork opened before the child became
    # nobody, both without a report.
    [ -z "$(find "$dir/root-only" -type f -size +0)" ] || fail "a log file holds reports: $(ls -l "$dir/root-only")"
}

# Each case runs natively and under the launcher and must give the same
# standard output, standard error and exit status, byte for byte: a child's
# standard error and status, the environment a child gets, and the
# descriptors, blocked and ignored signals a program execs with after a
# report.
check_unchanged() {
    local dir how status label command entry what
    dir=$(fresh_dir unchanged)
    compile unchanged "$dir/unchanged" instrumented 1
    compile unchanged "$dir/unchanged.native" native 1
    local cases=("child|spawn PROGRAM say" "environment|spawn /usr/bin/env"
                 "descriptors|race /bin/ls /proc/self/fd"
                 "signals|race /bin/grep -E ^Sig(Blk|Ign): /proc/self/status")
    for entry in "${cases[@]}"; do
        label=${entry%%|*}
        for how in native launcher; do
            command=${entry#*|}
            if [ "$how" = native ]; then
                command=${command//PROGRAM/$dir/unchanged.native}
                set -- "$dir/unchanged.native"
            else
                command=${command//PROGRAM/$dir/unchanged}
                set -- "$bin/veldspar" --log-file="$dir/$label.log" -- "$dir/unchanged"
                [ "${command%% *}" = race ] || set -- "$bin/veldspar" -- "$dir/unchanged"
            fi
            status=0
            # shellcheck disable=SC2086
            timeout "$run_timeout" "$@" $command >"$dir/$label.$how" 2>"$dir/$label.$how.err" || status=$?
            echo "$status" >"$dir/$label.$how.status"
        done
        for what in "" .err .status; do
            cmp -s "$dir/$label.native$what" "$dir/$label.launcher$what" ||
                fail "$label: under the launcher ${what:-.out} differs from the native run:
$(diff -u "$dir/$label.native$what" "$dir/$label.launcher$what")"
        done
        echo "$label: as natively ($(tr '\n' ' ' <"$dir/$label.native.status")status)"
    done
    # The descriptors were looked at after the symbolizer had opened files.
    check_races unchanged "$dir/descriptors.log"
    check_races unchanged "$dir/signals.log"
}

check=${1:-}
[ $# -gt 0 ] && shift
# Programs built by gcc, unmodified, run by the launcher under QEMU.
# compile_gcc NAME OUTPUT OPT-LEVEL
compile_gcc() {
    local name=$1 output=$2 level=$3 source compiler
    source=$(source_of "$name")
    case $source in *.c) compiler=gcc ;; *) compiler=g++ ;; esac
    "$compiler" -O"$level" -g -pthread -o "$output" "$source" >"$output.build.log" 2>&1 ||
        fail "$compiler -O$level -g -pthread -o $output $source failed:
$(cat "$output.build.log")"
}

# check_qemu_note PROGRAM ERR-FILE: the launcher's one line, first.
check_qemu_note() {
    local expected="veldspar: $1 is not built with veldspar-cc; running it under QEMU"
    [ "$(head -n 1 "$2")" = "$expected" ] || fail "the launcher should first say '$expected'; standard error was:
$(head -n 5 "$2")"
}

# The program's standard error without the launcher's line.
program_err() {
    tail -n +2 "$1"
}

check_qemu() {
    local what=$1 dir level name expected status how child i
    shift
    gcc_built=1
    dir=$(fresh_dir "$(tag_of qemu "$what" "$@")")
    case $what in
        report)
            level=$1
            compile_gcc racy_counter "$dir/racy_counter" "$level"
            run "$dir/out" "$bin/veldspar" -- "$dir/racy_counter" 3
            check_qemu_note "$dir/racy_counter" "$dir/out.err"
            check_races racy_counter "$dir/out"
            program_err "$dir/out.err" >"$dir/summary"
            check_summary "$dir/out" "$dir/summary" 1 ;;
        exit-status)
            compile_gcc racy_counter "$dir/racy_counter" 1
            compile_gcc locked_counter "$dir/locked_counter" 1
            for name in racy_counter locked_counter; do
                [ "$name" = racy_counter ] && expected=66 || expected=0
                status=0
                timeout "$run_timeout" "$bin/veldspar" --error-exitcode=66 -- "$dir/$name" \
                    >"$dir/$name.out" 2>"$dir/$name.err" || status=$?
                [ "$status" -eq "$expected" ] || fail "$name exited with $status, expected $expected; standard error:
$(cat "$dir/$name.err")"
                grep -q '^4 threads' "$dir/$name.out" || fail "$name lost its own output:
$(cat "$dir/$name.out")"
                echo "$name: exit status $status"
            done ;;
        log-file)
            # A forked child keeps the plug-in and writes its own log.
            compile_gcc fork_race "$dir/fork_race" 1
            run "$dir/fork.out" "$bin/veldspar" --log-file="$dir/log.%p" -- "$dir/fork_race" fork
            program_err "$dir/fork.out.err" >"$dir/summary"
            check_fork_logs "$dir" "$dir/summary" ;;
        children)
            # Each way a program runs another: a gcc-built child under QEMU,
            # an instrumented one natively under the runtime.
            compile_gcc run_child "$dir/run_child" 1
            compile_gcc racy_counter "$dir/racy_counter" 1
            compile racy_counter "$dir/racy_counter.instrumented" instrumented 1
            # The p forms find the child by name on PATH.
            local command
            for how in execv execvp posix_spawn posix_spawnp system popen; do
                for child in racy_counter racy_counter.instrumented; do
                    command=$dir/$child
                    [[ $how == *p ]] && command=$child
                    PATH=$dir:$PATH run "$dir/$how.$child.out" "$bin/veldspar" -- "$dir/run_child" "$how" "$command" 3
                    check_qemu_note "$dir/run_child" "$dir/$how.$child.out.err"
                    echo -n "$how $child: "
                    check_races racy_counter "$dir/$how.$child.out"
                done
            done ;;
        race-free)
            name=$1
            compile_gcc "$name" "$dir/$name" 1
            run "$dir/native.out" "$dir/$name"
            for i in $(seq "$race_free_runs"); do
                run "$dir/out$i" "$bin/veldspar" -- "$dir/$name"
                check_no_reports "$dir/out$i" "run $i of $name"
                check_qemu_note "$dir/$name" "$dir/out$i.err"
                program_err "$dir/out$i.err" >"$dir/err$i"
                cmp -s "$dir/native.out.err" "$dir/err$i" ||
                    fail "run $i of $name under QEMU wrote other standard error than natively:
$(diff -u "$dir/native.out.err" "$dir/err$i")"
                diff -u "$dir/native.out" "$dir/out$i" >"$dir/diff$i" ||
                    fail "run $i of $name under QEMU printed other output than natively:
$(cat "$dir/diff$i")"
            done
            echo "$name: $race_free_runs runs under QEMU without a report, output as native" ;;
        unchanged)
            # What the program hands on: its children's standard error and
            # status, its environment (LD_PRELOAD its own), descriptors, and a
            # grandchild's argv[0] as its parent gave it.
            compile_gcc unchanged "$dir/unchanged" 1
            local cases=("child|spawn $dir/unchanged say" "environment|spawn /usr/bin/env"
                         'preload|spawn /bin/sh -c echo\ \$LD_PRELOAD' "descriptors|spawn /bin/ls /proc/self/fd"
                         'argv0|spawn /bin/bash -c exec\ -a\ named\ /bin/sh\ -c\ \"echo\ \\\$0\"')
            local entry label
            for entry in "${cases[@]}"; do
                label=${entry%%|*}
                for how in native qemu; do
                    set -- "$dir/unchanged"
                    [ "$how" = qemu ] && set -- "$bin/veldspar" -- "$@"
                    status=0
                    eval "arguments=(${entry#*|})"
                    LD_PRELOAD=libc.so.6 timeout "$run_timeout" "$@" "${arguments[@]}" \
                        >"$dir/$label.$how" 2>"$dir/$label.$how.err" || status=$?
                    echo "$status" >"$dir/$label.$how.status"
                done
                # A child under QEMU has a plug-in of its own, whose symbolizer
                # keeps its files far above the program's descriptors, close-on-
                # exec, as the runtime's does after a report: compared below.
                if [ "$label" = descriptors ]; then
                    awk '$1 < 512' "$dir/$label.qemu" >"$dir/$label.qemu.below" &&
                        mv "$dir/$label.qemu.below" "$dir/$label.qemu"
                fi
                check_qemu_note "$dir/unchanged" "$dir/$label.qemu.err"
                program_err "$dir/$label.qemu.err" >"$dir/$label.qemu.program-err"
                for how in "" .status; do
                    cmp -s "$dir/$label.native$how" "$dir/$label.qemu$how" ||
                        fail "$label: under QEMU ${how:-.out} differs from the native run:
$(diff -u "$dir/$label.native$how" "$dir/$label.qemu$how")"
                done
                cmp -s "$dir/$label.native.err" "$dir/$label.qemu.program-err" ||
                    fail "$label: under QEMU standard error differs from the native run:
$(diff -u "$dir/$label.native.err" "$dir/$label.qemu.program-err")"
                echo "$label: as natively (status $(cat "$dir/$label.native.status"))"
            done ;;
        *) fail "unknown QEMU check '$what'" ;;
    esac
}

case $check in
    racy) [ $# -ge 2 ] || fail "usage: e2e.sh racy EXAMPLE OPT [OPTION...]"; check_racy "$@" ;;
    race-free) [ $# -ge 1 ] || fail "usage: e2e.sh race-free EXAMPLE [OPTION...]"; check_race_free "$@" ;;
    direct) check_direct ;;
    tools) check_tools ;;
    launcher-errors) check_launcher_errors ;;
    launcher-hosts) check_launcher_hosts ;;
    install) check_install ;;
    summary) check_summary_runs ;;
    exit-status) check_exit_status ;;
    log-file) check_log_file ;;
    unchanged) check_unchanged ;;
    relative-include) check_relative_include ;;
    report-tool) check_report_tool ;;
    names) check_names ;;
    qemu) [ $# -ge 1 ] || fail "usage: e2e.sh qemu CHECK [ARGUMENT]"; check_qemu "$@" ;;
    program) [ $# -ge 3 ] || fail "usage: e2e.sh program NAME VERDICT RUNS [OPTION...]"; check_program "$@" ;;
    *) fail "unknown check '$check'; see the usage at the top of $0" ;;
esac
