/*
 * Turns libdw's type entries into three things: source text, a flat list of members, and the byte
 * ranges that atomic objects fill. printType works from the outermost type inwards and hands down
 * the declarator gathered so far. flattenMembers and atomicBytes descend in the same way but hand
 * down a running offset. Both the layout and the byte ranges rely on atomicRecord, so a
 * std::atomic is one closed unit in either. Nothing is kept between calls.
 */
#include "dwarf_types.h"

#include <dwarf.h>

#include <cstdlib>

namespace {

// Arrays of records with atomic members are listed element by element up
// to this many ranges, and counted atomic whole beyond.
const size_t kMaxRanges = 4096;

// False when the entry has no type, which is how DWARF writes void. `die` and `type` may be the
// same object, as strip uses it.
bool referenced(Dwarf_Die* die, Dwarf_Die* type) {
    Dwarf_Attribute attribute;
    return dwarf_formref_die(dwarf_attr_integrate(die, DW_AT_type, &attribute), type) != nullptr;
}

// An empty base stays empty, so one unnamed part empties the whole text. Bounds follow without a
// space: "int" gives "int[4]" but "int *".
std::string withDeclarator(const std::string& base, const std::string& declarator) {
    if (base.empty()) return "";
    if (declarator.empty()) return base;
    return declarator[0] == '[' ? base + declarator : base + " " + declarator;
}

// The scopes a C++ record is declared in: "std::", "ns::outer::".
std::string scopePrefix(Dwarf_Die* die) {
    Dwarf_Die* scopes = nullptr;
    int count = dwarf_getscopes_die(die, &scopes);
    std::string prefix;
    // Entry 0 is the type itself and the outermost scope comes last, so names are put in front:
    // "outer::" first, then "ns::outer::". On failure the count is -1 and the loop does not run.
    for (int i = 1; i < count; ++i) {
        int tag = dwarf_tag(&scopes[i]);
        if (tag != DW_TAG_namespace && tag != DW_TAG_structure_type && tag != DW_TAG_class_type) continue;
        const char* name = dwarf_diename(&scopes[i]);
        if (name != nullptr) prefix = std::string(name) + "::" + prefix;
    }
    // dwarf_getscopes_die allocates the array and leaves freeing it to the caller.
    std::free(scopes);
    return prefix;
}

// The element counts of an array's bounds, outermost first; 0 where unknown.
std::vector<uint64_t> arrayCounts(Dwarf_Die* array) {
    std::vector<uint64_t> counts;
    Dwarf_Die child;
    if (dwarf_child(array, &child) != 0) return counts;
    do {
        if (dwarf_tag(&child) != DW_TAG_subrange_type) continue;
        Dwarf_Attribute attribute;
        Dwarf_Word count = 0;
        // DWARF gives either a count or the last index, hence the added one: an upper bound of 7
        // means 8 elements.
        if (dwarf_formudata(dwarf_attr(&child, DW_AT_count, &attribute), &count) == 0)
            counts.push_back(count);
        else if (dwarf_formudata(dwarf_attr(&child, DW_AT_upper_bound, &attribute), &count) == 0)
            counts.push_back(count + 1);
        else
            counts.push_back(0);
    } while (dwarf_siblingof(&child, &child) == 0);
    return counts;
}

std::string arrayBounds(Dwarf_Die* array) {
    std::vector<uint64_t> counts = arrayCounts(array);
    if (counts.empty()) return "[]";
    std::string bounds;
    for (uint64_t count : counts) bounds += count != 0 ? "[" + std::to_string(count) + "]" : "[]";
    return bounds;
}

// Builds the text as C declarators nest: pointers and arrays extend `declarator`, and the named
// type at the end goes in front of it. For a pointer to int[4], the pointer makes "*", the array
// behind it turns that into "(*)" and adds "[4]", and int completes "int (*)[4]". A tag without a
// case gives "".
std::string printType(Dwarf_Die* type, const std::string& declarator, bool cxx) {
    Dwarf_Die base;
    const char* name = dwarf_diename(type);
    switch (dwarf_tag(type)) {
        case DW_TAG_base_type:
        case DW_TAG_typedef:
            return name != nullptr
                       ? withDeclarator(
                             (cxx && dwarf_tag(type) == DW_TAG_typedef ? scopePrefix(type) : "") + name,
                             declarator)
                       : "";
        case DW_TAG_structure_type:
        case DW_TAG_class_type:
        case DW_TAG_union_type:
        case DW_TAG_enumeration_type: {
            if (name == nullptr) return "";
            if (cxx) return withDeclarator(scopePrefix(type) + name, declarator);
            int tag = dwarf_tag(type);
            const char* keyword = tag == DW_TAG_union_type         ? "union "
                                  : tag == DW_TAG_enumeration_type ? "enum "
                                                                   : "struct ";
            return withDeclarator(keyword + std::string(name), declarator);
        }
        case DW_TAG_pointer_type:
        case DW_TAG_reference_type:
        case DW_TAG_rvalue_reference_type: {
            int tag = dwarf_tag(type);
            std::string inner = (tag == DW_TAG_pointer_type     ? "*"
                                 : tag == DW_TAG_reference_type ? "&"
                                                                : "&&") +
                                declarator;
            if (!referenced(type, &base)) return withDeclarator("void", inner);
            int pointee = dwarf_tag(&base);
            // Brackets bind tighter than the star; without the parentheses a pointer to an array
            // would read as an array of pointers.
            if (pointee == DW_TAG_array_type || pointee == DW_TAG_subroutine_type) inner = "(" + inner + ")";
            return printType(&base, inner, cxx);
        }
        case DW_TAG_const_type:
        case DW_TAG_volatile_type: {
            const char* keyword = dwarf_tag(type) == DW_TAG_const_type ? "const" : "volatile";
            if (!referenced(type, &base)) return withDeclarator(std::string(keyword) + " void", declarator);
            // A qualifier on a pointer belongs after the star, so it travels down as part of the
            // declarator: a const pointer to char gives "*const", then "char *const". On other
            // types it goes in front, as in "const char *".
            if (dwarf_tag(&base) == DW_TAG_pointer_type)
                return printType(&base, std::string(keyword) + (declarator.empty() ? "" : " " + declarator),
                                 cxx);
            std::string rest = printType(&base, declarator, cxx);
            return rest.empty() ? "" : std::string(keyword) + " " + rest;
        }
        case DW_TAG_atomic_type: {
            // The inner type is printed whole inside the parentheses, and the declarator stays
            // outside them.
            std::string inner = referenced(type, &base) ? printType(&base, "", cxx) : "";
            return inner.empty() ? "" : withDeclarator("_Atomic(" + inner + ")", declarator);
        }
        case DW_TAG_array_type:
            return referenced(type, &base) ? printType(&base, declarator + arrayBounds(type), cxx) : "";
        default:
            return "";
    }
}

bool startsWith(const char* text, const char* prefix) {
    return text != nullptr && std::string(text).compare(0, std::string(prefix).size(), prefix) == 0;
}

// std::atomic<T>, std::atomic_flag and their bases, by name.
bool atomicRecord(Dwarf_Die* record) {
    // dwarf_diename gives the name without its scopes, so the prefixes match in whatever namespace
    // the record is declared.
    const char* name = dwarf_diename(record);
    return startsWith(name, "atomic<") || startsWith(name, "atomic_flag") ||
           startsWith(name, "__atomic_base<") || startsWith(name, "__atomic_float<") ||
           startsWith(name, "__atomic_flag_base");
}

uint64_t sizeOf(Dwarf_Die* type) {
    Dwarf_Word size = 0;
    return dwarf_aggregate_size(type, &size) == 0 ? size : 0;
}

// Counts the innermost elements over all dimensions: int[2][3] is 24 / 4 = 6.
uint64_t elementCount(Dwarf_Die* array, uint64_t elementSize) {
    return elementSize == 0 ? 0 : sizeOf(array) / elementSize;
}

// Past typedefs and qualifiers.
void strip(Dwarf_Die* type) {
    // Changes the caller's entry in place. _Atomic is not stripped, so an atomic type can still be
    // recognised afterwards.
    int tag = dwarf_tag(type);
    while ((tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_volatile_type) &&
           referenced(type, type))
        tag = dwarf_tag(type);
}

// Nested structs dissolve into their own members: `count` at 4 inside `inner` at 8 becomes
// "inner.count" at 12. Unions, arrays and atomic records remain single entries.
void flattenMembers(Dwarf_Die* record, uint64_t base, const std::string& prefix,
                    std::vector<LayoutMember_s>& out) {
    Dwarf_Die member;
    if (dwarf_child(record, &member) != 0) return;
    do {
        if (dwarf_tag(&member) != DW_TAG_member) continue;
        Dwarf_Attribute attribute;
        Dwarf_Word at = 0;
        Dwarf_Die type;
        const char* name = dwarf_diename(&member);
        // Entries without a constant offset are passed over, static data members among them, since
        // they have no place in the object.
        if (dwarf_formudata(dwarf_attr(&member, DW_AT_data_member_location, &attribute), &at) != 0 ||
            !referenced(&member, &type))
            continue;
        strip(&type);
        std::string named = prefix + (name != nullptr ? name : "");
        int tag = dwarf_tag(&type);
        if ((tag == DW_TAG_structure_type || tag == DW_TAG_class_type) && !atomicRecord(&type)) {
            flattenMembers(&type, base + at, named + ".", out);
            continue;
        }
        Dwarf_Die element;
        // Stays 0 for a member that is not an array.
        uint64_t elementSize = 0;
        if (tag == DW_TAG_array_type && referenced(&type, &element)) elementSize = sizeOf(&element);
        out.push_back({base + at, sizeOf(&type), elementSize, named});
    } while (dwarf_siblingof(&member, &member) == 0);
}

}  // namespace

