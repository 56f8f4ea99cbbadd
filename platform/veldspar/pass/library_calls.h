// The library functions whose calls the pass treats apart from other calls
// to code it did not build (docs/design.md lists them).
#pragma once

#include <llvm/ADT/StringRef.h>

// Neither synchronises, nor calls back into the program: no release point
// before a call to it, no acquire point after.
bool isQuietCall(llvm::StringRef name);

// Only acquires: an acquire point after a call to it, no release point
// before.
bool isAcquireOnlyCall(llvm::StringRef name);
