// How the part of a named object at an offset reads: a heap block, a local or
// a global, by the layout the pass recorded for its type (site.h's
// struct veldspar_heap_site). An array of the type (more than one element
// fits the object) reads "[index]" and "[index].member", a single element
// "->member" in a heap block and ".member" in a variable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "site.h"
#include "veldspar.h"

struct ObjectLayout_s {
    const char* type;   // what the object holds, an array's element type; "" when unknown
    uint64_t typeSize;  // of one element; 0 when unknown
    uint64_t header;    // bytes ahead of the first element
    const veldspar_heap_member* members;
    uint64_t memberCount;
};

ObjectLayout_s layoutOf(const veldspar_heap_site& site);

// `object` is the name the object reads as; a variable's members follow a
// "." and a heap block's a "->". Built in the strings' own capacity: with
// every access delivered this runs at each access.
void describePart(const ObjectLayout_s& layout, const std::string& object, bool isVariable, uint64_t size,
                  uint64_t offset, Variable_s& variable);

// A layout with its own copies of the texts, for a record that may go away
// with its module while the copy is still read.
struct OwnedLayout_s {
    std::string type;
    std::vector<std::string> names;
    std::vector<veldspar_heap_member> members;
    ObjectLayout_s layout;
};

std::shared_ptr<const OwnedLayout_s> copyLayout(const veldspar_heap_site& site);