std::string typeText(Dwarf_Die* type, bool cxx) { return printType(type, "", cxx); }

TypeLayout_s layoutOfType(Dwarf_Die* type, bool cxx) {
    TypeLayout_s layout;
    // Works on a copy, because strip overwrites the entry it is given.
    Dwarf_Die element = *type;
    strip(&element);
    Dwarf_Die inner;
    if (dwarf_tag(&element) == DW_TAG_array_type && referenced(&element, &inner)) {
        // An array's elements; a two-dimensional array's rows (DWARF writes
        // it as one array of two bounds), each one unnamed member indexed by
        // its own elements.
        std::vector<uint64_t> bounds = arrayCounts(&element);
        uint64_t total = sizeOf(&element);
        strip(&inner);
        if (bounds.size() >= 2 && bounds[0] != 0) {
            // For long[2][3] with 8-byte longs the total is 48, a row 48 / 2 = 24 and an element
            // 24 / 3 = 8, so typeSize is 24 and the one member spans the row.
            uint64_t row = total / bounds[0];
            layout.members.push_back({0, row, row / bounds[1], ""});
            layout.typeSize = row;
            layout.type = typeText(&inner, cxx);
            return layout;
        }
        // From here a plain array is described by one element: typeSize is the element's size, not
        // the array's.
        element = inner;
    }
    layout.type = typeText(&element, cxx);
    layout.typeSize = sizeOf(&element);
    int tag = dwarf_tag(&element);
    // A union at the top has its members listed, with overlapping offsets, unlike a union nested
    // in a record. An atomic record lists none.
    if ((tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type) &&
        !atomicRecord(&element))
        flattenMembers(&element, 0, "", layout.members);
    return layout;
}

