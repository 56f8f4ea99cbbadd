#include "heap_sites.h"

#include "library_headers.h"
#include "site_description.h"
#include "site_records.h"
#include "source_names.h"
#include "source_path.h"
#include "type_text.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// How an allocation function takes its size: the product of the arguments
// `count` and `size` (count < 0: size alone); whether the block comes back
// through the first argument (posix_memalign), and whether it is array new,
// which may put a count ahead of the elements.
struct Allocator {
    const char* name;
    int count;
    int size;
    bool throughArgument;
    bool arrayNew;
};

// Argument positions count from 0: memalign takes the alignment first, so its size is argument 1,
// and reallocarray(block, count, size) has them at 1 and 2. The mangled names are the forms of
// operator new and new[] whose size is an unsigned long, plain, nothrow and aligned.
const Allocator kAllocators[] = {
    {"malloc", -1, 0, false, false},
    {"calloc", 0, 1, false, false},
    {"realloc", -1, 1, false, false},
    {"reallocarray", 1, 2, false, false},
    {"aligned_alloc", -1, 1, false, false},
    {"memalign", -1, 1, false, false},
    {"valloc", -1, 0, false, false},
    {"posix_memalign", -1, 2, true, false},
    {"_Znwm", -1, 0, false, false},
    {"_ZnwmRKSt9nothrow_t", -1, 0, false, false},
    {"_ZnwmSt11align_val_t", -1, 0, false, false},
    {"_ZnwmSt11align_val_tRKSt9nothrow_t", -1, 0, false, false},
    {"_Znam", -1, 0, false, true},
    {"_ZnamRKSt9nothrow_t", -1, 0, false, true},
    {"_ZnamSt11align_val_t", -1, 0, false, true},
    {"_ZnamSt11align_val_tRKSt9nothrow_t", -1, 0, false, true},
};

// Matches by exact name, and only callees the module merely declares: an allocation function with
// a body here is ordinary code. An indirect call has no called function and gives null.
const Allocator* allocatorCalled(const CallBase& call) {
    const Function* callee = call.getCalledFunction();
    if (!callee || !callee->isDeclaration()) return nullptr;
    for (const Allocator& allocator : kAllocators)
        if (callee->getName() == allocator.name) return &allocator;
    return nullptr;
}

// More members than this are not listed: a type that large is rarely what
// a report is about, and the record would weigh on the module.
constexpr size_t kMaxMembers = 256;

// The type a pointer variable points at; null for void * and non-pointers.
const DIType* pointeeOf(const DIType* pointer) {
    auto* derived = dyn_cast_or_null<DIDerivedType>(withoutQualifiers(pointer));
    if (!derived || derived->getTag() != dwarf::DW_TAG_pointer_type) return nullptr;
    return derived->getBaseType();
}

// An array's element type and, past its first dimension, how many
// elements one row holds and how many columns the second dimension has (1
// and 1 for one dimension or unknown counts).
struct ArrayShape {
    const DIType* element = nullptr;  // null for a type that is no array
    uint64_t rowElements = 1;
    uint64_t columns = 1;
};

ArrayShape arrayShape(const DIType* type) {
    ArrayShape shape;
    auto* array = dyn_cast_or_null<DICompositeType>(withoutQualifiers(type));
    if (!array || array->getTag() != dwarf::DW_TAG_array_type) return shape;
    shape.element = array->getBaseType();
    std::vector<uint64_t> counts;
    for (const DINode* dimension : array->getElements()) {
        auto* range = dyn_cast<DISubrange>(dimension);
        auto* count = range ? range->getCount().dyn_cast<ConstantInt*>() : nullptr;
        if (!count || count->getSExtValue() <= 0) return ArrayShape{shape.element};
        counts.push_back(count->getZExtValue());
    }
    for (size_t i = 1; i < counts.size(); ++i) shape.rowElements *= counts[i];
    if (counts.size() > 1) shape.columns = counts[1];
    return shape;
}

// One leaf of a flattened record, in bytes. The offset counts from the start of the outermost
// record, and `elementSize` is 0 unless the member is an array.
struct Member {
    uint64_t offset;
    uint64_t size;
    uint64_t elementSize;
    std::string name;
};

