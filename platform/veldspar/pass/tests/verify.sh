#!/usr/bin/env bash
# Runs the pass in opt's pipeline with the verifier after every pass, which
# clang's release build leaves out: it catches instrumentation that leaves
# the IR referring to values it replaced or removed.
# usage: verify.sh CLANG OPT PLUGIN SOURCE LEVEL [FLAGS...]
set -euo pipefail
compiler=$1 opt=$2 plugin=$3 source=$4 level=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$compiler" -g "-$level" -fno-omit-frame-pointer "$@" -S -emit-llvm -Xclang -disable-llvm-passes \
    -o "$work/plain.ll" "$source"
"$opt" -load-pass-plugin="$plugin" -passes="default<$level>" -verify-each -disable-output "$work/plain.ll"
