#!/usr/bin/env bash
# Checks of veldspar-report on hand-made logs: the summary of a log of several
# races, its SARIF form against the SARIF 2.1.0 schema, and bad input.
#
# usage: report_tool_test.sh summary|sarif|bad-input
# Environment (set by CMake): REPORT_TOOL, SARIF_CHECK_MODULES, WORK_DIR.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=${REPORT_TOOL:?}
work=${WORK_DIR:?}/$1
rm -rf "$work"
mkdir -p "$work"
# Races A (twice, in both orders), C (three times), D (no stacks, unknown file)
# and E (a read at A's write line, so not A), in the order C A D E by count
# and then first report. Its texts hold the format's own words, a tab, a byte
# that is not UTF-8 and a character that is.
log=$here/several_races.log

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

check_summary() {
    local expected odd=$'/src/dir in file/a at b.c' byte=$'\xe9' tab=$'\t' u_umlaut=$'\xc3\xbc'
    expected="veldspar: 7 race reports, 4 distinct races
SUMMARY: veldspar: data race on long deep: write at /src/deep.c:5 in level0 / write at /src/deep.c:5 in level0 (3 reports)
SUMMARY: veldspar: data race on struct odd \"name\" in file x+8: write at $odd:10 in worker(int) / read at $odd:12 in reader (2 reports)
SUMMARY: veldspar: data race on <unknown>: write at <unknown>:0 in ?? / write at <unknown>:0 in ?? (1 report)
SUMMARY: veldspar: data race on char caf$byte${tab}men${u_umlaut}[4]: read at $odd:10 in worker(int) / write at $odd:10 in worker(int) (1 report)"
    "$tool" "$log" >"$work/out"
    [ "$(cat "$work/out")" = "$expected" ] || fail "summary of $log:
$(diff <(echo "$expected") "$work/out")"

    # Logs are counted together; "-" is standard input.
    "$tool" "$log" - <"$log" >"$work/twice"
    grep -q '^veldspar: 14 race reports, 4 distinct races$' "$work/twice" &&
        grep -q '(6 reports)$' "$work/twice" || fail "two logs are not counted together:
$(cat "$work/twice")"

    "$tool" </dev/null >"$work/none"
    [ "$(cat "$work/none")" = "veldspar: no data race reported" ] ||
        fail "an empty log gives: $(cat "$work/none")"

    # A program's own lines before, inside and between reports, and one it
    # left unfinished before a report, are skipped and counted.
    awk 'NR == 1 { print "program starting" } NR == 16 { printf "50%% done" } { print }
         NR == 3 { print "worker 2 done" } NR == 15 { print "tick" }' "$log" >"$work/mixed.log"
    "$tool" "$work/mixed.log" >"$work/mixed" 2>"$work/mixed.err"
    [ "$(cat "$work/mixed")" = "$expected" ] || fail "summary of a program's mixed output:
$(diff <(echo "$expected") "$work/mixed")"
    [ "$(cat "$work/mixed.err")" = "veldspar-report: read 7 race reports from 1 log, skipped 3 other lines" ] ||
        fail "the count of a program's mixed output: $(cat "$work/mixed.err")"

    head -n 15 "$log" >"$work/one.log"
    "$tool" "$work/one.log" >"$work/one"
    [ "$(head -n 1 "$work/one")" = "veldspar: 1 race report, 1 distinct race" ] ||
        fail "one report gives: $(cat "$work/one")"
    echo "summary: as expected"
}

validate() {
    [ -d "${SARIF_CHECK_MODULES:?}/ajv" ] ||
        fail "the SARIF validator is not installed in $SARIF_CHECK_MODULES; ./run build installs it"
    command -v node >/dev/null || fail "node is not installed; ./run build installs it"
    node "$here/validate_sarif.js" "$SARIF_CHECK_MODULES" "$1" || fail "$1 is not valid SARIF"
}

