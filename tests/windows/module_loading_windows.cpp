#include <windows.h>

#include "module_fixture.h"

// BRISKLET_MODULE is the DLL's file name: the loader finds it, and the two
// doubles it imports from, beside the test program.
void ModuleTest::load() {
    module_ = reinterpret_cast<void*>(LoadLibraryA(BRISKLET_MODULE));
    ASSERT_NE(nullptr, module_) << "LoadLibrary failed with error " << GetLastError();
}

void ModuleTest::unload() {
    ASSERT_TRUE(FreeLibrary(static_cast<HMODULE>(module_)))
        << "FreeLibrary failed with error " << GetLastError();
    module_ = nullptr;
    EXPECT_EQ(nullptr, GetModuleHandleA(BRISKLET_MODULE)) << "the module stayed loaded after FreeLibrary";
}

void* ModuleTest::symbol(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

bool ModuleTest::insideModule(const void* address) {
    HMODULE owner = nullptr;
    return GetModuleHandleExA(
               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
               static_cast<const char*>(address), &owner) &&
           owner == static_cast<HMODULE>(module_);
}
