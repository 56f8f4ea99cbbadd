// The launcher preloads the runtime into a plain program (one that does not
// link libveldspar.so itself but may link or dlopen instrumented code), so
// that the runtime's definitions of libc's functions come before libc's for
// the program and every library. The preload is the launcher's, not the
// program's: the runtime takes its own entry out of LD_PRELOAD at start, so
// that the program reads, and its children inherit, the environment as the
// user gave it.
#pragma once

// Once, from the runtime's constructor.
void forgetOwnPreload();
