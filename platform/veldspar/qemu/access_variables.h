// The variable a delivered access names: a global by the debug information,
// else a heap block by where it was allocated ("(heap from main at
// /src/a.c:11)", offset within the block), else a thread's stack as the
// runtime names it ("(stack of thread 2)"), else none ("", "", 0).
#pragma once

#include <cstdint>

#include "veldspar.h"

// `atomic` tells whether the debug information types the bytes as atomic.
Variable_s variableAt(uint64_t address, uint64_t size, bool& atomic);
