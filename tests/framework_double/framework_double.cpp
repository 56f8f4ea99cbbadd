/*
 * Plays the framework that a tool module is loaded into: it exports the functions the module calls
 * and a main that runs the module's init. A test first scripts the answers through the setters,
 * then calls main, which hands control to the module; the module registers callbacks and asks for
 * backtraces through the extern "C" functions. These answer from the script and note their calls
 * in the record, which the test reads back as copies. One lock guards script and record, and reset
 * returns both to their defaults between cases.
 */
#include "framework_double.h"
#include "tool_module.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#ifdef _WIN32
#define DOUBLE_EXPORT __declspec(dllexport)
#else
// Keeps the symbols exported even in a build that hides them by default.
#define DOUBLE_EXPORT __attribute__((visibility("default")))
#endif

namespace framework_double {

namespace {

// The answers to give. A default Script yields empty backtraces, one generated description per
// address, a main result of 0 and no hook.
struct Script {
    std::map<uint32_t, std::vector<uint64_t>> backtraces;
    // Empty means no failure; 0 is a real value and fails before the first frame.
    std::optional<size_t> backtraceFailureAfter;
    std::map<uint64_t, std::string> descriptions;
    std::optional<size_t> descriptionCount;
    std::string toolModule;
    int mainResult = 0;
    std::function<void(Operation, MemoryAccessCallback)> registrationHook;
};

// What the module did, in call order. The backtrace and symbols entries also hold the size the
// output vector had on entry, which shows whether the caller passed it in empty.
struct Record {
    std::vector<Registration> registrations;
    std::map<Operation, size_t> callCounts;
    std::vector<BacktraceCall> backtraceCalls;
    std::vector<SymbolsCall> symbolsCalls;
    std::vector<std::string> mainArguments;
    std::vector<bool> initResults;
};

// Callbacks arrive from several threads; the hook and init run outside this
// lock because they call back into the module, which calls us again.
std::mutex g_lock;
Script g_script;
Record g_record;
// Apart from the script: the kit asks at every write, from any thread.
std::atomic<int> g_consoleDescriptor{1};

// The hook is copied under the lock and run after its release: std::mutex is not recursive, so a
// hook that asked for registrations() would otherwise hang. By then the registration and its count
// are already recorded.
void registerCallback(Operation operation, MemoryAccessCallback callback) {
    std::function<void(Operation, MemoryAccessCallback)> hook;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_record.registrations.push_back({operation, callback});
        ++g_record.callCounts[operation];
        hook = g_script.registrationHook;
    }
    if (hook) hook(operation, callback);
}

}  // namespace

DOUBLE_EXPORT void reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script = Script();
    g_record = Record();
    g_consoleDescriptor.store(1);
}

DOUBLE_EXPORT void setBacktrace(uint32_t tid, std::vector<uint64_t> addresses) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.backtraces[tid] = std::move(addresses);
}

// Good for one call: the next THREAD_GetBacktrace, for whichever thread id, uses it up.
DOUBLE_EXPORT void failNextBacktrace(size_t framesBeforeFailure) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.backtraceFailureAfter = framesBeforeFailure;
}

DOUBLE_EXPORT void setDescription(uint64_t address, std::string description) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.descriptions[address] = std::move(description);
}

// Lowercase hex without a prefix: 0x1f gives "frame-1f". The longest result is 22 characters, so
// the buffer suffices. Takes no lock, since THREAD_GetBacktraceSymbols calls it with g_lock held.
DOUBLE_EXPORT std::string generatedDescription(uint64_t address) {
    char text[32];
    snprintf(text, sizeof text, "frame-%llx", static_cast<unsigned long long>(address));
    return text;
}

DOUBLE_EXPORT void setDescriptionCount(size_t count) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.descriptionCount = count;
}

DOUBLE_EXPORT void setToolModule(std::string path) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.toolModule = std::move(path);
}

DOUBLE_EXPORT void setConsoleDescriptor(int descriptor) { g_consoleDescriptor.store(descriptor); }

DOUBLE_EXPORT void setMainResult(int result) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.mainResult = result;
}

DOUBLE_EXPORT void setRegistrationHook(std::function<void(Operation, MemoryAccessCallback)> hook) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.registrationHook = std::move(hook);
}

DOUBLE_EXPORT std::vector<Registration> registrations() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_record.registrations;
}

