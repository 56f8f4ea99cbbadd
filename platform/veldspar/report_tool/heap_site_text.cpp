/*
 * Finds the site by trying each closing parenthesis after the function name until one ends a colon
 * and digits; site is written only on success.
 */
#include "heap_site_text.h"

#include <cstdlib>

// Functions hold no " at ", files may hold anything: the site ends at the
// first ")" after digits after a colon.
bool heapSiteOf(const std::string& variable, HeapSite_s& site) {
    const std::string from = "(heap from ";
    const std::string at = " at ";
    size_t start = variable.find(from);
    size_t atPosition = start == std::string::npos ? start : variable.find(at, start + from.size());
    if (atPosition == std::string::npos) return false;
    size_t place = atPosition + at.size();
    for (size_t close = variable.find(')', place); close != std::string::npos;
         close = variable.find(')', close + 1)) {
        size_t colon = variable.rfind(':', close);
        if (colon == std::string::npos || colon < place || colon + 1 == close ||
            variable.find_first_not_of("0123456789", colon + 1) != close)
            continue;
        site.function = variable.substr(start + from.size(), atPosition - start - from.size());
        site.file = variable.substr(place, colon - place);
        site.line = std::strtol(variable.c_str() + colon + 1, nullptr, 10);
        return true;
    }
    return false;
}
