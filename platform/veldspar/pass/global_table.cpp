#include "global_table.h"

#include "access_choice.h"
#include "heap_sites.h"
#include "site_description.h"
#include "site_records.h"
#include "source_path.h"

#include <llvm/IR/DebugInfoMetadata.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/ModuleUtils.h>

#include <vector>

using namespace llvm;

namespace {

// Ahead of every constructor of the program, whatever priority it asked for;
// as a destructor priority, behind every destructor.
constexpr int kPriority = 0;

// The globals that an access through a pointer may reach, where the runtime
// cannot see them otherwise. Globals split into pieces by optimisation are
// left out: their addresses were never taken.
bool isListed(const GlobalVariable& global) {
    if (global.isDeclarationForLinker() || global.isConstant() || global.isThreadLocal() ||
        isToolchainName(global.getName()) || global.getAddressSpace() != 0)
        return false;
    // A local symbol in a comdat may be discarded at link time, and a
    // reference from outside its group would then break the link.
    return !(global.hasLocalLinkage() && global.hasComdat());
}

Function* tableCall(Module& module, StringRef name, StringRef runtimeEntry, ArrayRef<Value*> arguments) {
    LLVMContext& context = module.getContext();
    SmallVector<Type*, 2> parameters;
    for (Value* argument : arguments) parameters.push_back(argument->getType());
    FunctionCallee entry = module.getOrInsertFunction(
        runtimeEntry, FunctionType::get(Type::getVoidTy(context), parameters, false));
    Function* caller = Function::Create(FunctionType::get(Type::getVoidTy(context), false),
                                        GlobalValue::InternalLinkage, name, module);
    caller->addFnAttr(Attribute::NoUnwind);
    IRBuilder<> builder(BasicBlock::Create(context, "", caller));
    builder.CreateCall(entry, arguments);
    builder.CreateRetVoid();
    return caller;
}

// A record's or an array's members and elements, for the runtime to name
// the part an access falls in.
Constant* layoutRecord(GlobalVariable& global, const GlobalVariableDescription& variable,
                       SiteRecords& strings) {
    const DIType* type = withoutQualifiers(variable.variable->getType());
    auto* composite = dyn_cast_or_null<DICompositeType>(type);
    if (!composite) return ConstantPointerNull::get(Type::getInt8PtrTy(global.getContext()));
    std::string file =
        joinedSourcePath(variable.variable->getFilename().str(), variable.variable->getDirectory().str());
    return heapSiteRecord(*global.getParent(), global.getComdat(),
                          {file, "", type, variable.variable->getLine(), 0, variable.name}, strings);
}

}  // namespace

bool emitGlobalTable(Module& module, SiteRecords& strings) {
    LLVMContext& context = module.getContext();
    const DataLayout& layout = module.getDataLayout();
    Type* pointer = Type::getInt8PtrTy(context);
    Type* count = Type::getInt64Ty(context);
    // start, size, name, type, layout
    StructType* entryType = StructType::get(context, {pointer, count, pointer, pointer, pointer});
    Dialect dialect = moduleDialect(module);
    std::vector<Constant*> entries;
    for (GlobalVariable& global : module.globals()) {
        if (!isListed(global)) continue;
        Optional<GlobalVariableDescription> variable = describeGlobalVariable(global, dialect);
        uint64_t size = layout.getTypeAllocSize(global.getValueType()).getFixedSize();
        if (!variable || variable->storageOffset != 0 || size == 0) continue;
        entries.push_back(ConstantStruct::get(
            entryType, {ConstantExpr::getPointerCast(&global, pointer), ConstantInt::get(count, size),
                        strings.string(variable->name), strings.string(variable->type),
                        layoutRecord(global, *variable, strings)}));
    }
    if (entries.empty()) return false;
    ArrayType* tableType = ArrayType::get(entryType, entries.size());
    auto* table = new GlobalVariable(module, tableType, true, GlobalValue::PrivateLinkage,
                                     ConstantArray::get(tableType, entries), "__veldspar_globals");
    table->setAlignment(Align(8));
    Constant* tableStart = ConstantExpr::getPointerCast(table, pointer);
    appendToGlobalCtors(module,
                        tableCall(module, "__veldspar_register_module_globals", "__veldspar_register_globals",
                                  {tableStart, ConstantInt::get(count, entries.size())}),
                        kPriority);
    appendToGlobalDtors(module,
                        tableCall(module, "__veldspar_unregister_module_globals",
                                  "__veldspar_unregister_globals", {tableStart}),
                        kPriority);
    return true;
}