// Flattens nested records by recursion, adding each one's offset to `base` and its name to
// `prefix`: a member b at offset 4 of a struct named in, itself at offset 8, is listed as in.b at
// 12. Members of a base class keep the prefix unchanged. A named union stays one entry, while an
// anonymous one is opened up, so its entries overlap.
void listMembers(const DICompositeType* record, uint64_t base, const std::string& prefix,
                 std::vector<Member>& members) {
    for (const DINode* element : record->getElements()) {
        auto* member = dyn_cast<DIDerivedType>(element);
        // The vector is shared by all levels of the recursion, so the limit holds for the whole
        // type and not for each nested record.
        if (!member || member->isStaticMember() || members.size() >= kMaxMembers) continue;
        bool inherited = member->getTag() == dwarf::DW_TAG_inheritance;
        // A virtual base lies where the object's own layout says.
        if (inherited && member->isVirtual()) continue;
        if (member->getTag() != dwarf::DW_TAG_member && !inherited) continue;
        // Offsets round down to a byte and sizes round up, which gives bit-fields a place too: 3
        // bits at bit 37 become offset 4, size 1.
        uint64_t offset = base + member->getOffsetInBits() / 8;
        const DIType* type = withoutQualifiers(member->getBaseType());
        auto* composite = dyn_cast_or_null<DICompositeType>(type);
        unsigned tag = composite ? composite->getTag() : 0;
        std::string name = prefix + member->getName().str();
        if (tag == dwarf::DW_TAG_structure_type || tag == dwarf::DW_TAG_class_type ||
            (tag == dwarf::DW_TAG_union_type && name == prefix)) {
            // An anonymous record's members read as the outer one's.
            listMembers(composite, offset, inherited || name == prefix ? prefix : name + ".", members);
            continue;
        }
        uint64_t size = (member->getSizeInBits() + 7) / 8;
        // A member entry without a size of its own takes its type's. If that is 0 as well, as for
        // a flexible array member, the member is left out below.
        if (size == 0 && type) size = (type->getSizeInBits() + 7) / 8;
        uint64_t elementSize = 0;
        // An int[4] gets size 16 and element size 4. An array of records is not descended into; it
        // stays a single entry.
        if (tag == dwarf::DW_TAG_array_type)
            if (const DIType* element = withoutQualifiers(composite->getBaseType()))
                elementSize = (element->getSizeInBits() + 7) / 8;
        if (size != 0) members.push_back({offset, size, elementSize, name});
    }
}

// What a pointer kept at `target` points at, from the declared type of the
// variable there: a pointer, or an array of them indexed into.
const DIType* pointeeAt(Value* target) {
    target = target->stripPointerCasts();
    // One indexing step is undone, so a store to slots[i] leads back to the variable slots. A
    // target that is neither a local slot nor a global, such as an address loaded from memory,
    // leaves `declared` null, and the result is then null.
    if (auto* step = dyn_cast<GEPOperator>(target)) target = step->getPointerOperand()->stripPointerCasts();
    const DIType* declared = nullptr;
    if (auto* slot = dyn_cast<AllocaInst>(target)) {
        TinyPtrVector<DbgDeclareInst*> declares = FindDbgDeclareUses(slot);
        if (!declares.empty()) declared = declares.front()->getVariable()->getType();
        // A slot whose address escapes may be described as the variable's
        // address instead.
        SmallVector<DbgValueInst*, 2> values;
        findDbgValues(values, slot);
        for (DbgValueInst* value : values)
            if (!declared && value->getExpression()->startsWithDeref())
                declared = value->getVariable()->getType();
    } else if (auto* global = dyn_cast<GlobalVariable>(target)) {
        SmallVector<DIGlobalVariableExpression*, 1> attached;
        global->getDebugInfo(attached);
        if (!attached.empty()) declared = attached.front()->getVariable()->getType();
    }
    auto* array = dyn_cast_or_null<DICompositeType>(withoutQualifiers(declared));
    // For a variable declared as T* slots[8] the element type T* is what the store filled in, and
    // pointeeOf turns it into T. Stepping into a struct variable yields no pointer type and so no
    // answer.
    if (array && array->getTag() == dwarf::DW_TAG_array_type) declared = array->getBaseType();
    return pointeeOf(declared);
}