check_sarif() {
    "$tool" --sarif --source-root /src/./dir\ in\ file/ "$log" >"$work/races.sarif"
    validate "$work/races.sarif"
    "$tool" --sarif "$log" >"$work/rootless.sarif"
    validate "$work/rootless.sarif"
    # The validator is live: a log it must reject.
    sed 's/"startLine":10/"startLine":0/' "$work/races.sarif" >"$work/broken.sarif"
    ! node "$here/validate_sarif.js" "$SARIF_CHECK_MODULES" "$work/broken.sarif" 2>/dev/null ||
        fail "the validator accepts a region at line 0"

    sed 's/0x0000[0-9a-f]*/0x00005555deadbeef/; s/0x60[0-9a-f]*/0x7ffc1234/; s|/src/|/home/ci/work/src/|g' \
        "$log" >"$work/moved.log"
    "$tool" --sarif --source-root "/home/ci/work/src/dir in file" "$work/moved.log" >"$work/moved.sarif"
    validate "$work/moved.sarif"
    node - "$work/races.sarif" "$work/rootless.sarif" "$work/moved.sarif" <<'SCRIPT' || fail "the SARIF log of $log is not what it should be"
const fs = require('fs');
const assert = require('assert');
const [rooted, rootless, moved] = process.argv.slice(2).map(f => JSON.parse(fs.readFileSync(f, 'utf8')).runs[0]);
assert.deepStrictEqual(rooted.originalUriBaseIds, {SRCROOT: {uri: 'file:///src/dir%20in%20file/'}});
assert.deepStrictEqual(rooted.results.map(r => r.occurrenceCount), [3, 2, 1, 1]);
const [c, a, d, e] = rooted.results;
assert.ok(a.message.text.startsWith('data race on struct odd "name" in file x+8: write at'));
// Both accesses, the one in flight first; under the root relative to it.
assert.deepStrictEqual(a.locations.map(l => l.physicalLocation),
    [{artifactLocation: {uri: 'a%20at%20b.c', uriBaseId: 'SRCROOT'}, region: {startLine: 10}},
     {artifactLocation: {uri: 'a%20at%20b.c', uriBaseId: 'SRCROOT'}, region: {startLine: 12}}]);
assert.deepStrictEqual(a.locations.map(l => l.message.text), ['Thread 1 writes struct odd "name" in file x+8',
                                                              'Thread 2 reads struct odd "name" in file x+8']);
assert.strictEqual(c.locations[0].physicalLocation.artifactLocation.uri, 'file:///src/deep.c');
// Each stack outermost first, the access's own frame last.
const flow = a.codeFlows[0].threadFlows[0].locations;
assert.deepStrictEqual(flow.map(l => l.location.message.text), [
    '0x00007f5434694ac3 in start_thread at ??:0', '0x00007f54348d44a3 in libstdc++.so.6+0xd44a3',
    '0x0000000000401126 in worker(int) at /src/dir in file/a at b.c:10']);
assert.deepStrictEqual(flow.map(l => l.location.physicalLocation), [undefined, undefined,
    {artifactLocation: {uri: 'a%20at%20b.c', uriBaseId: 'SRCROOT'}, region: {startLine: 10}}]);
assert.strictEqual(flow[2].location.logicalLocations[0].fullyQualifiedName, 'worker(int)');
assert.strictEqual(c.codeFlows[0].threadFlows[0].locations.length, 13);
assert.strictEqual(rooted.results[0].codeFlows[0].threadFlows.length, 2);
// No stacks, no code flow; an unknown file, no physical location.
assert.strictEqual(d.codeFlows, undefined);
assert.deepStrictEqual(d.locations.map(l => l.physicalLocation), [undefined, undefined]);
// Not UTF-8 replaced, UTF-8 kept.
assert.ok(e.message.text.startsWith('data race on char caf\uFFFD\tmen\u00fc[4]: read at'));
assert.strictEqual(rootless.originalUriBaseIds, undefined);
// One fingerprint per distinct race, the same in another run on another
// machine: other addresses, the tree elsewhere.
const fingerprints = rooted.results.map(r => r.partialFingerprints['dataRaceAccesses/v1']);
assert.ok(fingerprints.every(f => /^[0-9a-f]{16}$/.test(f)), fingerprints);
assert.strictEqual(new Set(fingerprints).size, 4);
assert.deepStrictEqual(moved.results.map(r => r.partialFingerprints), rooted.results.map(r => r.partialFingerprints));
assert.strictEqual(rootless.results[1].locations[0].physicalLocation.artifactLocation.uri,
                   'file:///src/dir%20in%20file/a%20at%20b.c');
SCRIPT
    echo "sarif: valid, and as expected"
}

