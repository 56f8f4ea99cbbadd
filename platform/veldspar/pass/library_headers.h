// Which source files are headers of the compiler's or the system's libraries,
// whose inline code (std::thread filling in a new thread's state, say) the
// runtime never chooses to hold.
#pragma once

#include <llvm/ADT/StringMap.h>

#include <string>

// Answers per file, each worked out once per module.
class LibraryHeaders {
  public:
    // Whether `file` (as a site names it) lies in one of the directories given
    // with -veldspar-library-include.
    bool contains(const std::string& file);

  private:
    llvm::StringMap<bool> known_;
};
