#include "tool_module.h"

#include <windows.h>

// GetModuleHandle neither loads the module nor takes a reference to it.
std::optional<bool> callToolInit(const std::string& path) {
    HMODULE module = GetModuleHandleA(path.c_str());
    FARPROC init = module == nullptr ? nullptr : GetProcAddress(module, "init");
    if (init == nullptr) return std::nullopt;
    return reinterpret_cast<bool (*)()>(reinterpret_cast<void*>(init))();
}
