#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what .clang-format makes
# of it; directories whose line numbers tests expect opt out in their own
# .clang-format.
set -euo pipefail
cd "$1"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