// The type of a variable the block is stored into: the pointer's declared
// type says what the block holds.
const DIType* storedType(Value* block) {
    // The allocator returns a plain byte pointer that the program usually casts before keeping it,
    // so the casts are searched along with the call itself. For int* p = (int*)malloc(40) it is
    // the cast that is stored into p, which gives int.
    std::vector<Value*> values = {block};
    for (User* user : block->users())
        if (isa<BitCastInst>(user)) values.push_back(user);
    for (Value* value : values) {
        SmallVector<DbgValueInst*, 2> debugValues;
        findDbgValues(debugValues, value);
        // Covers variables kept in registers, which have no store to find. A void * variable says
        // nothing about the content, so the search goes on past it.
        for (DbgValueInst* debugValue : debugValues)
            if (const DIType* type = pointeeOf(debugValue->getVariable()->getType())) return type;
        for (User* user : value->users()) {
            auto* store = dyn_cast<StoreInst>(user);
            // A store that uses the block as its address writes into the block; only one that
            // stores the pointer itself names a variable for it.
            if (!store || store->getValueOperand() != value) continue;
            if (const DIType* type = pointeeAt(store->getPointerOperand())) return type;
        }
    }
    return nullptr;
}

// A standard allocator's allocate (std::__new_allocator<T>::allocate, not
// inlined) asks for elements of its class's type argument.
const DIType* allocatorElement(const CallBase& call) {
    const DISubprogram* subprogram = call.getFunction()->getSubprogram();
    if (!subprogram || subprogram->getName() != "allocate") return nullptr;
    auto* owner = dyn_cast_or_null<DICompositeType>(subprogram->getScope());
    if (!owner) return nullptr;
    for (const DITemplateParameter* parameter : owner->getTemplateParams())
        if (auto* typeParameter = dyn_cast<DITemplateTypeParameter>(parameter))
            return typeParameter->getType();
    return nullptr;
}

// Array new puts the element count ahead of elements that need destroying,
// and the program's pointer is 8 bytes into the block.
uint32_t headerOf(CallBase& call) {
    // Looks for a constant step of 8 bytes taken directly from the call's result; steps from a
    // cast of it do not count. For three 4-byte elements with a destructor the block is 20 bytes:
    // 8 for the count, then 12 for the elements. Without such a step the header is 0.
    for (User* user : call.users())
        if (auto* step = dyn_cast<GetElementPtrInst>(user)) {
            APInt offset(64, 0);
            if (step->getPointerOperand() == &call &&
                step->accumulateConstantOffset(call.getModule()->getDataLayout(), offset) && offset == 8)
                return 8;
        }
    return 0;
}

std::string fileOf(const DILocation* location) {
    return joinedSourcePath(location->getFilename().str(), location->getDirectory().str());
}

// Where the program asked for the block: a call in inline library code
// (std::allocator inlined into a vector's growth) takes the place it was
// inlined into, in the program's own code, if it was.
const DILocation* programLocation(const CallBase& call, LibraryHeaders& headers) {
    const DILocation* location = call.getDebugLoc().get();
    // Walks from the innermost inlined location outwards and stops at the first one outside
    // library headers. If every level is library code, the innermost location is kept; a call
    // without debug location gives null.
    for (const DILocation* at = location; at; at = at->getInlinedAt())
        if (!headers.contains(fileOf(at))) return at;
    return location;
}

std::string functionName(const CallBase& call, const DILocation* location) {
    const DISubprogram* subprogram = call.getFunction()->getSubprogram();
    // The scope of the chosen location wins over the function that holds the call, so that name,
    // file and line agree when the call was inlined from elsewhere.
    if (location)
        if (const DISubprogram* inner = location->getScope()->getSubprogram()) subprogram = inner;
    if (!subprogram) return call.getFunction()->getName().str();
    return scopePrefix(subprogram->getScope()) + subprogram->getName().str();
}

