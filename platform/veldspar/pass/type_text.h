// The text of a variable's type as it reads in source, from debug info.
#pragma once

#include <string>

namespace llvm {
class DIType;
}

// C spells record types with their keyword ("struct counters"), C++ by their
// qualified name ("ns::counters").
enum class Dialect { C, Cxx };

// "int", "const char *", "long[64]", "void (*)(int)"; "" when any part of the
// type has no name that could be written in source.
std::string typeText(const llvm::DIType* type, Dialect dialect);
