#!/usr/bin/env bash
# The compiler wrappers, in the build tree and installed: separate compiling
# and linking, debug lines and frame pointers in what they build, debug
# information whatever -g flags are given, library headers told apart by the
# compiler's include directories, static linking refused, and paths that
# follow the installation.
# usage: wrappers_test.sh BUILD_DIR TEST_TOOL
set -euo pipefail
build=$1
tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat > "$work/shared.c" <<'SOURCE'
int shared_counter;
void bump(void) { shared_counter++; }
SOURCE
cat > "$work/main.c" <<'SOURCE'
void bump(void);
int main(void) {
    bump();
    return 0;
}
SOURCE
cat > "$work/main.cpp" <<'SOURCE'
#include <vector>
int main() {
    std::vector<int> values(3);
    return values[1];
}
SOURCE

bin=$build/bin
"$bin/veldspar-cc" -O1 -c "$work/shared.c" -o "$work/shared.o"
"$bin/veldspar-cc" -O1 -c "$work/main.c" -o "$work/main.o"
"$bin/veldspar-cc" "$work/shared.o" "$work/main.o" -o "$work/separate"
out=$(TEST_TOOL_BACKTRACE=1 "$bin/veldspar" -t "$tool" --every-access "$work/separate")
grep -q "^before write tid=0 .* var=shared_counter|int|0 at $work/shared.c:2$" <<<"$out" ||
    fail "no delivery of shared_counter with its line: $out"
grep -q "^frame 1 0x[0-9a-f]\{16\} in main at $work/main.c:3$" <<<"$out" ||
    fail "no caller frame in main: $out"

# The user's flags come first; asking for the legacy pass manager, or for
# --as-needed, must not lose the instrumentation or the runtime.
"$bin/veldspar-cc" -flegacy-pass-manager -Wl,--as-needed -O1 "$work/shared.c" "$work/main.c" \
    -o "$work/user_flags"
out=$("$bin/veldspar" -t "$tool" --every-access "$work/user_flags")
grep -q "^before write tid=0 .* var=shared_counter|int|0 at $work/shared.c:2$" <<<"$out" ||
    fail "user flags dropped the instrumentation: $out"

# Flags that do not turn debug information on, or turn it off, still get the
# names and lines reports need; ones that do are kept as given.
for flags in "-gz" "-gsplit-dwarf" "-gcolumn-info" "-gembed-source" "-g0" "-g -g0" "-gdwarf-4" "-ggdb"; do
    output=$work/debug${flags// /}
    # shellcheck disable=SC2086 # the flags are a list of words
    (cd "$work" && "$bin/veldspar-cc" -O1 $flags "$work/shared.c" "$work/main.c" -o "$output")
    out=$("$bin/veldspar" -t "$tool" --every-access "$output")
    grep -q "^before write tid=0 .* var=shared_counter|int|0 at $work/shared.c:2$" <<<"$out" ||
        fail "built with $flags, the delivery lacks its name or line: $out"
done

# Inline code in the compiler's own headers (here a resource directory of the
# test's) is never chosen to be held (--flights=0); a project's code is, even
# when its files lie under /usr/ (as debug information records them here).
# An open flight costs no hold, so by default both are chosen.
mkdir -p "$work/resource/include" "$work/project"
cat > "$work/resource/include/library_inline.h" <<'SOURCE'
static inline void library_store(int* target) { *target = 1; }
SOURCE
cat > "$work/project/usr_project.c" <<'SOURCE'
#include <library_inline.h>
int project_value;
int library_value;
int main(void) {
    project_value = 1;
    library_store(&library_value);
    return 0;
}
SOURCE
"$bin/veldspar-cc" -O1 -resource-dir="$work/resource" -fdebug-prefix-map="$work/project=/usr/src/project" \
    "$work/project/usr_project.c" -o "$work/usr_project"
out=$("$bin/veldspar" -t "$tool" --flights=0 --delay-every=1 --delay-us=0 --seed=1 "$work/usr_project")
grep -q "^before write .* var=project_value|int|0 at /usr/src/project/usr_project.c:5$" <<<"$out" ||
    fail "a project's write under /usr/src was not chosen: $out"
! grep -q "var=library_value" <<<"$out" || fail "a write in a compiler header was chosen to be held: $out"
out=$("$bin/veldspar" -t "$tool" --delay-every=1 --delay-us=0 --seed=1 "$work/usr_project")
grep -q "^before write .* var=library_value|int|0 " <<<"$out" ||
    fail "a write in a compiler header opened no flight: $out"

# Static linking cannot take the shared runtime: one line says so.
for flags in "-static" "-static-pie" "-O1 --static"; do
    status=0
    # shellcheck disable=SC2086 # the flags are a list of words
    err=$("$bin/veldspar-cc" $flags "$work/shared.c" "$work/main.c" -o "$work/static" 2>&1) || status=$?
    [ "$status" -ne 0 ] && [ "$(wc -l <<<"$err")" -eq 1 ] && grep -q "static linking is not supported" <<<"$err" ||
        fail "linking with $flags: status $status, $err"
done
"$bin/veldspar-cc" -static -O1 -c "$work/shared.c" -o "$work/static_compile.o" || fail "-static -c must compile"

"$bin/veldspar-cc" -E "$work/main.c" -o "$work/main.i"
grep -q "bump" "$work/main.i" || fail "-E output"

"$bin/veldspar-c++" -O1 "$work/main.cpp" -o "$work/cxx"
"$bin/veldspar" -t "$tool" --every-access "$work/cxx" >/dev/null || fail "C++ program under the launcher"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/veldspar-cc" -O1 "$work/main.c" "$work/shared.c" -o "$work/installed"
readelf -d "$work/installed" | grep -q "runpath: \[$prefix/lib\]\|rpath: \[$prefix/lib\]" ||
    fail "the installed wrapper's program does not find $prefix/lib"
err=$("$prefix/bin/veldspar" "$work/installed" 2>&1 >/dev/null) || fail "installed run: $err"
[ -z "$err" ] || fail "installed run printed: $err"
echo "wrappers ok"
