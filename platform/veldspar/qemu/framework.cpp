/*
 * Loading the tool nests two mains: startTool calls the tool's, which is expected to call the one
 * exported here, and that one parses the words, applies the settings and runs the tool's init.
 * Their results meet in shared flags: g_tool must be set before the exported main looks up init,
 * g_failed says a line is already on stderr, and g_started that init succeeded. The THREAD_
 * exports then give the tool the current thread's stack and its descriptions.
 */
#include "framework.h"

#include <dlfcn.h>
#include <unistd.h>

#include "export.h"
#include "frames.h"
#include "guest_threads.h"
#include "log_file.h"
#include "race_ledger.h"
#include "settings.h"
#include "veldspar.h"

namespace {

typedef int (*ToolMain)(int argc, char* argv[]);
typedef bool (*ToolInit)();

void* g_tool = nullptr;
bool g_failed = false;

int failure(const std::string& message) {
    std::string line = "veldspar: " + message + "\n";
    // Written past stdio, whose buffers _exit would not flush.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    g_failed = true;
    return 1;
}

[[noreturn]] void failStart(const std::string& message) {
    failure(message);
    _exit(125);
}

}  // namespace

extern "C" VELDSPAR_EXPORT int main(int argc, char* argv[]) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options_s options = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    if (!parseOptionWords(words, options, consumed, error)) return failure(error);
    // A further call after a good start still has its words parsed, but changes nothing.
    if (g_started) return 0;
    ToolInit init = g_tool != nullptr ? reinterpret_cast<ToolInit>(dlsym(g_tool, "init")) : nullptr;
    if (init == nullptr) return failure("the tool has no init");
    if (!options.logFile.empty()) sendReportsToLogFile(options.logFile);
    applySettings(options, words);
    if (!init()) return failure("the tool's init failed");
    g_started = true;
    return 0;
}

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktrace(uint32_t tid, std::vector<uint64_t>& addresses) {
    GuestThread_s& thread = currentThread();
    // For another thread's tid, addresses stays as it was.
    if (thread.tid == tid) shadowBacktrace(thread, addresses);
}

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                                           std::vector<std::string>& descriptions) {
    // The caller's list may already hold entries: with 3 there and 2 added, only entries 3 and 4
    // are noted.
    std::size_t first = descriptions.size();
    describeFrames(addresses, descriptions);
    noteDescribedStack(currentThread(), addresses,
                       std::vector<std::string>(descriptions.begin() + first, descriptions.end()));
}

void startTool(const Options_s& options, const std::vector<std::string>& words,
               const std::string& libDirectory) {
    std::string tool =
        options.tool.empty() ? libDirectory + "/veldspar-brisklet.so" : absolutePath(options.tool);
    g_tool = dlopen(tool.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_tool == nullptr) failStart(std::string("cannot load tool: ") + dlerror());
    ToolMain toolMain = reinterpret_cast<ToolMain>(dlsym(g_tool, "main"));
    // dlsym searches the tool's dependencies too, this plug-in among them.
    if (toolMain == nullptr || toolMain == &main) failStart("tool " + tool + " has no main");
    std::vector<std::string> arguments{"veldspar"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    arguments.push_back("--");
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, so it must not grow after this.
    for (std::string& word : arguments) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int status = toolMain(static_cast<int>(argv.size() - 1), argv.data());
    if (status != 0) {
        // When g_failed is set, the reason has already been printed.
        if (!g_failed) failStart("tool " + tool + ": main returned " + std::to_string(status));
        _exit(125);
    }
    if (!g_started) failStart("tool " + tool + ": main did not start the framework");
}