Constant* siteRecord(CallBase& call, const Allocator& allocator, SiteRecords& strings,
                     LibraryHeaders& headers) {
    const DILocation* location = programLocation(call, headers);
    const DIType* type = dyn_cast_or_null<DIType>(call.getMetadata("heapallocsite"));
    if (!type) type = allocator.throughArgument ? pointeeAt(call.getArgOperand(0)) : storedType(&call);
    if (!type) type = allocatorElement(call);
    return heapSiteRecord(*call.getModule(), call.getFunction()->getComdat(),
                          {location ? fileOf(location) : "", functionName(call, location), type,
                           location ? location->getLine() : 0, allocator.arrayNew ? headerOf(call) : 0, ""},
                          strings);
}

// Right behind the call; for an invoke, at the start of its normal
// destination when that is reached from the invoke alone.
Instruction* placeAfter(CallBase& call) {
    // Code in a destination shared with other edges would also run when this call had not, and
    // could not use its result. The answer is then null, and reportBlock emits nothing for the
    // call.
    if (auto* invoke = dyn_cast<InvokeInst>(&call)) {
        BasicBlock* next = invoke->getNormalDest();
        return next->getSinglePredecessor() ? &*next->getFirstInsertionPt() : nullptr;
    }
    return call.getNextNode();
}

void reportBlock(CallBase& call, const Allocator& allocator, SiteRecords& strings, LibraryHeaders& headers) {
    // In library code (not inlined into the program's), the program's call
    // that led there names the block, if the thread is under one.
    const DILocation* location = programLocation(call, headers);
    bool inLibrary = location && headers.contains(fileOf(location));
    Instruction* place = placeAfter(call);
    if (!place) return;
    Module& module = *call.getModule();
    IRBuilder<> builder(place);
    builder.SetCurrentDebugLocation(call.getDebugLoc());
    Type* pointer = builder.getInt8PtrTy();
    Type* bits = builder.getInt64Ty();
    Value* size = builder.CreateZExtOrTrunc(call.getArgOperand(allocator.size), bits);
    if (allocator.count >= 0)
        size = builder.CreateMul(builder.CreateZExtOrTrunc(call.getArgOperand(allocator.count), bits), size);
    Value* block = nullptr;
    if (allocator.throughArgument) {
        Value* slot = builder.CreatePointerCast(call.getArgOperand(0), pointer->getPointerTo());
        block = builder.CreateSelect(builder.CreateIsNull(&call), builder.CreateLoad(pointer, slot),
                                     ConstantPointerNull::get(cast<PointerType>(pointer)));
    } else {
        block = builder.CreatePointerCast(&call, pointer);
    }
    FunctionCallee entry =
        module.getOrInsertFunction(inLibrary ? "__veldspar_library_heap_block" : "__veldspar_heap_block",
                                   FunctionType::get(builder.getVoidTy(), {pointer, bits, pointer}, false));
    builder.CreateCall(entry, {block, size, siteRecord(call, allocator, strings, headers)});
}

}  // namespace

