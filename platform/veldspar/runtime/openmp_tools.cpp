#include "openmp_tools.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

bool isSet(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
}

bool toolRequested() {
    const char* tool = getenv("OMP_TOOL");
    if (tool != nullptr && strcmp(tool, "disabled") == 0) return false;
    return isSet("OMP_TOOL_LIBRARIES");
}

bool tracesRequested() {
    static const char* const traces[] = {"KMP_A_DEBUG", "KMP_B_DEBUG", "KMP_C_DEBUG",
                                         "KMP_D_DEBUG", "KMP_E_DEBUG", "KMP_F_DEBUG"};
    for (const char* trace : traces)
        if (isSet(trace)) return true;
    return false;
}

// Whether `symbol`, as the program's code binds it, is defined somewhere
// other than in libomp itself.
bool definedOutside(void* libomp, const char* symbol) {
    void* bound = dlsym(RTLD_DEFAULT, symbol);
    return bound != nullptr && bound != dlsym(libomp, symbol);
}

}  // namespace

bool openmpMayRunOthersCode() {
    void* libomp = dlopen("libomp.so.5", RTLD_LAZY | RTLD_NOLOAD);
    bool others = false;
    if (libomp != nullptr) {
        others = toolRequested() || isSet("INTEL_LIBITTNOTIFY64") || tracesRequested() ||
                 definedOutside(libomp, "ompt_start_tool") ||
                 definedOutside(libomp, "__kmpc_for_static_init_4");
        dlclose(libomp);
    } else {
        // An OpenMP runtime of another name (Intel's libiomp5, GCC's
        // libgomp's entry points for clang) was not analysed.
        others = dlsym(RTLD_DEFAULT, "__kmpc_for_static_init_4") != nullptr;
    }
    return others;
}
