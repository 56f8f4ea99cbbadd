#!/usr/bin/env bash
# The compiler wrappers, in the build tree and installed: separate compiling
# and linking, debug lines and frame pointers in what they build, and paths
# that follow the installation.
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
[ "$err" = "veldspar: no data race reported" ] || fail "installed run printed: $err"
echo "wrappers ok"
