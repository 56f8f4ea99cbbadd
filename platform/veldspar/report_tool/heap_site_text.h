// The allocation site a heap block's variable text names, as the runtime
// writes it: "TYPE (heap from FUNCTION at FILE:LINE)->member".
#pragma once

#include <string>

struct HeapSite_s {
    std::string function;
    std::string file;
    long line = 0;
};

// False when the text names no heap block.
bool heapSiteOf(const std::string& variable, HeapSite_s& site);
