/*
 * Turns a byte offset within an object into a readable name, a type and a remaining offset. The
 * offset is reduced step by step, from object to element to member to the member's own element,
 * and each step that applies adds to the name. A layout either borrows its texts from the site or
 * points into a copy that owns them.
 */
#include "object_layout.h"

namespace {

const veldspar_heap_member* memberAt(const ObjectLayout_s& layout, uint64_t offset) {
    for (uint64_t i = 0; i < layout.memberCount; ++i) {
        const veldspar_heap_member& member = layout.members[i];
        // Comparing first keeps the unsigned subtraction from wrapping; an offset in padding
        // matches no member.
        if (offset >= member.offset && offset - member.offset < member.size) return &member;
    }
    return nullptr;
}

void appendIndex(std::string& text, uint64_t index) {
    // Filled from the back; 24 bytes hold the 20 digits of the largest index and both brackets.
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = end;
    *--first = ']';
    do *--first = static_cast<char>('0' + index % 10);
    while ((index /= 10) != 0);
    *--first = '[';
    text.append(first, end);
}

}  // namespace

ObjectLayout_s layoutOf(const veldspar_heap_site& site) {
    return ObjectLayout_s{site.type, site.type_size, site.header, site.members, site.member_count};
}

void describePart(const ObjectLayout_s& layout, const std::string& object, bool isVariable, uint64_t size,
                  uint64_t offset, Variable_s& variable) {
    variable.name.assign(object);
    variable.offset = static_cast<uint32_t>(offset);
    // Without a usable layout, the plain name and the offset in the whole object remain.
    if (layout.typeSize == 0 || layout.type[0] == '\0' || offset < layout.header || size < layout.header) {
        variable.type.clear();
        return;
    }
    // With header 8, type size 16 and size 56, offset 44 is 36 bytes into the elements: index 2, 4
    // bytes within it.
    uint64_t inElements = offset - layout.header;
    uint64_t within = inElements % layout.typeSize;
    bool array = size - layout.header > layout.typeSize;
    variable.type.assign(layout.type);
    if (array) appendIndex(variable.name, inElements / layout.typeSize);
    const veldspar_heap_member* member = memberAt(layout, within);
    if (member == nullptr) {
        variable.offset = static_cast<uint32_t>(within);
        return;
    }
    // An unnamed member is a row of a two-dimensional array, indexed below.
    if (member->name[0] != '\0') variable.name.append(array || isVariable ? "." : "->").append(member->name);
    uint64_t inMember = within - member->offset;
    if (member->element_size != 0) {
        appendIndex(variable.name, inMember / member->element_size);
        inMember %= member->element_size;
    }
    variable.offset = static_cast<uint32_t>(inMember);
}

std::shared_ptr<const OwnedLayout_s> copyLayout(const veldspar_heap_site& site) {
    auto copy = std::make_shared<OwnedLayout_s>();
    copy->type = site.type;
    for (uint64_t i = 0; i < site.member_count; ++i) copy->names.push_back(site.members[i].name);
    // A second pass, since growing names could move its strings and leave earlier c_str() pointers
    // dangling.
    for (uint64_t i = 0; i < site.member_count; ++i) {
        copy->members.push_back(site.members[i]);
        copy->members.back().name = copy->names[i].c_str();
    }
    copy->layout = ObjectLayout_s{copy->type.c_str(), site.type_size, site.header, copy->members.data(),
                                  copy->members.size()};
    return copy;
}
