/* The inline checks of loops against the thread states of gate_runtime.c:
 * which accesses reach the runtime for each countdown, site bit and flight
 * slot, and that an after-call follows exactly the delivered ones. */
#include "gate_runtime.h"

#include <stdio.h>

enum { kCount = 1000, kLarge = 1000000000 };

long g_values[kCount];
unsigned char g_bytes[kCount];

/* One copy of each loop, whoever calls it, and one access per element, so
 * that each run meets the same sites and the counts are of elements. */
#define ONE_COPY __attribute__((noinline))
#define SCALAR _Pragma("clang loop vectorize(disable) interleave(disable) unroll(disable)")

static ONE_COPY long read_all(void)
{
    long sum = 0;
    SCALAR
    for (int i = 0; i < kCount; ++i)
        sum += g_values[i];
    return sum;
}

static ONE_COPY void write_all(void)
{
    SCALAR
    for (int i = 0; i < kCount; ++i)
        g_values[i] = i * 3;
}

static ONE_COPY void add_to_all(void)
{
    SCALAR
    for (int i = 0; i < kCount; ++i)
        g_values[i] += 1;
}

/* Its accesses are aligned to less than a granule: their slot is that of
 * the granule they lie in. */
static ONE_COPY void write_bytes(void)
{
    SCALAR
    for (int i = 0; i < kCount; ++i)
        g_bytes[i] = (unsigned char)i;
}

/* More checks in loops than are inlined in one function: the small loop
 * still gets its inline checks and all three versions, the large one its
 * plain version. Its places are constant: at -O0 a counter with so many
 * uses would count as escaping. */
#define TEN_WRITES                                                                      \
    g_volatile[0] = 0, g_volatile[1] = 1, g_volatile[2] = 2, g_volatile[3] = 3,         \
    g_volatile[4] = 4, g_volatile[5] = 5, g_volatile[6] = 6, g_volatile[7] = 7,         \
    g_volatile[8] = 8, g_volatile[9] = 9
enum { kLargeLoopWrites = 40 };
#define g_volatile ((volatile long*)g_values)

static ONE_COPY void in_large_function(int large)
{
    if (!large) {
        SCALAR
        for (int i = 0; i < kCount; ++i)
            g_values[i] += 1;
        return;
    }
    for (int i = 0; i < kCount; ++i) {
        TEN_WRITES;
        TEN_WRITES;
        TEN_WRITES;
        TEN_WRITES;
    }
}

enum loop { kRead, kWrite, kAdd, kWriteBytes, kSmallOfLarge, kLargeLoop, kLastLoop = kLargeLoop };
static const char* const loop_names[] = {"read", "write", "read-modify-write", "byte write",
                                         "small loop of a large function", "large loop"};

static void run(enum loop loop)
{
    if (loop == kRead)
        printf("%ld\n", read_all());
    else if (loop == kWrite)
        write_all();
    else if (loop == kAdd)
        add_to_all();
    else if (loop == kWriteBytes)
        write_bytes();
    else
        in_large_function(loop == kLargeLoop);
}

struct gate_case {
    const char* name;
    struct gate_state state;
    uint32_t slot;          /* in every slot of g_values */
    long before[6];         /* expected before-calls of each loop, all for seen sites */
};

enum { kAll = kLargeLoopWrites * kCount };
static const struct gate_case cases[] = {
    {"sites seen, countdown running", {kLarge, kLarge, 1, 0}, 0, {0, 0, 0, 0, 0, 0}},
    {"countdown 0: every access", {0, 0, 1, 0}, 0, {kCount, kCount, 2 * kCount, kCount, 2 * kCount, kAll}},
    {"countdown 1: every access", {1, 1, 1, 1}, 0, {kCount, kCount, 2 * kCount, kCount, 2 * kCount, kAll}},
    {"countdown 10: every tenth access", {10, 10, 1, 1}, 0,
     {kCount / 10, kCount / 10, 2 * kCount / 10, kCount / 10, 2 * kCount / 10, kAll / 10}},
    {"read flights: writes only", {kLarge, kLarge, 1, 1}, 1, {0, kCount, kCount, kCount, kCount, kAll}},
    {"write flights: every access", {kLarge, kLarge, 1, 1}, 1u << 16,
     {kCount, kCount, 2 * kCount, kCount, 2 * kCount, kAll}},
    {"write flights, not delivered", {kLarge, kLarge, 1, 0}, 1u << 16,
     {kCount, kCount, 2 * kCount, kCount, 2 * kCount, kAll}},
    /* The plain clones: nothing can meet a thread running alone. */
    {"alone, countdown 0", {0, 0, 1, 1, 1}, 0, {0, 0, 0, 0, 0, 0}},
    {"alone, write flights", {kLarge, kLarge, 1, 1, 1}, 1u << 16, {0, 0, 0, 0, 0, 0}},
};

