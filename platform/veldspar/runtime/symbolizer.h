// Frame descriptions come from libveldspar-symbols.so, which alone needs libdw
// and the compression libraries behind it. It is loaded when first needed, so
// a run that reports nothing never maps them.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "thread_state.h"

// The symbolizer's one export.
typedef void (*DescribeFrames)(const std::vector<uint64_t>& addresses,
                               std::vector<std::string>& descriptions);
#define VELDSPAR_DESCRIBE_FRAMES "veldsparDescribeFrames"

// Loads the symbolizer unless it is loaded already. Loading takes the dynamic
// loader's lock, so the runtime does it ahead of a likely report, before the
// tool holds a lock of its own that a thread inside dlopen might wait for.
void loadSymbolizer();

// Around a fork no load is under way, and loads wait: the child of a fork
// during dlopen has the loader's lock held by a thread it lacks, and its own
// first load would wait for it for ever. The child forgets the loads of the
// threads it lacks.
void holdSymbolizerLoads();
void releaseSymbolizerLoads();
void forgetSymbolizerLoads();
// For the child of a fork that ran no handlers: whether a thread was loading
// it at the fork, and then no load for good (frames go without names).
bool symbolizerLoadUnderWay();
void giveUpSymbolizerLoads();

// Loading takes milliseconds, longer than a hold: a thread that meets a
// flight before the symbolizer is loaded counts itself as awaited from
// before it loads until its before-callback has returned, and a thread
// whose hold ends meanwhile keeps its flight until no one is awaited.
bool symbolizerLoadDone();  // loaded, or failed once and warned
// Loads the symbolizer ahead of a delivery that may report; one that met a
// flight counts as awaited until endAwaitedDelivery.
void loadSymbolizerBeforeReport(ThreadState_s& thread, bool metFlight);
void endAwaitedDelivery(ThreadState_s& thread);
void waitForAwaitedDeliveries();
// In a fork child, whose awaited threads did not come along.
void forgetAwaitedDeliveries();

inline std::string frameAddressText(uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, address);
    return text;
}
