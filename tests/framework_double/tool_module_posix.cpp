/*
 * Reaches init through a temporary handle: RTLD_NOLOAD makes dlopen return null instead of
 * loading, and dlclose follows the call.
 */
#include "tool_module.h"

#include <dlfcn.h>

std::optional<bool> callToolInit(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* init = module == nullptr ? nullptr : dlsym(module, "init");
    std::optional<bool> result;
    if (init != nullptr) result = reinterpret_cast<bool (*)()>(init)();
    if (module != nullptr) dlclose(module);
    return result;
}
