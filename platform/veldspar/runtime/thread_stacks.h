// Each running thread's stack, found by address without a lock, so that an
// access to a stack object no local names reads at least as the stack of
// its thread: "(stack of thread 2)".
#pragma once

#include <cstdint>
#include <string>

// At set-up and at exit, on the thread itself; a thread past the table's
// size (1024 at once) is not noted.
void noteThreadStack(uint32_t tid, uintptr_t low, uintptr_t high);
void forgetThreadStack(uint32_t tid);

// In a fork child: forgets every stack but the one holding `address` (the
// calling thread's), calling `forget` with each, since the child's threads
// may be given them.
void forgetStacksBut(uint64_t address, void (*forget)(uint64_t low, uint64_t high));

// The number of the thread whose stack holds `address`, or -1.
int64_t stackOwner(uint64_t address);

// Whether a noted stack holds `address`.
bool onThreadStack(uint64_t address);

// "(stack of thread N)" for the stack holding `address`; false when none does.
bool threadStackText(uint64_t address, std::string& text);
