/*
 * Builds the text of a race report and sends it piece by piece to the console message type: the
 * pending access and the new one first, then a backtrace for each in the same order. The pending
 * side comes from what its record saved, backtrace included, while the calling thread's stack is
 * taken during the report. Text goes out only while that message type is on, but both backtraces
 * are symbolised either way.
 */
#include "report.h"

#include <vector>

#include "message.h"
#include "number_text.h"

namespace {

using LEVEL_BASE::StringDec;
using LEVEL_BASE::StringDecSigned;
using LEVEL_BASE::StringHex32;

const char* kindText(AccessType type) { return type == WRITE ? " written to " : " read from "; }

// Returns a reference, so the fallback has to be static, and the result lives only as long as
// `file` does.
const std::string& fileText(const std::string& file) {
    static const std::string kUnknown = "<unknown>";
    return file.empty() ? kUnknown : file;
}

std::string accessLines(uint32_t thread, AccessType type, const Variable_s& variable,
                        const Location_s& location) {
    return "  Thread " + StringDec(thread, 0, ' ') + kindText(type) + variableToString(variable) + "\n" +
           "    accessed at line " + StringDecSigned(location.line, 0, ' ') + " in file " +
           fileText(location.file) + "\n";
}

void emit(const std::string& text) { MessageTypeConsoleNoPrefix.Message(text, true, 0); }

void emitStack(uint32_t thread, const std::vector<std::string>& descriptions) {
    if (MessageTypeConsoleNoPrefix.on()) emit("\n  Thread " + StringDec(thread, 0, ' ') + " backtrace:\n");
    for (size_t i = 0; i < descriptions.size(); ++i) {
        if (!MessageTypeConsoleNoPrefix.on()) continue;
        // Two spaces up to index 10, one from 11 on.
        const char* separator = i <= 10 ? "  " : " ";
        emit("    #" + StringDec(i, 0, ' ') + separator + descriptions[i] + "\n");
    }
}

}  // namespace

// The low half is padded to 8 digits so that its leading zeros survive: 0x7f0000001234 is joined
// from 0x7f00 and 00001234.
std::string addressToString(uint64_t addr) {
    return StringHex32(static_cast<uint32_t>(addr >> 32), 0, true) +
           StringHex32(static_cast<uint32_t>(addr), 8, false);
}

void reportRace(uint64_t addr, const Access_s& pending, AccessType type, uint32_t tid,
                const Variable_s& variable, const Location_s& location) {
    if (MessageTypeConsoleNoPrefix.on())
        emit("Data race on memory address " + addressToString(addr) + " detected.\n" +
             accessLines(pending.thread, pending.type, pending.variable, pending.location) +
             accessLines(tid, type, variable, location));

    std::vector<std::string> descriptions;
    std::vector<uint64_t> currentBacktrace;
    THREAD_GetBacktraceSymbols(pending.backtrace, descriptions);
    emitStack(pending.thread, descriptions);

    // Drops the pending thread's frames before the vector is reused for the calling thread.
    descriptions.clear();
    THREAD_GetBacktrace(tid, currentBacktrace);
    THREAD_GetBacktraceSymbols(currentBacktrace, descriptions);
    emitStack(tid, descriptions);

    if (MessageTypeConsoleNoPrefix.on()) emit("\n");
}