DOUBLE_EXPORT MemoryAccessCallback registeredCallback(Operation operation) {
    std::lock_guard<std::mutex> hold(g_lock);
    MemoryAccessCallback found = nullptr;
    // No early exit, so the latest registration for the operation wins; null if there was none.
    for (const Registration& registration : g_record.registrations)
        if (registration.operation == operation) found = registration.callback;
    return found;
}

DOUBLE_EXPORT size_t callCount(Operation operation) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_record.callCounts.find(operation);
    return found == g_record.callCounts.end() ? 0 : found->second;
}

DOUBLE_EXPORT std::vector<BacktraceCall> backtraceCalls() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_record.backtraceCalls;
}

DOUBLE_EXPORT std::vector<SymbolsCall> symbolsCalls() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_record.symbolsCalls;
}

DOUBLE_EXPORT std::vector<std::string> mainArguments() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_record.mainArguments;
}

DOUBLE_EXPORT std::vector<bool> initResults() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_record.initResults;
}

}  // namespace framework_double

using framework_double::Operation;

extern "C" {

DOUBLE_EXPORT void ACCESS_BeforeMemoryRead(MemoryAccessCallback callback) {
    framework_double::registerCallback(Operation::BeforeMemoryRead, callback);
}

DOUBLE_EXPORT void ACCESS_BeforeMemoryWrite(MemoryAccessCallback callback) {
    framework_double::registerCallback(Operation::BeforeMemoryWrite, callback);
}

DOUBLE_EXPORT void ACCESS_AfterMemoryRead(MemoryAccessCallback callback) {
    framework_double::registerCallback(Operation::AfterMemoryRead, callback);
}

DOUBLE_EXPORT void ACCESS_AfterMemoryWrite(MemoryAccessCallback callback) {
    framework_double::registerCallback(Operation::AfterMemoryWrite, callback);
}

// Appends to the vector without clearing it. With three scripted frames and a failure after 2, the
// caller is left with two frames and a bad_alloc.
DOUBLE_EXPORT void THREAD_GetBacktrace(uint32_t tid, std::vector<uint64_t>& addresses) {
    using namespace framework_double;
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_record.callCounts[Operation::GetBacktrace];
    g_record.backtraceCalls.push_back({tid, addresses.size()});
    // A thread id with no script gets an empty entry here, and so no frames.
    const std::vector<uint64_t>& scripted = g_script.backtraces[tid];
    std::optional<size_t> failureAfter = g_script.backtraceFailureAfter;
    // Cleared before anything can throw, so that the call after the failing one succeeds.
    g_script.backtraceFailureAfter.reset();
    for (size_t i = 0; i < scripted.size(); ++i) {
        if (failureAfter && i == *failureAfter) throw std::bad_alloc();
        addresses.push_back(scripted[i]);
    }
    // Reached when the failure point is at or past the end: all frames are delivered, then the
    // call still fails.
    if (failureAfter) throw std::bad_alloc();
}

DOUBLE_EXPORT void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                              std::vector<std::string>& descriptions) {
    using namespace framework_double;
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_record.callCounts[Operation::GetBacktraceSymbols];
    g_record.symbolsCalls.push_back({addresses, descriptions.size()});
    // For two addresses, a count of 3 adds "padding-2" as the third description, and a count of 1
    // leaves the second address without one.
    size_t count = g_script.descriptionCount.value_or(addresses.size());
    for (size_t i = 0; i < count; ++i) {
        if (i >= addresses.size()) {
            descriptions.push_back("padding-" + std::to_string(i));
            continue;
        }
        auto scripted = g_script.descriptions.find(addresses[i]);
        descriptions.push_back(scripted != g_script.descriptions.end() ? scripted->second
                                                                       : generatedDescription(addresses[i]));
    }
}

DOUBLE_EXPORT int CONSOLE_GetDescriptor() { return framework_double::g_consoleDescriptor.load(); }

DOUBLE_EXPORT int main(int argc, char* argv[]) {
    using namespace framework_double;
    std::string toolModule;
    int result;
    {
        // Held only to record the call and copy the script: init registers callbacks, which take
        // this lock. Changes that init makes to the main result come too late for this call.
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_record.callCounts[Operation::Main];
        g_record.mainArguments.assign(argv, argv + argc);
        toolModule = g_script.toolModule;
        result = g_script.mainResult;
    }
    std::optional<bool> initResult = callToolInit(toolModule);
    // Tests whether an init was found, not what it returned: an init that returns false is
    // recorded below and leaves main's result as scripted.
    if (!initResult) {
        fprintf(stderr, "framework double: no init in tool module '%s'\n", toolModule.c_str());
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_record.initResults.push_back(*initResult);
    return result;
}

}  // extern "C"
