// Source-level names of variables and scopes, read from debug info.
#pragma once

#include <string>

namespace llvm {
class DIScope;
class DIGlobalVariable;
}  // namespace llvm

// "ns::Counter::" for a scope nested in namespace ns and class Counter; "" at
// file scope. Functions count as scopes, so static locals read "f::count".
std::string scopePrefix(const llvm::DIScope* scope);

// The qualified name of a global, a static member or a static local.
std::string globalVariableName(const llvm::DIGlobalVariable* variable);
