/*
 * Keeps source lines for memory accesses in metadata, so that an access whose debug location has
 * lost its line can get one back. recordAccessLines notes, for each subprogram and access key, the
 * line seen while locations are still present; the AccessLines constructor later moves these notes
 * from the module into lines_. restore uses them first and falls back on neighbouring
 * instructions. Both ends build their keys with accessKey, so a change to its format affects
 * recording and lookup alike.
 */
#include "access_lines.h"

#include "access_choice.h"
#include "site_description.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

constexpr const char* kRecordName = "veldspar.access_lines";

// Kind, offset in the variable ("?" when not constant) and variable; "" for
// an access that no named variable holds, or one lane of a vector access.
std::string accessKey(const ChosenAccess& access) {
    if (access.mask) return "";
    SiteDescription site = describeSite(access);
    if (site.name.empty()) return "";
    int64_t offset = 0;
    const DataLayout& layout = access.instruction->getModule()->getDataLayout();
    const Value* base = GetPointerBaseWithConstantOffset(access.address, offset, layout);
    // An offset is only meaningful from the variable's own storage. A write 8 bytes into a
    // variable v whose storageOffset is 0 gives "W8 v"; a read at an index known only at run time
    // gives "R? v", as do all such reads of v.
    std::string where = base == site.storage ? std::to_string(offset + int64_t(site.storageOffset)) : "?";
    return std::string(access.isWrite ? "W" : "R") + where + " " + site.name;
}

// For inlined code this is the function the code was written in, not the one that now contains it.
// Null when there is no debug information for either.
const DISubprogram* subprogramOf(const Instruction& instruction) {
    if (const DILocation* location = instruction.getDebugLoc().get())
        return location->getScope()->getSubprogram();
    return instruction.getFunction()->getSubprogram();
}

}  // namespace

// Must run while the accesses still have their lines: one without a line adds nothing to the
// record.
void recordAccessLines(Function& function) {
    std::map<std::pair<const DISubprogram*, std::string>, unsigned> lines;
    for (const ChosenAccess& access : chooseAccesses(function, {false})) {
        const DILocation* location = access.instruction->getDebugLoc().get();
        std::string key = accessKey(access);
        if (!location || location->getLine() == 0 || key.empty()) continue;
        auto entry =
            lines.emplace(std::make_pair(location->getScope()->getSubprogram(), key), location->getLine());
        if (!entry.second && entry.first->second != location->getLine()) entry.first->second = 0;
    }
    if (lines.empty()) return;
    LLVMContext& context = function.getContext();
    // The named node is shared by the whole module, so each function appends its entries to those
    // already there.
    NamedMDNode* record = function.getParent()->getOrInsertNamedMetadata(kRecordName);
    for (const auto& entry : lines) {
        Metadata* fields[] = {
            const_cast<DISubprogram*>(entry.first.first), MDString::get(context, entry.first.second),
            ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(context), entry.second))};
        record->addOperand(MDTuple::get(context, fields));
    }
}

AccessLines::AccessLines(Module& module) {
    NamedMDNode* record = module.getNamedMetadata(kRecordName);
    if (!record) return;
    for (const MDNode* entry : record->operands()) {
        // Operands may have become null by now; an entry lacking any of its three parts is
        // dropped.
        auto* subprogram = dyn_cast_or_null<DISubprogram>(entry->getOperand(0).get());
        auto* key = dyn_cast_or_null<MDString>(entry->getOperand(1).get());
        auto* line = mdconst::dyn_extract_or_null<ConstantInt>(entry->getOperand(2));
        if (subprogram && key && line) lines_[{subprogram, key->getString().str()}] = line->getZExtValue();
    }
    // The notes now live in lines_ alone, so they do not stay in the module, and a second
    // AccessLines for it would start empty.
    module.eraseNamedMetadata(record);
}

namespace {

// Each function inlined into `function`, with the place it was inlined at,
// taken from the instructions of its own there; null when it was inlined at
// several, where an access that lost its scope could be any one's.
std::map<const DISubprogram*, const DILocation*> inlinedInto(const Function& function) {
    std::map<const DISubprogram*, const DILocation*> inlined;
    for (const Instruction& instruction : instructions(function)) {
        const DILocation* location = instruction.getDebugLoc().get();
        if (!location || !location->getInlinedAt()) continue;
        auto entry = inlined.emplace(location->getScope()->getSubprogram(), location->getInlinedAt());
        // Once null the entry remains null, because each later place differs from it.
        if (entry.first->second != location->getInlinedAt()) entry.first->second = nullptr;
    }
    return inlined;
}

bool onLine(const Instruction& instruction) {
    const DILocation* location = instruction.getDebugLoc().get();
    return location && location->getLine() != 0;
}

std::string fileOf(const DIScope& scope) { return (scope.getDirectory() + "/" + scope.getFilename()).str(); }

// The lines of a function's instructions in order, for an access left with
// none: the nearest instruction of the same function and file gives it its
// own, or failing that, the nearest of the same file inlined there.
class FunctionLines {
  public:
    // The positions hold only while no instruction is added or removed. Setting debug locations is
    // harmless, and as nearest reads them afresh, an access restored earlier can lend its line to
    // a later one.
    explicit FunctionLines(Function& function) {
        for (Instruction& instruction : instructions(function)) {
            position_[&instruction] = order_.size();
            order_.push_back(&instruction);
        }
    }

