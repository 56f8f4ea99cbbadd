// The contract between a tool module and the framework library libveldspar.so.
// Both sides are built from this one declaration, with one standard library and
// one allocator, so the records below cross the boundary as plain objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Variable_s {
    std::string name;
    std::string type;
    uint32_t offset;
};

struct Location_s {
    std::string file;
    int32_t line;
};

typedef void (*MemoryAccessCallback)(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                                     const Location_s& location);

extern "C" {
void ACCESS_BeforeMemoryRead(MemoryAccessCallback callback);
void ACCESS_BeforeMemoryWrite(MemoryAccessCallback callback);
void ACCESS_AfterMemoryRead(MemoryAccessCallback callback);
void ACCESS_AfterMemoryWrite(MemoryAccessCallback callback);

// The stack of the calling thread's access whose before-callback is running;
// frame 0 is the access.
void THREAD_GetBacktrace(uint32_t tid, std::vector<uint64_t>& addresses);
// How the framework knows that a report was made: a tool describes stacks
// only while it reports a race, from inside the before-callback of the later
// access, and then first the stack it recorded for the earlier access (as
// THREAD_GetBacktrace gave it, frame 0 unchanged), then the later access's
// own. The framework counts the report, and tells which access was met, by
// the first such call of each delivered access (report/report.cpp keeps that
// order, and tests/plugin/report_test.cpp holds it to it).
void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                std::vector<std::string>& descriptions);

// The framework's tool entry.
int main(int argc, char* argv[]);

// On Linux, the file descriptor the tool's console channel writes to:
// standard output unless the run names a log file. The kit asks at each
// write, since a forked child may have been given a file of its own.
int CONSOLE_GetDescriptor();
// The kit's write to `descriptor` failed with `error`: the descriptor for
// the rest of the reports (standard error, after one line, for a log file).
// The kit imports it weakly: a framework may not have it.
int CONSOLE_WriteFailed(int descriptor, int error);
}
