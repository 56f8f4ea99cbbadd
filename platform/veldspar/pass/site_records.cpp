/*
 * Emits the site records and their strings as private globals of the module. The constructor fixes
 * the record's field layout, and add fills the fields in that same order, taking its texts from
 * string, which reuses the global already made for an equal text. Records are writable and strings
 * constant; add returns a pointer to the record type whether or not the record is padded.
 */
#include "site_records.h"

#include "site_description.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

constexpr uint32_t kSiteWrite = 1;          // VELDSPAR_SITE_WRITE
constexpr uint32_t kSiteLibraryHeader = 2;  // VELDSPAR_SITE_LIBRARY_HEADER
constexpr uint32_t kSiteAtomic = 4;         // VELDSPAR_SITE_ATOMIC
constexpr uint32_t kSiteAcquire = 8;        // VELDSPAR_SITE_ACQUIRE
// Four 8-byte pointers, four 4-byte words and one 8-byte integer: 32 + 16 + 8 = 56, with no gaps.
// A change to the fields must be made here, in recordType_ and in add alike.
constexpr uint64_t kRecordBytes = 56;       // sizeof(struct veldspar_site)
constexpr uint64_t kCacheLine = 64;

}  // namespace

SiteRecords::SiteRecords(Module& module) : module_(module) {
    LLVMContext& context = module.getContext();
    Type* pointer = Type::getInt8PtrTy(context);
    Type* word = Type::getInt32Ty(context);
    Type* bits = Type::getInt64Ty(context);
    // file, name, type, cache, line, size, flags, reserved, seen_by
    recordType_ =
        StructType::get(context, {pointer, pointer, pointer, pointer, word, word, word, word, bits});
}

Constant* SiteRecords::string(const std::string& text) {
    auto known = strings_.find(text);
    if (known != strings_.end()) return known->second;
    // The last argument appends a terminating zero, so even an empty text yields a valid pointer
    // to one byte, never null.
    Constant* characters = ConstantDataArray::getString(module_.getContext(), text, true);
    auto* global = new GlobalVariable(module_, characters->getType(), true, GlobalValue::PrivateLinkage,
                                      characters, "__veldspar_text");
    // Lets identical strings be merged, so nothing may rely on two texts having different
    // addresses.
    global->setUnnamedAddr(GlobalValue::UnnamedAddr::Global);
    global->setAlignment(Align(1));
    Constant* start = ConstantExpr::getPointerCast(global, Type::getInt8PtrTy(module_.getContext()));
    strings_[text] = start;
    return start;
}

Constant* SiteRecords::add(Function& function, const SiteDescription& site, uint32_t size, bool isWrite,
                           bool isAtomic, bool acquires) {
    LLVMContext& context = module_.getContext();
    Type* word = Type::getInt32Ty(context);
    // Each flag is a separate bit: an acquiring atomic write outside library headers gives 1 | 4 |
    // 8 = 13.
    uint32_t flags = (isWrite ? kSiteWrite : 0) |
                     (libraryHeaders_.contains(site.file) ? kSiteLibraryHeader : 0) |
                     (isAtomic ? kSiteAtomic : 0) | (acquires ? kSiteAcquire : 0);
    Constant* fields[] = {
        string(site.file),
        string(site.name),
        string(site.type),
        ConstantPointerNull::get(Type::getInt8PtrTy(context)),
        ConstantInt::get(word, site.line),
        ConstantInt::get(word, size),
        ConstantInt::get(word, flags),
        ConstantInt::get(word, 0),
        ConstantInt::get(Type::getInt64Ty(context), 0),
    };
    Constant* contents = ConstantStruct::get(recordType_, fields);
    if (!isAtomic) {
        auto* record = new GlobalVariable(module_, recordType_, false, GlobalValue::PrivateLinkage, contents,
                                          "__veldspar_site");
        record->setAlignment(Align(8));
        // For a function outside any comdat this passes null, which leaves the record ungrouped.
        record->setComdat(function.getComdat());
        return record;
    }
    // An atomic's check reads seen_by each time, and the atomic's own data
    // is often contended: a cache line of its own keeps the program's hot
    // variables (the next in .data or .bss) off the record's line.
    auto* padding = ArrayType::get(Type::getInt8Ty(context), kCacheLine - kRecordBytes);
    auto* lineType = StructType::get(context, {recordType_, padding});
    auto* line = new GlobalVariable(
        module_, lineType, false, GlobalValue::PrivateLinkage,
        ConstantStruct::get(lineType, {contents, ConstantAggregateZero::get(padding)}), "__veldspar_site");
    line->setAlignment(Align(kCacheLine));
    line->setComdat(function.getComdat());
    // The record is the first member of the padded struct, so both share one address and the cast
    // needs no offset.
    return ConstantExpr::getPointerCast(line, recordType_->getPointerTo());
}
