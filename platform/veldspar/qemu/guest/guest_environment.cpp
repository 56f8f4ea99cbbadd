// Before the program runs: its own LD_PRELOAD back, and VELDSPAR_QEMU out of
// its environment, as qemu_command.h has them.
#include "guest_environment.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// Built on first use, so the constructor function below can fill it whatever the order of static
// initialisation.
QemuFiles_s& files() {
    static QemuFiles_s files;
    return files;
}

bool g_filesKnown = false;

// "/a/b.so" gives "/a"; a path without a slash comes back whole.
std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

__attribute__((constructor)) void takeGuestEnvironment() {
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&takeGuestEnvironment), &self) == 0 || self.dli_fname == nullptr)
        return;
    std::string guestLibrary = self.dli_fname;
    const char* userPreload = nullptr;
    if (!userPreloadWithin(std::getenv(kPreloadVariable), guestLibrary, userPreload)) return;
    // The copy stands apart from the environment entry that setenv replaces, into which
    // userPreload may point.
    if (userPreload != nullptr)
        setenv(kPreloadVariable, std::string(userPreload).c_str(), 1);
    else
        unsetenv(kPreloadVariable);
    const char* qemu = std::getenv(kQemuVariable);
    if (qemu == nullptr) return;
    files() = QemuFiles_s{qemu, directoryOf(guestLibrary) + "/veldspar-qemu.so", guestLibrary};
    unsetenv(kQemuVariable);
    // Set last: after any early return above, qemuFiles gives null.
    g_filesKnown = true;
}

}  // namespace

const QemuFiles_s* qemuFiles() { return g_filesKnown ? &files() : nullptr; }