    const DILocation* nearest(const Instruction& access) const {
        const DISubprogram* subprogram = subprogramOf(access);
        if (!subprogram) return nullptr;
        const DILocation* location = access.getDebugLoc().get();
        std::string file = location ? fileOf(*location->getScope()) : fileOf(*subprogram);
        const DILocation* sameFile = nullptr;
        size_t at = position_.at(&access);
        // When distance exceeds `at`, the subtraction wraps to a huge index that the bounds check
        // rejects: position 1 at distance 3 gives the largest size_t less 1. At equal distance the
        // earlier instruction is preferred.
        for (size_t distance = 1; distance < order_.size(); ++distance)
            for (size_t index : {at - distance, at + distance}) {
                if (index >= order_.size() || !onLine(*order_[index])) continue;
                const DILocation* candidate = order_[index]->getDebugLoc().get();
                if (fileOf(*candidate->getScope()) != file) continue;
                if (candidate->getScope()->getSubprogram() == subprogram) return candidate;
                // Only remembered, since a farther instruction of the same function still takes
                // precedence.
                if (!sameFile) sameFile = candidate;
            }
        return sameFile;
    }

  private:
    std::vector<const Instruction*> order_;
    std::map<const Instruction*, size_t> position_;
};

}  // namespace

// All accesses must belong to one function, as both lookup tables are built once, from the first
// access that needs them. An access that has a line is left alone.
void AccessLines::restore(const std::vector<ChosenAccess>& accesses) const {
    Optional<std::map<const DISubprogram*, const DILocation*>> inlined;
    Optional<FunctionLines> near;
    for (const ChosenAccess& access : accesses) {
        Instruction& instruction = *access.instruction;
        if (!onLine(instruction)) restoreRecorded(access, inlined);
        // restoreRecorded reports no result, so the location is tested again to see whether it
        // found a line.
        if (onLine(instruction)) continue;
        if (!near) near = FunctionLines(*instruction.getFunction());
        if (const DILocation* line = near->nearest(instruction)) instruction.setDebugLoc(line);
    }
}

void AccessLines::restoreRecorded(const ChosenAccess& access,
                                  Optional<std::map<const DISubprogram*, const DILocation*>>& inlined) const {
    Instruction& instruction = *access.instruction;
    const DILocation* location = instruction.getDebugLoc().get();
    const DISubprogram* subprogram = subprogramOf(instruction);
    if (!subprogram) return;
    std::string key = accessKey(access);
    auto known = lines_.find({subprogram, key});
    if (known != lines_.end()) {
        // An ambiguous key gives no line here, and restore goes on to the nearest instruction.
        if (known->second == 0) return;
        // Keeps the scope and inlining place the access still has and replaces the line alone;
        // without a location the function itself is the scope.
        DILocalScope* scope = location ? location->getScope() : const_cast<DISubprogram*>(subprogram);
        instruction.setDebugLoc(DILocation::get(instruction.getContext(), known->second, 0, scope,
                                                location ? location->getInlinedAt() : nullptr));
        return;
    }
    // Hoisted or merged out of the code of a function inlined here, the
    // access has lost its scope too: it takes the line that the one
    // inlined function making it records, in that function's scope.
    if (key.empty()) return;
    if (!inlined) inlined = inlinedInto(*instruction.getFunction());
    const DISubprogram* source = nullptr;
    unsigned line = 0;
    for (const auto& callee : *inlined) {
        auto recorded = lines_.find({callee.first, key});
        if (recorded == lines_.end()) continue;
        line = source == nullptr && callee.second ? recorded->second : 0;
        source = callee.first;
        if (line == 0) break;
    }
    // A nonzero line implies that the place found for `source` is not null.
    if (line != 0)
        instruction.setDebugLoc(DILocation::get(instruction.getContext(), line, 0,
                                                const_cast<DISubprogram*>(source),
                                                const_cast<DILocation*>(inlined->at(source))));
}

// Gives a duplicated subprogram the lines of its original, without which lookups under `copy`
// would find nothing.
void AccessLines::copy(const DISubprogram* original, const DISubprogram* copy) {
    std::vector<std::pair<std::string, unsigned>> found;
    // The entries of one subprogram stand together in the map's order. They are collected first,
    // so that the walk does not meet the entries inserted after it.
    for (auto entry = lines_.lower_bound({original, ""});
         entry != lines_.end() && entry->first.first == original; ++entry)
        found.emplace_back(entry->first.second, entry->second);
    for (const auto& [key, line] : found) lines_[{copy, key}] = line;
}
