// What the backend knows of one guest instruction, from its bytes at
// translation: one record per translated instruction, kept for the run (QEMU
// hands it back as the userdata of the instruction's memory callbacks).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "veldspar.h"

struct Source_s;

// What the memory callback does with an instruction's accesses, decided at
// translation from the fields below.
enum class Role : uint8_t {
    ignored,       // out of scope, or thread-local
    callOrReturn,  // keeps the shadow call stack
    atomic,        // marks the addresses it touches
    meetOnly,      // in scope, but writes only the thread's own stack
    deliverable,   // in scope: may meet, and its writes may be held
};

enum class Accesses : uint8_t { either, loads, stores };

struct GuestInstruction_s {
    uint64_t address;
    uint64_t next;  // the address after it: a call's return address, frame 0's text
    uint32_t site;  // dense, for each thread's record of the sites it has run
    bool atomic;    // lock prefix, xchg with memory, or a store a fence follows
    bool call;
    bool ret;
    bool ownStack;     // writes only the thread's own stack: push, call, rsp-based
    bool threadLocal;  // %fs or %gs based
    // Which of its accesses tell its effect: only its stores (a plain store,
    // or a read-modify-write such as add, inc or bts, whose store comes right
    // after its load and meets what the load would), only loads, or either.
    Accesses accesses;
    bool touchesMemory;
    bool inScope;
    Role role;
    // Sampling: each choice of the site halves the chance of its next.
    std::atomic<uint32_t> backoffLevel{0};
    // Where it is in the source, once a delivery has asked (frames.h).
    mutable std::atomic<const Source_s*> source{nullptr};
};

// Decodes the instruction's prefixes, opcode and memory operand as far as
// the fields above need; `address` and the fence pairing are the caller's.
void classifyInstruction(const uint8_t* bytes, size_t size, GuestInstruction_s& instruction);

// The role the fields give: set again when they change.
Role roleOf(const GuestInstruction_s& instruction);

// mfence, lfence or sfence.
bool isFence(const uint8_t* bytes, size_t size);

// A jmp or jcc with a relative target, and that target.
bool relativeBranch(const uint8_t* bytes, size_t size, uint64_t address, uint64_t& target);
