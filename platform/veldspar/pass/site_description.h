// What a site record says about one access, read from debug info.
#ifndef VELDSPAR_PASS_SITE_DESCRIPTION_H
#define VELDSPAR_PASS_SITE_DESCRIPTION_H

#include <cstdint>
#include <string>

namespace llvm {
class Value;
}
struct ChosenAccess;

struct SiteDescription {
    std::string file;  // joined with its directory; "" without debug info
    uint32_t line;     // 0 without debug info
    std::string name;  // "" unless the access falls in a named variable
    std::string type;
    // The global or stack slot holding the named variable, and where the slot
    // starts within the variable (non-zero when optimisation split it up).
    llvm::Value* storage;
    uint64_t storageOffset;
};

SiteDescription describeSite(const ChosenAccess& access);

#endif
