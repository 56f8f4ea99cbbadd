#include <dlfcn.h>
#include <unistd.h>

#include "veldspar.h"

namespace {

typedef int (*ToolEntry)(int argc, char* argv[]);

// On ELF all modules share one symbol namespace, so a plain reference to
// `main` may bind to this very function or to the analysed program's main.
// The framework is the library that supplies our imports: its file comes from
// where ACCESS_BeforeMemoryRead resolved, and dlsym on that library's own
// handle searches it before anything else, yielding its main.
ToolEntry frameworkMain() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ACCESS_BeforeMemoryRead), &info) == 0) return nullptr;
    void* framework = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (framework == nullptr) return nullptr;
    ToolEntry entry = reinterpret_cast<ToolEntry>(dlsym(framework, "main"));
    // The module's own dependency keeps the framework loaded.
    dlclose(framework);
    return entry;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int main(int argc, char* argv[]) {
    ToolEntry entry = frameworkMain();
    if (entry == nullptr) {
        static const char kError[] = "veldspar-brisklet: the framework library has no main\n";
        ssize_t ignored = write(STDERR_FILENO, kError, sizeof kError - 1);
        (void)ignored;
        return 1;
    }
    return entry(argc, argv);
}
