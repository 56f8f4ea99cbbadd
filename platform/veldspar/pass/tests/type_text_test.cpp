// Names and type texts of the globals of type_cases.c and type_cases.cpp, as
// clang-14 describes them in debug info.
#include "source_names.h"
#include "type_text.h"

#include <gtest/gtest.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/SourceMgr.h>

#include <map>
#include <string>

namespace {

// One expectation: name is the key to look up, with its enclosing scopes, and text the exact
// spelling. An empty text expects a type that cannot be written.
struct TypeCase {
    const char* name;
    const char* text;
};

// qualified name -> type text of every global with debug info in the module
std::map<std::string, std::string> describeGlobals(const char* path, Dialect dialect)
{
    // Declared before the module so that it is destroyed after it, since an LLVM module must not
    // outlive its context. The returned map holds strings of its own and depends on neither.
    llvm::LLVMContext context;
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> module = llvm::parseIRFile(path, error, context);
    if (!module) {
        // Marks the test as failed without ending it; the empty map then makes expectTypes report
        // each of its cases as missing too.
        ADD_FAILURE() << path << ": " << error.getMessage().str();
        return {};
    }
    std::map<std::string, std::string> described;
    for (llvm::GlobalVariable& global : module->globals()) {
        // A global without debug info leaves this empty, so the inner loop adds nothing and the
        // global stays out of the map.
        llvm::SmallVector<llvm::DIGlobalVariableExpression*, 1> attached;
        global.getDebugInfo(attached);
        for (llvm::DIGlobalVariableExpression* entry : attached)
            described[globalVariableName(entry->getVariable())] =
                typeText(entry->getVariable()->getType(), dialect);
    }
    return described;
}

// Checks in one direction: each case must be in the module with its text, while a global that no
// case names passes unnoticed. Neither macro below stops the loop, so one run reports all
// mismatches.
void expectTypes(const char* path, Dialect dialect, const std::vector<TypeCase>& cases)
{
    std::map<std::string, std::string> described = describeGlobals(path, dialect);
    for (const TypeCase& expected : cases) {
        auto found = described.find(expected.name);
        if (found == described.end())
            ADD_FAILURE() << "no global named " << expected.name;
        else
            EXPECT_EQ(found->second, expected.text) << expected.name;
    }
}

// Expects records with their keyword, tallies under its typedef name instead of unsigned long, and
// an empty text for the struct without a tag.
TEST(TypeText, C)
{
    expectTypes(TYPE_CASES_C, Dialect::C,
                {
                    {"plain_int", "int"},
                    {"plain_ulong", "unsigned long"},
                    {"plain_double", "double"},
                    {"plain_bool", "_Bool"},
                    {"record", "struct counters"},
                    {"overlay", "union word"},
                    {"shade", "enum color"},
                    {"tallies", "tally_t"},
                    {"text", "const char *"},
                    {"fixed_text", "char *const"},
                    {"text_list", "char **"},
                    {"opaque", "void *"},
                    {"record_ptr", "struct counters *"},
                    {"ready", "volatile int"},
                    {"status", "const volatile int"},
                    {"limits", "const int[3]"},
                    {"hist", "long[64]"},
                    {"grid", "int[4][8]"},
                    {"names", "char *[4]"},
                    {"row", "int (*)[8]"},
                    {"handler", "void (*)(int)"},
                    {"nullary", "int (*)(void)"},
                    {"formatter", "int (*)(const char *, ...)"},
                    {"atomic_int", "_Atomic(int)"},
                    {"unnamed_record", ""},
                    {"bump::count", "int"},
                });
}

// Expects scopes in names and types alike. The inline namespace v1 is left out of lib::Thing and
// the implicit this parameter out of method, while the unnamed namespace does show in the name of
// hidden.
TEST(TypeText, Cxx)
{
    expectTypes(TYPE_CASES_CXX, Dialect::Cxx,
                {
                    {"plain_int", "int"},
                    {"ns::stats", "ns::counters"},
                    {"ns::Counter::hits", "int"},
                    {"ns::kind", "ns::Counter::Kind"},
                    {"ns::(anonymous namespace)::hidden", "long"},
                    {"ns::next::calls", "int"},
                    {"ns::Counter::bump::times", "int"},
                    {"flag", "std::atomic<int>"},
                    {"count", "std::size_t"},
                    {"box", "Box<long>"},
                    {"thing", "lib::Thing"},
                    {"stats_ptr", "const ns::counters *"},
                    {"int_ref", "int &"},
                    {"int_rref", "int &&"},
                    {"member", "long ns::counters::*"},
                    {"method", "void (ns::Counter::*)(int)"},
                    {"null_value", "decltype(nullptr)"},
                });
}

}  // namespace