void atomicBytes(Dwarf_Die* type, uint64_t offset, std::vector<ByteRange_s>& out) {
    Dwarf_Die base;
    int tag = dwarf_tag(type);
    if (tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_volatile_type) {
        if (referenced(type, &base)) atomicBytes(&base, offset, out);
        return;
    }
    // Has to come before the record case, which would otherwise enter a std::atomic and look for
    // atomics among its members.
    if (tag == DW_TAG_atomic_type ||
        ((tag == DW_TAG_structure_type || tag == DW_TAG_class_type) && atomicRecord(type))) {
        out.push_back({offset, sizeOf(type)});
        return;
    }
    if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type) {
        Dwarf_Die member;
        if (dwarf_child(type, &member) != 0) return;
        do {
            int memberTag = dwarf_tag(&member);
            // Base classes are followed too, so an inherited atomic member is found.
            if (memberTag != DW_TAG_member && memberTag != DW_TAG_inheritance) continue;
            Dwarf_Attribute attribute;
            Dwarf_Word at = 0;
            // A member without a location, as in a union, counts as offset 0. One whose location
            // is not a constant is skipped.
            if (dwarf_attr(&member, DW_AT_data_member_location, &attribute) != nullptr &&
                dwarf_formudata(&attribute, &at) != 0)
                continue;
            if (referenced(&member, &base)) atomicBytes(&base, offset + at, out);
        } while (dwarf_siblingof(&member, &member) == 0);
        return;
    }
    if (tag == DW_TAG_array_type && referenced(type, &base)) {
        std::vector<ByteRange_s> element;
        atomicBytes(&base, 0, element);
        // Leaving here keeps an array without atomics out of the limit below, however long it is.
        if (element.empty()) return;
        uint64_t elementSize = sizeOf(&base);
        uint64_t count = elementCount(type, elementSize);
        // With two ranges per element, 2048 elements make 4096 and are still listed; 2049 make
        // 4098 and become one range.
        if (count * element.size() > kMaxRanges) {
            out.push_back({offset, sizeOf(type)});
            return;
        }
        // Repeats the element's ranges at each stride: three 16-byte records with a 4-byte atomic
        // at 0 give offsets 0, 16 and 32.
        for (uint64_t i = 0; i < count; ++i)
            for (const ByteRange_s& range : element)
                out.push_back({offset + i * elementSize + range.offset, range.size});
    }
}
