// The ELF module as the dynamic linker sees it (Linux only); what the module
// does on every system is in module_lifecycle_test.cpp.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <link.h>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dynamic_section.h"
#include "framework_double.h"
#include "module_fixture.h"
#include "report_text.h"
#include "stdout_capture.h"

namespace {

using framework_double::Operation;

// A path that cannot be resolved is returned unchanged, so comparisons still have a name to work
// with.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) == nullptr ? path : std::string(resolved);
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The resolved path of the loaded object that contains address, or an empty string if no object
// does.
std::string fileOf(const void* address) {
    Dl_info info;
    return dladdr(address, &info) == 0 ? "" : realPath(info.dli_fname);
}

TEST_F(ModuleTest, ExportsOnlyTheToolInterface) {
    DynamicSection dynamic = readDynamicSection(BRISKLET_MODULE);
    std::set<std::string> exported;
    for (const auto& symbol : dynamic.definedSymbols) exported.insert(symbol.first);
    // Comparing whole sets catches a helper symbol that leaks out as well as an export that goes
    // missing.
    EXPECT_EQ((std::set<std::string>{"init", "main", "CrtEnableThreadCallbacks", "ClientInt", "ClientIntC",
                                     "CharmVersionC"}),
              exported);
    // ClientInt and ClientIntC name one routine.
    EXPECT_EQ(dynamic.definedSymbols["ClientInt"], dynamic.definedSymbols["ClientIntC"]);
}

// The kit asks the framework at each write, so a descriptor the framework
// names after init (a forked child's own log file) is followed.
TEST_F(ModuleTest, WritesReportsWhereTheFrameworkSays) {
    start();
    FILE* log = std::tmpfile();
    ASSERT_NE(nullptr, log);
    // Set after start(), so a descriptor remembered during init would send the report to standard
    // output and leave the log empty.
    framework_double::setConsoleDescriptor(fileno(log));
    std::string out = captureStdout([] {
        deliver(Operation::BeforeMemoryWrite, 1, 0x10);
        deliver(Operation::BeforeMemoryRead, 2, 0x10);
    });
    framework_double::setConsoleDescriptor(STDOUT_FILENO);
    std::string logged(4096, '\0');
    // pread reads from offset 0 whatever the file position is after the writes; the resize then
    // drops the unused zero bytes.
    logged.resize(pread(fileno(log), &logged[0], logged.size(), 0));
    std::fclose(log);
    EXPECT_EQ("", out);
    EXPECT_EQ(1u, reportCount(logged)) << logged;
}

TEST_F(ModuleTest, NeedsTheFrameworkBySonameWithoutASearchPath) {
    DynamicSection dynamic = readDynamicSection(BRISKLET_MODULE);
    EXPECT_EQ(1u, std::count(dynamic.needed.begin(), dynamic.needed.end(), "libveldspar.so"));
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // element.
    EXPECT_TRUE(dynamic.searchPaths.empty()) << dynamic.searchPaths.front();
}

TEST_F(ModuleTest, BindsToTheFrameworkDoubleAlreadyLoaded) {
    load();
    link_map* map = nullptr;
    // dlinfo gives the module's own entry in the loader's list. The walk goes back to the head
    // first, so that objects loaded before the module are seen too.
    ASSERT_EQ(0, dlinfo(module_, RTLD_DI_LINKMAP, &map));
    while (map->l_prev != nullptr) map = map->l_prev;
    std::vector<std::string> frameworks;
    for (; map != nullptr; map = map->l_next)
        if (baseName(map->l_name) == "libveldspar.so") frameworks.push_back(realPath(map->l_name));

    // Exactly one libveldspar.so may be loaded, and it must be the file that holds the double's
    // own code. A second copy would have separate state, and the tests would watch the wrong one.
    EXPECT_EQ(std::vector<std::string>{fileOf(reinterpret_cast<void*>(&framework_double::reset))},
              frameworks);
}

}  // namespace
