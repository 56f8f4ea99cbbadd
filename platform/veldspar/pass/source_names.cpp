#include "source_names.h"

#include <llvm/IR/DebugInfoMetadata.h>

#include <vector>

using namespace llvm;

std::string scopePrefix(const DIScope* scope) {
    std::vector<std::string> parts;
    for (; scope; scope = scope->getScope()) {
        if (isa<DICompileUnit>(scope) || isa<DIFile>(scope) || isa<DIModule>(scope)) break;
        if (isa<DILexicalBlockBase>(scope)) continue;
        if (auto* space = dyn_cast<DINamespace>(scope)) {
            // Inline namespaces (std::__cxx11) are not spelled in source.
            if (space->getExportSymbols()) continue;
            parts.push_back(space->getName().empty() ? "(anonymous namespace)" : space->getName().str());
            continue;
        }
        if (!scope->getName().empty()) parts.push_back(scope->getName().str());
    }
    std::string prefix;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) prefix += *part + "::";
    return prefix;
}

std::string globalVariableName(const DIGlobalVariable* variable) {
    // Clang places a static member's definition in the namespace it is written
    // in; the class is only the scope of the member's declaration.
    const DIScope* scope = variable->getScope();
    if (const DIDerivedType* member = variable->getStaticDataMemberDeclaration()) scope = member->getScope();
    return scopePrefix(scope) + variable->getName().str();
}
