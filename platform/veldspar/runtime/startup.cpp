// Start-up: before the analysed program's own code runs, the runtime loads the
// tool module and calls the tool's main, which passes on to the framework's
// main below; that one finds the tool's init and calls it.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "callback_gate.h"
#include "config.h"
#include "export.h"
#include "fork.h"
#include "log_file.h"
#include "options.h"
#include "own_preload.h"
#include "races.h"
#include "registration.h"
#include "runtime_directory.h"
#include "startup.h"
#include "threads.h"

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* library);

namespace {

typedef int (*ToolMain)(int argc, char* argv[]);
typedef bool (*ToolInit)();

std::atomic<bool> g_runtimeStarted{false};
bool g_frameworkStarted = false;
bool g_frameworkFailed = false;

void printError(const std::string& message) {
    std::string line = "veldspar: " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

[[noreturn]] void failStart(const std::string& message) {
    printError(message);
    _exit(125);
}

std::string toolPath(const Options_s& options) {
    return options.tool.empty() ? runtimeDirectory() + "/veldspar-brisklet.so" : absolutePath(options.tool);
}

// dlsym also searches a module's dependencies, this library among them, so a
// symbol counts only if the module itself defines it.
void* ownSymbol(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    link_map* module = nullptr;
    link_map* owner = nullptr;
    Dl_info info;
    if (symbol == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != module)
        return nullptr;
    return symbol;
}

int frameworkError(const std::string& message) {
    printError(message);
    g_frameworkFailed = true;
    return 1;
}

}  // namespace

bool runtimeStarted() { return g_runtimeStarted.load(std::memory_order_acquire); }

// The framework's main, exported as `main` through the alias below; the
// runtime itself never names `main`, which the analysed program owns.
extern "C" int veldsparFrameworkMain(int argc, char* argv[]) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options_s options = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    if (!parseOptionWords(words, options, consumed, error)) return frameworkError(error);
    if (g_frameworkStarted) return 0;
    std::string tool = toolPath(options);
    void* handle = dlopen(tool.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return frameworkError("tool " + tool + " is not loaded");
    ToolInit init = reinterpret_cast<ToolInit>(ownSymbol(handle, "init"));
    dlclose(handle);
    if (init == nullptr) return frameworkError("tool " + tool + " has no init");
    if (!options.logFile.empty()) sendReportsToLogFile(options.logFile);
    applyOptions(options);
    g_frameworkStarted = true;
    if (!init()) return frameworkError("tool " + tool + ": init failed");
    return 0;
}

extern "C" VELDSPAR_EXPORT int main(int argc, char* argv[]) __attribute__((alias("veldsparFrameworkMain")));

namespace {

std::atomic<bool> g_deliveryStopped{false};

// Runs at exit (see stopDeliveryBeforeLibrariesUnload for when): threads
// still running deliver nothing to a tool being torn down, and the callbacks
// already running, reports among them, finish first.
void stopDelivery(void*) {
    // A fork child that reached no entry of the runtime may leave by exit:
    // the gate must not wait for the threads it lacks.
    if (!g_threadState.inRuntime && g_threadState.signalDepth == 0) noticeUnseenFork();
    if (g_deliveryStopped.exchange(true)) return;
    closeCallbackGateForGood(g_threadState);
    if (g_config.countAccesses) printError(std::to_string(deliveredAccesses()) + " accesses delivered");
    if (summaryWanted(raceReports())) {
        std::string summary = raceSummary();
        ssize_t ignored = write(STDERR_FILENO, summary.data(), summary.size());
        (void)ignored;
    }
    // Leaving now skips what exit has left to do after this handler, of
    // which only the flush of stdio's buffers matters.
    if (g_config.errorExitcode.given && raceReports() > 0) {
        std::fflush(nullptr);
        _exit(static_cast<int>(g_config.errorExitcode.value));
    }
}

void stopDeliveryAtUnload() { stopDelivery(nullptr); }

// Priority 101: ahead of every other constructor of this library, which
// therefore keeps only constant-initialised globals.
__attribute__((constructor(101))) void startVeldspar(int argc, char* argv[], char**) {
    setUpCallbackGate();
    g_runtimeStarted.store(true, std::memory_order_release);
    setUpThread(g_threadState);
    watchForks();
    forgetOwnPreload();
    const char* text = std::getenv("VELDSPAR_OPTIONS");
    Options_s options = defaultOptions();
    std::string error;
    if (!parseOptionsVariable(text, options, error)) failStart(error);
    std::vector<std::string> words = splitOptionText(text != nullptr ? text : "");

    std::string tool = toolPath(options);
    void* handle = dlopen(tool.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) failStart(std::string("cannot load tool: ") + dlerror());
    ToolMain toolMain = reinterpret_cast<ToolMain>(ownSymbol(handle, "main"));
    if (toolMain == nullptr) failStart("tool " + tool + " has no main");
    if (ownSymbol(handle, "init") == nullptr) failStart("tool " + tool + " has no init");

    std::string name = "veldspar";
    std::string separator = "--";
    std::vector<char*> toolArgv{&name[0]};
    for (std::string& word : words) toolArgv.push_back(&word[0]);
    toolArgv.push_back(&separator[0]);
    for (int i = 0; i < argc; ++i) toolArgv.push_back(argv[i]);
    toolArgv.push_back(nullptr);
    int status = toolMain(static_cast<int>(toolArgv.size() - 1), toolArgv.data());
    if (status != 0) {
        if (!g_frameworkFailed) failStart("tool " + tool + ": main returned " + std::to_string(status));
        _exit(125);
    }
    if (!g_frameworkStarted) failStart("tool " + tool + ": main did not start the framework");
    atexit(stopDeliveryAtUnload);
}

}  // namespace

bool deliveryStopping() { return g_deliveryStopped.load(std::memory_order_acquire); }

// The constructor's atexit is tied to this library, so it runs only once the
// tool, which depends on it, has been destroyed: harmless while one thread
// runs. The dynamic linker's own exit handler, which destroys the libraries,
// is registered after the constructors have run, so a handler that must come
// before it is registered once the program runs, with no library as owner.
void stopDeliveryBeforeLibrariesUnload() { __cxa_atexit(stopDelivery, nullptr, nullptr); }
