// A scriptable stand-in for the framework library: it carries the soname
// libveldspar.so and the operations of veldspar.h, records what a tool
// module asks of it and answers as the test has scripted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "veldspar.h"

namespace framework_double {

enum class Operation {
    BeforeMemoryRead,
    BeforeMemoryWrite,
    AfterMemoryRead,
    AfterMemoryWrite,
    GetBacktrace,
    GetBacktraceSymbols,
    Main,
};

struct Registration {
    Operation operation;
    MemoryAccessCallback callback;
};

struct BacktraceCall {
    uint32_t tid;
    size_t addressesOnEntry;
};

struct SymbolsCall {
    std::vector<uint64_t> addresses;
    size_t descriptionsOnEntry;
};

// Forgets every script and every record.
void reset();

// What THREAD_GetBacktrace appends for tid; a thread without a script gets none.
void setBacktrace(uint32_t tid, std::vector<uint64_t> addresses);
// The next THREAD_GetBacktrace appends at most framesBeforeFailure of its
// frames and then throws std::bad_alloc.
void failNextBacktrace(size_t framesBeforeFailure);

// What THREAD_GetBacktraceSymbols appends for address; an address without a
// script gets generatedDescription(address).
void setDescription(uint64_t address, std::string description);
std::string generatedDescription(uint64_t address);
// From now on THREAD_GetBacktraceSymbols appends exactly count descriptions,
// whatever the number of addresses: missing ones are "padding-<index>".
void setDescriptionCount(size_t count);

// main looks init up in this module (already loaded), calls it and returns result.
void setToolModule(std::string path);
void setMainResult(int result);

// What CONSOLE_GetDescriptor answers; 1, standard output, until reset.
void setConsoleDescriptor(int descriptor);

// Runs inside each ACCESS_ registration, after it has been recorded.
void setRegistrationHook(std::function<void(Operation, MemoryAccessCallback)> hook);

std::vector<Registration> registrations();
// The callback last registered with operation, or null.
MemoryAccessCallback registeredCallback(Operation operation);
size_t callCount(Operation operation);
std::vector<BacktraceCall> backtraceCalls();
std::vector<SymbolsCall> symbolsCalls();
std::vector<std::string> mainArguments();
std::vector<bool> initResults();

}  // namespace framework_double
