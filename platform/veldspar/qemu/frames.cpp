/*
 * Describes code addresses through a function looked up in a shared library at run time, or as
 * bare addresses when it cannot be loaded. loadSymbolizer sets g_describe without a lock, so it
 * has to finish before other threads ask for frames. sourceOf builds on describeFrames and caches
 * its result in the instruction.
 */
#include "frames.h"

#include <dlfcn.h>
#include <unistd.h>

#include "frame_text.h"
#include "loader_names.h"
#include "symbolizer.h"

namespace {

DescribeFrames g_describe = nullptr;

}  // namespace

void loadSymbolizer(const std::string& libDirectory) {
    std::string path = libDirectory + "/libveldspar-symbols.so";
    // The handle is never closed, as g_describe points into the library.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        g_describe = reinterpret_cast<DescribeFrames>(dlsym(handle, VELDSPAR_DESCRIBE_FRAMES));
    if (g_describe != nullptr) return;
    std::string line = "veldspar: cannot load the symbolizer " + path + "; frames are shown without names\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

void describeFrames(const std::vector<uint64_t>& addresses, std::vector<std::string>& descriptions) {
    if (g_describe != nullptr) {
        // The caller's vector may already hold entries; only those appended here are rewritten.
        size_t first = descriptions.size();
        g_describe(addresses, descriptions);
        for (size_t i = first; i < descriptions.size(); ++i)
            descriptions[i] = withLoaderName(descriptions[i]);
        return;
    }
    for (uint64_t address : addresses) descriptions.push_back(frameAddressText(address) + " in ?? at ??:0");
}

namespace {

bool atomicFunction(const std::string& function) {
    return function.compare(0, 5, "std::") == 0 && function.find("atomic") != std::string::npos;
}

}  // namespace

const Source_s& sourceOf(const GuestInstruction_s& instruction) {
    const Source_s* known = instruction.source.load(std::memory_order_acquire);
    if (known != nullptr) return *known;
    std::vector<std::string> descriptions;
    describeFrames({instruction.next}, descriptions);
    FrameParts_s parts = frameParts(descriptions.empty() ? "" : descriptions[0]);
    Source_s* made =
        new Source_s{{parts.file, static_cast<int32_t>(parts.line)}, atomicFunction(parts.function)};
    // Several threads may get this far for one instruction, but only the first publishes. The
    // failed exchange loads the winner's pointer into `known`, so the loser deletes its own copy
    // and both return the same object.
    if (instruction.source.compare_exchange_strong(known, made, std::memory_order_acq_rel)) return *made;
    delete made;
    return *known;
}
