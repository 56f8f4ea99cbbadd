#include <atomic>
#include <chrono>
#include <cstring>
#include <sched.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pin_mutex.h"

namespace {

// Zero-filled static storage, never initialised: the state the table lock
// is in when the module has just been loaded.
PIN_MUTEX g_zeroStorageMutex;

TEST(PinMutex, ZeroStorageIsFreeAndInitialisationStoresThatState) {
    PIN_MutexLock(&g_zeroStorageMutex);
    std::atomic<bool> taken{false};
    std::thread contender([&] {
        PIN_MutexLock(&g_zeroStorageMutex);
        taken = true;
        PIN_MutexUnlock(&g_zeroStorageMutex);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken) << "a second thread took a held mutex";
    PIN_MutexUnlock(&g_zeroStorageMutex);
    contender.join();
    EXPECT_TRUE(taken);

    PIN_MUTEX scribbled;
    memset(&scribbled, 0xab, sizeof scribbled);
    EXPECT_TRUE(PIN_MutexInit(&scribbled));
    PIN_MUTEX zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, memcmp(&zero, &scribbled, sizeof zero));
}

// The holder yields inside the section now and then, so waiters pile up and
// sleep; a lost wake-up hangs, a broken exclusion loses increments.
TEST(PinMutex, ContendedIncrementsAreExact) {
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    PIN_MUTEX mutex;
    PIN_MutexInit(&mutex);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                PIN_MutexLock(&mutex);
                long seen = counter;
                if (i % 64 == 0) sched_yield();
                counter = seen + 1;
                PIN_MutexUnlock(&mutex);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(static_cast<long>(kThreads) * kIncrements, counter);
}

}  // namespace
