// Source lines for the accesses the optimiser leaves on line 0. Before
// optimisation each function's accesses to named variables are recorded, by
// variable, offset in it and kind, with their line (0 when the function makes
// that access on several lines); afterwards an access on line 0, hoisted, sunk
// or merged, takes the recorded line of its kind of access to its variable,
// in its function or, once it has lost its scope too, in the one function
// inlined there that records it. An access still without a line takes that
// of the nearest instruction of its function and file.
// The record travels in the module as named metadata `veldspar.access_lines`,
// one !{subprogram, !"key", i32 line} per distinct access.
#pragma once

#include <llvm/ADT/Optional.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace llvm {
class DILocation;
class DISubprogram;
class Function;
class Module;
}  // namespace llvm
struct ChosenAccess;

void recordAccessLines(llvm::Function& function);

class AccessLines {
  public:
    // Takes the module's record, which leaves the module.
    explicit AccessLines(llvm::Module& module);

    // Gives each access on line 0 its recorded line, or else the nearest
    // one of its function and file.
    void restore(const std::vector<ChosenAccess>& accesses) const;

    // The lines of `original`'s accesses hold for its copy too.
    void copy(const llvm::DISubprogram* original, const llvm::DISubprogram* copy);

  private:
    void restoreRecorded(
        const ChosenAccess& access,
        llvm::Optional<std::map<const llvm::DISubprogram*, const llvm::DILocation*>>& inlined) const;

    std::map<std::pair<const llvm::DISubprogram*, std::string>, unsigned> lines_;
};
