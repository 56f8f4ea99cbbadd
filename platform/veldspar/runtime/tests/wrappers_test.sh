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

# Flags that cannot work beside the runtime are refused in one line, at any
# stage: ThreadSanitizer's program hangs, MemorySanitizer's fails, the others
# do not link; the sanitizers that do run with it are kept.
for flags in "-fsanitize=thread" "-c -fsanitize=address,thread" "-fsanitize=memory" "-fsanitize=dataflow" \
             "-fsanitize=hwaddress" "-fsanitize=thread -fno-sanitize=address" "-m32" "-c -mx32"; do
    status=0
    # shellcheck disable=SC2086 # the flags are a list of words
    err=$("$bin/veldspar-cc" $flags "$work/shared.c" "$work/main.c" -o "$work/refused" 2>&1) || status=$?
    [ "$status" -ne 0 ] && [ "$(wc -l <<<"$err")" -eq 1 ] && grep -q "^veldspar-cc: .* is not supported: " <<<"$err" ||
        fail "building with $flags: status $status, $err"
done
for flags in "-fsanitize=thread -fno-sanitize=thread" "-fsanitize=thread -fno-sanitize=all" "-fsanitize=address,undefined"; do
    # shellcheck disable=SC2086 # the flags are a list of words
    "$bin/veldspar-cc" -O1 $flags "$work/shared.c" "$work/main.c" -o "$work/sanitized" ||
        fail "building with $flags failed"
    out=$("$bin/veldspar" -t "$tool" --every-access "$work/sanitized") || fail "$flags: the program failed"
    grep -q "var=shared_counter|int|0 at $work/shared.c:2$" <<<"$out" || fail "built with $flags: $out"
done

# In C++, UndefinedBehaviorSanitizer's function check beside its pointer
# checks does not compile with the instrumentation: refused, with the way
# out, which builds and runs.
status=0
err=$("$bin/veldspar-c++" -O1 -fsanitize=undefined "$work/main.cpp" -o "$work/ubsan" 2>&1) || status=$?
[ "$status" -ne 0 ] && [ "$(wc -l <<<"$err")" -eq 1 ] && grep -q "add -fno-sanitize=function" <<<"$err" ||
    fail "C++ with -fsanitize=undefined: status $status, $err"
"$bin/veldspar-c++" -O1 -fsanitize=undefined -fno-sanitize=function "$work/main.cpp" -o "$work/ubsan" ||
    fail "C++ with -fsanitize=undefined -fno-sanitize=function failed"
"$bin/veldspar" -t "$tool" --every-access "$work/ubsan" >/dev/null || fail "the C++ program with UBSan failed"

# The runtime exports a `main` (the framework's tool entry) that must not
# stand in for a program's own: without one the link fails as clang's does,
# and leaves no program behind; a library needs none.
status=0
err=$("$bin/veldspar-cc" "$work/shared.c" -o "$work/no_main" 2>&1) || status=$?
[ "$status" -ne 0 ] && [ ! -e "$work/no_main" ] && grep -q "undefined reference to \`main'" <<<"$err" ||
    fail "a program without main: status $status, $err"
"$bin/veldspar-cc" -shared -fPIC "$work/shared.c" -o "$work/libshared.so" || fail "a library without main"

"$bin/veldspar-cc" -E "$work/main.c" -o "$work/main.i"
grep -q "bump" "$work/main.i" || fail "-E output"

"$bin/veldspar-c++" -O1 "$work/main.cpp" -o "$work/cxx"
"$bin/veldspar" -t "$tool" --every-access "$work/cxx" >/dev/null || fail "C++ program under the launcher"

# A program finds the runtime relative to itself, and where it was when
# linked; one that has lost it runs under the launcher of the moved tree.
prefix=$work/tree/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir "$work/tree/app"
"$prefix/bin/veldspar-cc" -O1 "$work/main.c" "$work/shared.c" -o "$work/tree/app/installed"
readelf -d "$work/tree/app/installed" | grep -q "runpath: \[\$ORIGIN/../prefix/lib:$prefix/lib\]" ||
    fail "the installed wrapper's program does not find $prefix/lib: $(readelf -d "$work/tree/app/installed")"
err=$("$prefix/bin/veldspar" "$work/tree/app/installed" 2>&1 >/dev/null) || fail "installed run: $err"
[ -z "$err" ] || fail "installed run printed: $err"
mv "$work/tree" "$work/moved"
err=$("$work/moved/app/installed" 2>&1) || fail "the moved tree's program: $err"
err=$("$work/moved/prefix/bin/veldspar" --count-accesses "$work/moved/app/installed" 2>&1) &&
    grep -q "^veldspar: [1-9][0-9]* accesses delivered$" <<<"$err" || fail "the moved tree's program under its launcher: $err"
mv "$work/moved/prefix" "$work/prefix"
for environment in "" "LD_LIBRARY_PATH=/nonexistent"; do
    err=$(env $environment "$work/prefix/bin/veldspar" --count-accesses "$work/moved/app/installed" 2>&1) &&
        grep -q "^veldspar: [1-9][0-9]* accesses delivered$" <<<"$err" ||
        fail "a program that lost its runtime, under the launcher ($environment): $err"
done
echo "wrappers ok"
