#include "program_exit.h"

#include <unistd.h>

#include "frame_text.h"
#include "frames.h"
#include "memory_callback.h"
#include "race_ledger.h"
#include "settings.h"

namespace {

bool g_exitCalled = false;

void say(const std::string& text) {
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

// exit calls the exit handlers, which call _exit: its frame is among the
// innermost few.
const size_t kExitFrames = 16;

bool calledThroughExit(const GuestThread_s& thread) {
    std::vector<uint64_t> returns;
    for (size_t i = thread.calls.size(); i > 0 && returns.size() < kExitFrames; --i)
        returns.push_back(thread.calls[i - 1].returnAddress);
    std::vector<std::string> descriptions;
    describeFrames(returns, descriptions);
    for (const std::string& description : descriptions)
        if (frameParts(description).function == "exit") return true;
    return false;
}

bool summaryWanted() {
    return g_settings.summary == Summary::yes ||
           (g_settings.summary == Summary::automatic && raceReports() > 0);
}

}  // namespace

void noteExitGroup(const GuestThread_s& thread) {
    // Only a run that may need it pays for the symbols.
    if (g_settings.errorExitcode.given || summaryWanted()) g_exitCalled = calledThroughExit(thread);
}

void endRun() {
    stopDeliveries();
    if (g_settings.countAccesses)
        say("veldspar: " + std::to_string(deliveredAccesses()) + " accesses delivered\n");
    // As the runtime's, the summary is an exit handler's: _exit and a fatal
    // signal leave without it.
    uint64_t reports = raceReports();
    if (g_exitCalled && summaryWanted()) say(raceSummary());
    if (g_exitCalled && reports > 0) _exit(static_cast<int>(g_settings.errorExitcode.value));
}
