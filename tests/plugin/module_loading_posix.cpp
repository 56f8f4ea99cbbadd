/*
 * Loads, probes and unloads the module through the dlopen family, with module_ holding the one
 * handle between load() and unload().
 */
#include <climits>
#include <cstdlib>
#include <dlfcn.h>

#include "module_fixture.h"

void ModuleTest::load() {
    module_ = dlopen(BRISKLET_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module_) << dlerror();
}

void ModuleTest::unload() {
    ASSERT_EQ(0, dlclose(module_)) << dlerror();
    module_ = nullptr;
    // RTLD_NOLOAD yields a handle only if the module is still resident and never loads it anew.
    // Such a handle counts as a reference, hence the dlclose below.
    void* still = dlopen(BRISKLET_MODULE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(nullptr, still) << "the module stayed loaded after dlclose";
    if (still != nullptr) dlclose(still);
}

void* ModuleTest::symbol(const char* name) { return dlsym(module_, name); }

namespace {

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) == nullptr ? path : std::string(resolved);
}

}  // namespace

bool ModuleTest::insideModule(const void* address) {
    Dl_info info;
    // The loader may spell the path differently from BRISKLET_MODULE, so both are resolved before
    // comparing.
    return dladdr(address, &info) != 0 && realPath(info.dli_fname) == realPath(BRISKLET_MODULE);
}
