#include "emission_log.h"

#include "framework_double.h"
#include "message.h"

// The linker sends the calls of LEVEL_BASE::MESSAGE_TYPE::Message made by the
// code under test here (--wrap of its mangled name); __real_ is the kit's own.
extern "C" void
__real__ZNK10LEVEL_BASE12MESSAGE_TYPE7MessageERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEbi(
    const LEVEL_BASE::MESSAGE_TYPE* channel, const std::string& text, bool printPrefix, int32_t code);

extern "C" void
__wrap__ZNK10LEVEL_BASE12MESSAGE_TYPE7MessageERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEbi(
    const LEVEL_BASE::MESSAGE_TYPE* channel, const std::string& text, bool printPrefix, int32_t code) {
    using framework_double::Operation;
    size_t frameworkCalls = framework_double::callCount(Operation::GetBacktrace) +
                            framework_double::callCount(Operation::GetBacktraceSymbols);
    emissionLog().push_back({channel->name(), text, printPrefix, code, frameworkCalls});
    __real__ZNK10LEVEL_BASE12MESSAGE_TYPE7MessageERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEbi(
        channel, text, printPrefix, code);
}

std::vector<Emission>& emissionLog() {
    static std::vector<Emission> log;
    return log;
}
