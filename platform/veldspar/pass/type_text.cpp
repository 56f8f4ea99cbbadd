/*
 * Turns an LLVM debug info type into its C or C++ spelling by walking from the outermost type
 * inwards while a declarator string grows around the place where a name would stand. typeText
 * starts printType with an empty declarator, and printType picks a printer by the kind of node.
 * Pointers, arrays and functions add their part to the declarator and recurse into the type they
 * are built on, until a named type is put in front of it. An empty result means that the type
 * cannot be written, and callers pass it up instead of a partial text.
 */
#include "type_text.h"

#include "source_names.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DebugInfoMetadata.h>

using namespace llvm;

namespace {

// Types are printed the way C declarations read: a base name followed by a
// declarator that grows outwards ("*", "(*)[4]", "(*)(int)").
std::string printType(const DIType* type, const std::string& declarator, Dialect dialect);

// An empty base stays empty, so that a declarator is not printed without its type. Brackets follow
// the base directly, as in long[64], other declarators after a space, as in char *.
std::string withDeclarator(const std::string& base, const std::string& declarator) {
    if (base.empty()) return "";
    if (declarator.empty()) return base;
    if (declarator[0] == '[') return base + declarator;
    return base + " " + declarator;
}

bool isQualifier(unsigned tag) {
    return tag == dwarf::DW_TAG_const_type || tag == dwarf::DW_TAG_volatile_type ||
           tag == dwarf::DW_TAG_restrict_type || tag == dwarf::DW_TAG_atomic_type;
}

bool isPointerLike(unsigned tag) {
    return tag == dwarf::DW_TAG_pointer_type || tag == dwarf::DW_TAG_reference_type ||
           tag == dwarf::DW_TAG_rvalue_reference_type || tag == dwarf::DW_TAG_ptr_to_member_type;
}

const char* qualifierKeyword(unsigned tag) {
    switch (tag) {
        case dwarf::DW_TAG_const_type:
            return "const";
        case dwarf::DW_TAG_volatile_type:
            return "volatile";
        case dwarf::DW_TAG_restrict_type:
            return "restrict";
        // Stands for DW_TAG_atomic_type alone, as the callers pass only tags that isQualifier has
        // accepted.
        default:
            return "_Atomic";
    }
}

// Brackets and parameter lists bind tighter than a star: int (*)[8] is one pointer to an array,
// int *[8] an array of eight pointers. A pointee that is a typedef of an array needs no
// parentheses, because its name is printed instead.
bool needsParentheses(const DIType* pointee) {
    if (isa_and_nonnull<DISubroutineType>(pointee)) return true;
    auto* composite = dyn_cast_or_null<DICompositeType>(pointee);
    return composite && composite->getTag() == dwarf::DW_TAG_array_type;
}

std::string pointerOperator(const DIDerivedType* pointer, Dialect dialect) {
    switch (pointer->getTag()) {
        case dwarf::DW_TAG_reference_type:
            return "&";
        case dwarf::DW_TAG_rvalue_reference_type:
            return "&&";
        case dwarf::DW_TAG_ptr_to_member_type: {
            std::string owner = printType(pointer->getClassType(), "", dialect);
            return owner.empty() ? "" : owner + "::*";
        }
        default:
            return "*";
    }
}

// `qualifiers` are those applied to the pointer itself: "char *const".
std::string printPointer(const DIDerivedType* pointer, const std::string& qualifiers,
                         const std::string& declarator, Dialect dialect) {
    std::string op = pointerOperator(pointer, dialect);
    if (op.empty()) return "";
    // The star goes to the left of what the outer types have gathered. In an array of four char
    // pointers the declarator arrives as "[4]", becomes "*[4]" here and ends as "char *[4]".
    std::string inner = op + qualifiers;
    if (!declarator.empty()) inner += (qualifiers.empty() ? "" : " ") + declarator;
    if (needsParentheses(pointer->getBaseType())) inner = "(" + inner + ")";
    return printType(pointer->getBaseType(), inner, dialect);
}

// Qualifiers of a pointer belong after its star, those of other types in front of the name. The
// whole run of nested qualifiers is therefore gathered first, to see which kind of type lies
// beneath.
std::string printQualified(const DIDerivedType* qualified, const std::string& declarator, Dialect dialect) {
    std::vector<unsigned> tags;
    const DIType* type = qualified;
    while (auto* derived = dyn_cast_or_null<DIDerivedType>(type)) {
        if (!isQualifier(derived->getTag())) break;
        tags.push_back(derived->getTag());
        type = derived->getBaseType();
    }
    auto* derived = dyn_cast_or_null<DIDerivedType>(type);
    if (derived && isPointerLike(derived->getTag())) {
        std::string qualifiers;
        for (unsigned tag : tags)
            qualifiers += std::string(qualifiers.empty() ? "" : " ") + qualifierKeyword(tag);
        return printPointer(derived, qualifiers, declarator, dialect);
    }
    std::string prefix;
    for (unsigned tag : tags) {
        if (tag == dwarf::DW_TAG_atomic_type) {
            // The parentheses of _Atomic enclose the type alone, so it is printed with an empty
            // declarator and the real one follows them.
            std::string inner = printType(type, "", dialect);
            return inner.empty() ? "" : prefix + withDeclarator("_Atomic(" + inner + ")", declarator);
        }
        prefix += std::string(qualifierKeyword(tag)) + " ";
    }
    std::string rest = printType(type, declarator, dialect);
    return rest.empty() ? "" : prefix + rest;
}

std::string recordName(const DICompositeType* record, Dialect dialect) {
    if (record->getName().empty()) return "";
    if (dialect == Dialect::Cxx) return scopePrefix(record->getScope()) + record->getName().str();
    switch (record->getTag()) {
        case dwarf::DW_TAG_structure_type:
            return "struct " + record->getName().str();
        case dwarf::DW_TAG_union_type:
            return "union " + record->getName().str();
        case dwarf::DW_TAG_enumeration_type:
            return "enum " + record->getName().str();
        default:
            return record->getName().str();
    }
}

// One array node can hold several ranges, printed in order: 4 and 8 give "[4][8]". A count that is
// negative or no constant gives "[]".
std::string arrayBounds(const DICompositeType* array) {
    std::string bounds;
    for (const DINode* element : array->getElements()) {
        auto* range = dyn_cast<DISubrange>(element);
        if (!range) return "";
        auto* count = range->getCount().dyn_cast<ConstantInt*>();
        if (count && count->getSExtValue() >= 0)
            bounds += "[" + std::to_string(count->getSExtValue()) + "]";
        else
            bounds += "[]";
    }
    return bounds;
}

std::string printComposite(const DICompositeType* composite, const std::string& declarator, Dialect dialect) {
    if (composite->getTag() != dwarf::DW_TAG_array_type)
        return withDeclarator(recordName(composite, dialect), declarator);
    // Vector types have no spelling of their own short of their typedef.
    if (composite->isVector()) return "";
    std::string bounds = arrayBounds(composite);
    if (bounds.empty()) return "";
    return printType(composite->getBaseType(), declarator + bounds, dialect);
}

std::string printFunction(const DISubroutineType* function, const std::string& declarator, Dialect dialect) {
    DITypeRefArray types = function->getTypeArray();
    std::string parameters;
    // Entry 0 is the result type, so the parameters start at 1.
    for (unsigned i = 1; i < types.size(); ++i) {
        // A method's `this` is an artificial parameter, not written in source.
        if (types[i] && types[i]->isArtificial()) continue;
        // A trailing null entry marks a variadic function.
        std::string parameter = types[i] ? printType(types[i], "", dialect) : "...";
        if (parameter.empty()) return "";
        parameters += (parameters.empty() ? "" : ", ") + parameter;
    }
    // Empty parentheses in a C declaration leave the parameters open, so a function without any is
    // written with void; C++ keeps "()".
    if (parameters.empty() && dialect == Dialect::C) parameters = "void";
    const DIType* result = types.size() > 0 ? types[0] : nullptr;
    // The result type is printed around everything gathered so far: a pointer to a function
    // arrives as "(*)", grows to "(*)(int)" and ends as "void (*)(int)".
    return printType(result, declarator + "(" + parameters + ")", dialect);
}

std::string printType(const DIType* type, const std::string& declarator, Dialect dialect) {
    // Debug info spells void as a missing type.
    if (!type) return withDeclarator("void", declarator);
    // Basic types include unspecified ones such as decltype(nullptr).
    if (isa<DIBasicType>(type)) return withDeclarator(type->getName().str(), declarator);
    if (auto* composite = dyn_cast<DICompositeType>(type))
        return printComposite(composite, declarator, dialect);
    if (auto* function = dyn_cast<DISubroutineType>(type))
        return printFunction(function, declarator, dialect);
    auto* derived = dyn_cast<DIDerivedType>(type);
    if (!derived) return "";
    unsigned tag = derived->getTag();
    if (tag == dwarf::DW_TAG_typedef) {
        std::string scope = dialect == Dialect::Cxx ? scopePrefix(derived->getScope()) : "";
        return withDeclarator(scope + derived->getName().str(), declarator);
    }
    if (isQualifier(tag)) return printQualified(derived, declarator, dialect);
    if (isPointerLike(tag)) return printPointer(derived, "", declarator, dialect);
    return "";
}

}  // namespace

std::string typeText(const DIType* type, Dialect dialect) {
    // A missing type means void only inside another type, as a pointee or a result. No variable
    // can be void, so here it means that the type is unknown.
    if (!type) return "";
    return printType(type, "", dialect);
}
