// The runtime built with VELDSPAR_CHECK_INVARIANTS (CMake's checked runtime,
// build/checked/lib) checks what its protocol statements claim, each where the
// state it speaks of changes; a claim that fails ends the process with one
// line naming it. Otherwise the checks compile to nothing.
#pragma once

#ifndef VELDSPAR_CHECK_INVARIANTS
#define VELDSPAR_CHECK_INVARIANTS 0
#endif

[[noreturn]] void invariantBroken(const char* claim, const char* file, int line);

#define VELDSPAR_INVARIANT(holds, claim)                                                       \
    do {                                                                                       \
        if (VELDSPAR_CHECK_INVARIANTS && !(holds)) invariantBroken(claim, __FILE__, __LINE__); \
    } while (0)
