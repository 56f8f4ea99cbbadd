#include "frame_text.h"

#include <cstdint>
#include <cstdlib>

// Function names hold no " at ", file names may: the first one ends the
// function, and the line is the digits after the last colon before the
// chain of functions an inlined one was inlined into, a line number of 32
// bits as DWARF has it; past that the place is unknown.
FrameParts_s frameParts(const std::string& description) {
    const std::string in = " in ";
    const std::string at = " at ";
    FrameParts_s parts;
    size_t start = description.find(in);
    size_t atPosition = start == std::string::npos ? start : description.find(at, start + in.size());
    if (atPosition == std::string::npos) return parts;
    parts.function = description.substr(start + in.size(), atPosition - start - in.size());
    std::string place = description.substr(atPosition + at.size());
    size_t inlined = place.find(kInlinedInto);
    if (inlined != std::string::npos) place.erase(inlined);
    size_t colon = place.rfind(':');
    if (colon == std::string::npos || colon + 1 == place.size() || place.size() - colon - 1 > 10 ||
        place.find_first_not_of("0123456789", colon + 1) != std::string::npos ||
        std::strtoll(place.c_str() + colon + 1, nullptr, 10) > INT32_MAX)
        return parts;
    parts.file = place.substr(0, colon);
    if (parts.file == "??") parts.file.clear();
    parts.line = std::strtol(place.c_str() + colon + 1, nullptr, 10);
    return parts;
}