Constant* heapSiteRecord(Module& module, Comdat* comdat, const HeapSiteFields& site, SiteRecords& strings,
                         bool stackObject) {
    LLVMContext& context = module.getContext();
    Type* pointer = Type::getInt8PtrTy(context);
    Type* word = Type::getInt32Ty(context);
    Type* bits = Type::getInt64Ty(context);
    ArrayShape shape = arrayShape(site.type);
    const DIType* held = shape.element ? shape.element : site.type;
    std::string typeName = held ? typeText(held, moduleDialect(module)) : "";
    const DIType* layout = withoutQualifiers(held);
    uint64_t typeSize = layout && !typeName.empty() ? (layout->getSizeInBits() + 7) / 8 : 0;
    std::vector<Member> members;
    if (auto* record = dyn_cast_or_null<DICompositeType>(layout))
        if (record->getTag() != dwarf::DW_TAG_array_type) listMembers(record, 0, "", members);
    // A row of a two-dimensional array (or more) is one element, indexed
    // within as an unnamed array member: a[i][j].
    if (typeSize != 0 && shape.rowElements > 1) {
        members = {{0, typeSize * shape.rowElements, typeSize * (shape.rowElements / shape.columns), ""}};
        typeSize *= shape.rowElements;
    }
    // offset, size, element_size, name
    StructType* memberType = StructType::get(context, {bits, bits, bits, pointer});
    std::vector<Constant*> entries;
    for (const Member& member : members)
        entries.push_back(ConstantStruct::get(
            memberType, {ConstantInt::get(bits, member.offset), ConstantInt::get(bits, member.size),
                         ConstantInt::get(bits, member.elementSize), strings.string(member.name)}));
    Constant* null = ConstantPointerNull::get(cast<PointerType>(pointer));
    Constant* memberTable = null;
    if (!entries.empty()) {
        ArrayType* tableType = ArrayType::get(memberType, entries.size());
        auto* table = new GlobalVariable(module, tableType, true, GlobalValue::PrivateLinkage,
                                         ConstantArray::get(tableType, entries), "__veldspar_heap_members");
        table->setComdat(comdat);
        memberTable = ConstantExpr::getPointerCast(table, pointer);
    }
    // file, function, type, line, header, type_size, member_count, members, variable, number
    StructType* siteType =
        StructType::get(context, {pointer, pointer, pointer, word, word, bits, bits, pointer, pointer, bits});
    Constant* fields[] = {strings.string(site.file),
                          strings.string(site.function),
                          strings.string(typeName),
                          ConstantInt::get(word, site.line),
                          ConstantInt::get(word, site.header),
                          ConstantInt::get(bits, typeSize),
                          ConstantInt::get(bits, entries.size()),
                          memberTable,
                          stackObject ? strings.string(site.variable) : null,
                          ConstantInt::get(bits, 0)};
    auto* record = new GlobalVariable(module, siteType, false, GlobalValue::PrivateLinkage,
                                      ConstantStruct::get(siteType, fields), "__veldspar_heap_site");
    record->setAlignment(Align(8));
    record->setComdat(comdat);
    return ConstantExpr::getPointerCast(record, pointer);
}

// Peels typedefs and qualifiers in whatever order they nest, stopping at the first type of another
// kind. The result is null for void, which debug info expresses as a missing base type, so callers
// use the null-tolerant casts.
const DIType* withoutQualifiers(const DIType* type) {
    while (auto* derived = dyn_cast_or_null<DIDerivedType>(type)) {
        unsigned tag = derived->getTag();
        if (tag != dwarf::DW_TAG_typedef && tag != dwarf::DW_TAG_const_type &&
            tag != dwarf::DW_TAG_volatile_type && tag != dwarf::DW_TAG_atomic_type &&
            tag != dwarf::DW_TAG_restrict_type)
            break;
        type = derived->getBaseType();
    }
    return type;
}

bool callsAllocator(const CallBase& call) { return allocatorCalled(call) != nullptr; }

Constant* programCallRecord(CallBase& call, SiteRecords& strings, LibraryHeaders& headers) {
    const DILocation* location = programLocation(call, headers);
    return heapSiteRecord(*call.getModule(), call.getFunction()->getComdat(),
                          {location ? fileOf(location) : "", functionName(call, location), nullptr,
                           location ? location->getLine() : 0, 0, ""},
                          strings);
}

// Calls are gathered before anything is emitted, since reporting inserts instructions into the
// very blocks being walked. The result is true as soon as an allocation call was found, even one
// that placeAfter had no place for.
bool reportHeapBlocks(Function& function, SiteRecords& strings) {
    std::vector<std::pair<CallBase*, const Allocator*>> calls;
    for (BasicBlock& block : function)
        for (Instruction& instruction : block)
            if (auto* call = dyn_cast<CallBase>(&instruction))
                if (const Allocator* allocator = allocatorCalled(*call)) calls.push_back({call, allocator});
    LibraryHeaders headers;
    for (auto& [call, allocator] : calls) reportBlock(*call, *allocator, strings, headers);
    return !calls.empty();
}
