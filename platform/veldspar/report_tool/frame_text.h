// The parts of a frame description as the symbolizer writes it:
// "0x<16 hex> in FUNCTION at FILE:LINE", with "??" for an unknown function
// or file, or "0x<16 hex> in MODULE+0xOFFSET" where neither is known. In
// inlined code the innermost function, then a line
// "        inlined into CALLER at FILE:LINE" for each it was inlined into.
#pragma once

#include <string>

struct FrameParts_s {
    std::string function = "??";
    std::string file;  // empty when unknown
    long line = 0;
};

constexpr char kInlinedInto[] = "\n        inlined into ";

FrameParts_s frameParts(const std::string& description);