# expect_error DESCRIPTION PATTERN ARGUMENTS...: fails with one line on
# standard error matching PATTERN (an extended regular expression), exit 1,
# and nothing on standard output.
expect_error() {
    local what=$1 pattern=$2 status=0
    shift 2
    "$tool" "$@" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: expected one line on standard error, got:
$(cat "$work/err")"
    grep -Eq "^veldspar-report: $pattern\$" "$work/err" || fail "$what: the error does not match /$pattern/: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$what: printed on standard output: $(cat "$work/out")"
    echo "$what: $(cat "$work/err")"
}

check_bad_input() {
    local bad=$work/bad.log cases line edit what pattern
    # What is wrong, the sed edit of the log that makes it so, and the line
    # the error must name ("end" for a truncated report).
    cases=("no address|1s/0x601040 //|1|not a race report: .*"
           "thread without a number|2s/Thread 1/Thread one/|2|expected .*Thread <n> read from.written to <variable>.*"
           "unknown kind of access|4s/read from/looked at/|4|expected .*Thread <n> read from.written to <variable>.*"
           "location without a file|3s/ in file .*//|3|expected .*accessed at line <line> in file <file>.*"
           "location without a line|5s/line 12/line twelve/|5|expected .*accessed at line <line> in file <file>.*"
           "negative line|3s/line 10/line -5/|3|line number -5 is not a whole number from 0 to 2147483647"
           "line past 32 bits|5s/line 12/line 99999999999999999999999/|5|line number 99999999999999999999999 is not a whole number from 0 to 2147483647"
           "line just past 32 bits|3s/line 10/line 2147483648/|3|line number 2147483648 is not a whole number from 0 to 2147483647"
           "line with a sign|3s/line 10/line +10/|3|expected .*accessed at line <line> in file <file>.*"
           "no empty line before the stacks|6s/^$/  Thread 1 backtrace:/|6|expected an empty line"
           "backtrace of another thread|7s/Thread 1/Thread 2/|7|expected .*Thread 1 backtrace:.*"
           "frames out of order|9d|9|expected frame .*#1  <description>.* or an empty line"
           "frame 11 with two spaces|34s/#11 /#11  /|34|expected frame .*#11 <description>.* or an empty line"
           "a report where a frame belongs|13s/.*/Data race on memory address 0x601040 detected./|13|expected frame .*"
           "truncated report|18,\$d|17|truncated report: the log ends inside the report begun at line 16"
           "report without its last empty line|15,\$d|14|truncated report: the log ends inside the report begun at line 1")
    for entry in "${cases[@]}"; do
        IFS='|' read -r what edit line pattern <<<"$entry"
        sed "$edit" "$log" >"$bad"
        expect_error "$what" "$(printf '%s' "$bad" | sed 's/[][\.*^$+?(){}|]/\\&/g'):$line: $pattern" "$bad"
    done
    printf 'Data race on memory address 0x1 detected.\n  Thread \0\xff\n' >"$bad"
    expect_error "binary data" ".*/bad.log:2: expected .*" "$bad"
    expect_error "a bad log after a good one" ".*/bad.log:2: .*" "$log" "$bad"
    expect_error "a bad log on standard input" "<standard input>:1: truncated report: .*" - \
        <<<"Data race on memory address 0x1 detected."
    expect_error "a missing log" "cannot read $work/missing.log: No such file or directory" "$work/missing.log"
    expect_error "a directory" "cannot read $work: Is a directory" "$work"
    local status=0
    "$tool" --no-such-option "$log" >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "an unknown option: status $status, $(cat "$work/err")"
    status=0
    "$tool" --source-root /src "$log" >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "--source-root without --sarif: status $status"
    # An option's value is never a log given in the wrong place, nor the next
    # option.
    for arguments in "--sarif --source-root $log" "--sarif --source-root=$log" "--sarif --source-root --sarif $log"; do
        status=0
        # shellcheck disable=SC2086
        "$tool" $arguments </dev/null >"$work/out" 2>"$work/err" || status=$?
        [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ] ||
            fail "$arguments: status $status, $(cat "$work/err")"
        grep -q "^veldspar-report: --source-root.*\(not a directory\|needs a directory\)" "$work/err" ||
            fail "$arguments: $(cat "$work/err")"
        echo "$arguments: $(cat "$work/err")"
    done
}

case $1 in
    summary) check_summary ;;
    sarif) check_sarif ;;
    bad-input) check_bad_input ;;
    *) fail "unknown check '$1'" ;;
esac