static int failures;

static void expect(const char* what, const char* loop, const char* name, long got, long want)
{
    if (got != want) {
        fprintf(stderr, "%s loop, %s: %ld %s, want %ld\n", loop, name, got, what, want);
        ++failures;
    }
}

/* A site's first access in a thread reaches the runtime, and only that one,
 * whatever the countdown; a thread whose bit is another's meets each site
 * afresh. */
static void check_first_accesses(enum loop loop, uint64_t site_bit)
{
    const char* name = site_bit == 1 ? "first accesses" : "first accesses of another thread";
    struct gate_state state = {kLarge, kLarge, site_bit, 1};
    gate_set(&state);
    run(loop);
    struct gate_counts first = gate_counts();
    if (first.before == 0 || first.before > 64) {
        fprintf(stderr, "%s loop, %s: %ld before-calls, want one per site\n", loop_names[loop], name,
                first.before);
        ++failures;
    }
    expect("before-calls for seen sites", loop_names[loop], name, first.seen_before, 0);
    expect("after-calls", loop_names[loop], name, first.after, first.before);
    gate_set(&state);
    run(loop);
    expect("before-calls once seen", loop_names[loop], name, gate_counts().before, 0);
}

int main(void)
{
    for (int loop = kRead; loop <= kLastLoop; ++loop)
        check_first_accesses(loop, 1);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        for (int loop = kRead; loop <= kLastLoop; ++loop) {
            const struct gate_case* c = &cases[i];
            gate_set_slots(g_values, sizeof g_values, c->slot);
            gate_set_slots(g_bytes, sizeof g_bytes, c->slot);
            gate_set(&c->state);
            run(loop);
            struct gate_counts counts = gate_counts();
            gate_set_slots(g_values, sizeof g_values, 0);
            gate_set_slots(g_bytes, sizeof g_bytes, 0);
            expect("before-calls", loop_names[loop], c->name, counts.before, c->before[loop]);
            expect("before-calls for unseen sites", loop_names[loop], c->name,
                   counts.before - counts.seen_before, 0);
            expect("after-calls", loop_names[loop], c->name, counts.after, c->state.deliver ? counts.before : 0);
        }
    for (int loop = kRead; loop <= kLastLoop; ++loop)
        check_first_accesses(loop, 2);
    /* Alone, even first accesses run plain; they reach the runtime once
     * another thread runs. */
    struct gate_state alone = {kLarge, kLarge, 4, 1, 1};
    for (int loop = kRead; loop <= kLastLoop; ++loop) {
        gate_set(&alone);
        run(loop);
        expect("before-calls", loop_names[loop], "first accesses alone", gate_counts().before, 0);
    }
    for (int loop = kRead; loop <= kLastLoop; ++loop)
        check_first_accesses(loop, 4);
    /* Before the runtime sets the thread up, its bit is 0: every access. */
    struct gate_state unset = {kLarge, kLarge, 0, 0};
    for (int loop = kRead; loop <= kLastLoop; ++loop) {
        gate_set(&unset);
        run(loop);
        expect("before-calls", loop_names[loop], "thread not set up", gate_counts().before,
               loop == kLargeLoop ? kAll : loop == kAdd || loop == kSmallOfLarge ? 2 * kCount : kCount);
    }
    return failures != 0;
}
