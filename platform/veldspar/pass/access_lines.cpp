#include "access_lines.h"

#include "access_choice.h"
#include "site_description.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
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
    std::string where = base == site.storage ? std::to_string(offset + int64_t(site.storageOffset)) : "?";
    return std::string(access.isWrite ? "W" : "R") + where + " " + site.name;
}

const DISubprogram* subprogramOf(const Instruction& instruction) {
    if (const DILocation* location = instruction.getDebugLoc().get())
        return location->getScope()->getSubprogram();
    return instruction.getFunction()->getSubprogram();
}

}  // namespace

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
        auto* subprogram = dyn_cast_or_null<DISubprogram>(entry->getOperand(0).get());
        auto* key = dyn_cast_or_null<MDString>(entry->getOperand(1).get());
        auto* line = mdconst::dyn_extract_or_null<ConstantInt>(entry->getOperand(2));
        if (subprogram && key && line) lines_[{subprogram, key->getString().str()}] = line->getZExtValue();
    }
    module.eraseNamedMetadata(record);
}

void AccessLines::restore(const std::vector<ChosenAccess>& accesses) const {
    for (const ChosenAccess& access : accesses) {
        Instruction& instruction = *access.instruction;
        const DILocation* location = instruction.getDebugLoc().get();
        const DISubprogram* subprogram = subprogramOf(instruction);
        if ((location && location->getLine() != 0) || !subprogram) continue;
        auto known = lines_.find({subprogram, accessKey(access)});
        if (known == lines_.end() || known->second == 0) continue;
        DILocalScope* scope = location ? location->getScope() : const_cast<DISubprogram*>(subprogram);
        instruction.setDebugLoc(DILocation::get(instruction.getContext(), known->second, 0, scope,
                                                location ? location->getInlinedAt() : nullptr));
    }
}

void AccessLines::copy(const DISubprogram* original, const DISubprogram* copy) {
    std::vector<std::pair<std::string, unsigned>> found;
    for (auto entry = lines_.lower_bound({original, ""});
         entry != lines_.end() && entry->first.first == original; ++entry)
        found.emplace_back(entry->first.second, entry->second);
    for (const auto& [key, line] : found) lines_[{copy, key}] = line;
}
