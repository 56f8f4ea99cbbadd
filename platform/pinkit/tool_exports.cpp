// The exports every tool built with the kit carries, on Linux and Windows
// alike. Neither framework asks for them; they exist so a tool module has the
// kit's usual face, and each does nothing harmful when called. On Windows the
// module's .def file exports them and the visibility attribute is moot.
#include <cstdint>

#define KIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace LEVEL_VM {
struct PINCLIENTINT {
    uint32_t version;
};
}  // namespace LEVEL_VM

namespace {
constexpr uint32_t kKitVersion = 1;
LEVEL_VM::PINCLIENTINT g_clientInterface = {kKitVersion};
}  // namespace

KIT_EXPORT void CrtEnableThreadCallbacks() {}

namespace LEVEL_PINCLIENT {
KIT_EXPORT LEVEL_VM::PINCLIENTINT* ClientInt() noexcept { return &g_clientInterface; }
}  // namespace LEVEL_PINCLIENT

KIT_EXPORT LEVEL_VM::PINCLIENTINT* ClientIntC() noexcept __attribute__((alias("ClientInt")));

KIT_EXPORT uint32_t CharmVersionC() { return kKitVersion; }
