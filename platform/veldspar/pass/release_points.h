// Where a thread might release: the points after which another thread's
// access could be ordered after this thread's earlier accesses. Open flights
// must be closed before each (runtime/site.h).
#ifndef VELDSPAR_PASS_RELEASE_POINTS_H
#define VELDSPAR_PASS_RELEASE_POINTS_H

#include <vector>

namespace llvm {
class Function;
class Instruction;
}

// In program order, the instructions of an instrumented function before
// which the release check goes.
std::vector<llvm::Instruction*> chooseReleasePoints(llvm::Function& function);

#endif
