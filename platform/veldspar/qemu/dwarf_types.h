// Types from debug information (libdw): their text as source writes them,
// and which of their bytes are atomic objects.
#pragma once

#include <elfutils/libdw.h>

#include <cstdint>
#include <string>
#include <vector>

struct ByteRange_s {
    uint64_t offset;
    uint64_t size;
};

// "long", "struct counters" (C) or "ns::counters" (C++), "char *",
// "int[4]"; "" where a part has no name.
std::string typeText(Dwarf_Die* type, bool cxx);

// A type's layout as the runtime's object_layout.h reads it: what one
// element holds (an array's innermost element type), the element's size, and
// its members flattened ("inner.count"; an array member once, with its
// element size; a row of a two-dimensional array as an unnamed member).
struct LayoutMember_s {
    uint64_t offset;
    uint64_t size;
    uint64_t elementSize;
    std::string name;
};

struct TypeLayout_s {
    std::string type;
    uint64_t typeSize = 0;
    std::vector<LayoutMember_s> members;
};

TypeLayout_s layoutOfType(Dwarf_Die* type, bool cxx);

// The bytes of an object of `type` at `offset` that are atomic, into `out`:
// _Atomic types and std::atomic objects, whole, and such members and
// elements of records and arrays.
void atomicBytes(Dwarf_Die* type, uint64_t offset, std::vector<ByteRange_s>& out);
