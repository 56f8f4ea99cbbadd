// The entry points of LLVM's libomp that the pass treats as quiet (docs/design.md,
// "Release points") neither release nor acquire on libomp's default path,
// as its disassembly shows. On request they run others' code instead: an
// OMPT tool (OMP_TOOL_LIBRARIES, or a program defining ompt_start_tool), an
// ITT collector (INTEL_LIBITTNOTIFY64) or libomp's traces (KMP_A_DEBUG to
// KMP_F_DEBUG, under its stdio lock); another library may define those
// entry points too. Any of these may order the threads there, past a flight
// the pass kept open across the call, so the runtime then keeps no flight
// open at all (--flights=0).
#pragma once

// Whether libomp is loaded and its quiet entry points may run code the
// analysis of libomp.so.5 did not cover.
bool openmpMayRunOthersCode();
