// The registry of globals: which address finds which global, across
// registrations and unregistrations.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "globals.h"

namespace {

// Three globals laid out in one block: first [0, 16), second [32, 40) from
// one module, third [40, 48) from another.
alignas(8) unsigned char g_block[64];
const veldspar_global g_module[] = {{g_block + 32, 8, "second", "long", nullptr},
                                    {g_block, 16, "first", "int[4]", nullptr}};
const veldspar_global g_otherModule[] = {{g_block + 40, 8, "third", "struct s", nullptr}};

struct Lookup_s {
    uint64_t at;       // within g_block
    const char* name;  // null: no global there
    uint64_t offset;
};

// Checks each offset in turn, comparing name and distance from the global's start. A failed
// ASSERT_NE returns from this helper only, so the calling test carries on after it.
void expectLookups(const std::vector<Lookup_s>& cases) {
    for (const Lookup_s& lookup : cases) {
        uint64_t address = reinterpret_cast<uint64_t>(g_block) + lookup.at;
        const RegisteredGlobal_s* found = globalAt(address);
        if (lookup.name == nullptr) {
            // The streamed message is evaluated only when the expectation fails, which is exactly
            // when `found` is not null, so reading its name here is valid.
            EXPECT_EQ(found, nullptr) << "at " << lookup.at << ": " << found->name;
            continue;
        }
        ASSERT_NE(found, nullptr) << "at " << lookup.at;
        EXPECT_EQ(found->name, lookup.name) << "at " << lookup.at;
        EXPECT_EQ(address - found->start, lookup.offset) << "at " << lookup.at;
    }
}

class Globals : public ::testing::Test {
  protected:
    // The registry outlives each test, so both tables are taken out even after a failed assertion.
    // Some tests have already unregistered them or never registered them, so unregistering an
    // absent table has to be harmless.
    void TearDown() override {
        unregisterGlobals(g_module);
        unregisterGlobals(g_otherModule);
    }
};

TEST_F(Globals, AnAddressFindsTheGlobalHoldingItAndItsOffset) {
    registerGlobals(g_module, 2);
    registerGlobals(g_otherModule, 1);
    const RegisteredGlobal_s* third = globalAt(reinterpret_cast<uint64_t>(g_block) + 41);
    ASSERT_NE(third, nullptr);
    // The type is checked here because expectLookups compares names and offsets only.
    EXPECT_EQ(third->type, "struct s");
    expectLookups({{0, "first", 0},
                   {5, "first", 5},
                   {15, "first", 15},
                   {16, nullptr, 0},
                   {31, nullptr, 0},
                   {32, "second", 0},
                   {39, "second", 7},
                   {40, "third", 0},
                   {47, "third", 7},
                   {48, nullptr, 0}});
    EXPECT_EQ(globalAt(reinterpret_cast<uint64_t>(g_block) - 1), nullptr);
}

TEST_F(Globals, UnregisteringRemovesOnlyThatModulesGlobals) {
    registerGlobals(g_module, 2);
    registerGlobals(g_otherModule, 1);
    // A module is identified by its table's address alone: no count is passed, and the other
    // module's entry must survive.
    unregisterGlobals(g_module);
    expectLookups({{0, nullptr, 0}, {15, nullptr, 0}, {32, nullptr, 0}, {39, nullptr, 0}, {40, "third", 0}});
    unregisterGlobals(g_otherModule);
    expectLookups({{40, nullptr, 0}});
    // The same table must be accepted again after it was removed.
    registerGlobals(g_module, 2);
    expectLookups({{0, "first", 0}, {39, "second", 7}, {40, nullptr, 0}});
}

TEST_F(Globals, NamesOutliveTheTableStrings) {
    std::string name = "transient";
    {
        std::string type = "char[16]";
        const veldspar_global table[] = {{g_block, 16, name.c_str(), type.c_str(), nullptr}};
        registerGlobals(table, 1);
        name.assign(name.size(), '?');
        const RegisteredGlobal_s* found = globalAt(reinterpret_cast<uint64_t>(g_block) + 3);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, "transient");
        EXPECT_EQ(found->type, "char[16]");
        unregisterGlobals(table);
    }
    EXPECT_EQ(globalAt(reinterpret_cast<uint64_t>(g_block) + 3), nullptr);
}

// A reader never sees a global that stays registered go missing while other
// modules come and go.
TEST_F(Globals, ReadersFindStableGlobalsWhileOthersRegister) {
    // "third" is registered before the reader starts and stays so until after the join, so every
    // null the reader sees counts as a miss.
    registerGlobals(g_otherModule, 1);
    std::atomic<bool> done{false};
    std::atomic<long> misses{0};
    std::thread reader([&] {
        uint64_t third = reinterpret_cast<uint64_t>(g_block) + 44;
        // Relaxed order is enough: the flag only ends the loop, and join() makes the final count
        // visible to the test thread.
        while (!done.load(std::memory_order_relaxed))
            if (globalAt(third) == nullptr) misses.fetch_add(1, std::memory_order_relaxed);
    });
    for (int i = 0; i < 2000; ++i) {
        registerGlobals(g_module, 2);
        unregisterGlobals(g_module);
    }
    done = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0);
}

}  // namespace
