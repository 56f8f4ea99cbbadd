/* Accesses of every kind the pass distinguishes; the markers say what each
 * marked line must report (see check_sites.sh). Functions are external and
 * noinline so that the accesses survive -O2 on their own lines. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KEEP __attribute__((noinline))

struct counters {
    long a;
    long b;
} stats;
long hist[64];
int grid[4][8];
typedef unsigned long tally_t;
typedef long pair_t __attribute__((vector_size(16)));
pair_t pair;
tally_t tallies;
const char* greeting;
volatile int ready;
const int limits[3] = {10, 20, 30};
__thread int per_thread;
_Atomic long hits;
long* published;
/* Used only here, so -O2 splits it into one global per field. */
static struct counters split;

/* Only ever false or true, so -O2 shrinks it to a one-bit global whose debug
 * information computes the value instead of locating it. */
static _Bool stopping;
KEEP void request_stop(void) { stopping = 1; } // site: W|stopping|_Bool|0|1
KEEP int stop_requested(void) { return stopping; } // site: R|stopping|_Bool|0|1
/* Split into one global per field by -O2, each then shrunk to a bit. */
static struct switches {
    _Bool verbose;
    _Bool halt;
} switches;
KEEP void request_halt(void) { switches.halt = 1; } // site: W|switches|struct switches|1|1
KEEP int halt_requested(void) { return switches.halt; } // site: R|switches|struct switches|1|1

KEEP void set_b(long value) { stats.b = value; } // site: W|stats|struct counters|8|8
KEEP void set_split_b(long value) { split.b = value; } // site: W|split|struct counters|8|8
KEEP long get_split_b(void) { return split.b; } // site: R|split|struct counters|8|8
KEEP long get_hist(int i) { return hist[i]; } // site: R|hist|long[64]|40|8
KEEP void set_grid(int r, int c, int value) { grid[r][c] = value; } // site: W|grid|int[4][8]|40|4
KEEP void add_tally(tally_t n) { tallies += n; } // site: R|tallies|tally_t|0|8; W|tallies|tally_t|0|8
KEEP void greet(const char* text) { greeting = text; } // site: W|greeting|const char *|0|8
KEEP void signal_ready(void) { ready = 1; } // site: W|ready|volatile int|0|4
KEEP int get_limit(int i) { return limits[i]; } // private: R|limits|const int[3]|4|4
KEEP void set_per_thread(int value) { per_thread = value; } // private: W|per_thread|int|0|4
KEEP void count_hit(void) { hits++; } // site: AW|hits|_Atomic(long)|0|8
KEEP long get_hits(void) { return hits; } // site: AR|hits|_Atomic(long)|0|8
KEEP void reset_hits(void) { hits = 2; } // site: AW|hits|_Atomic(long)|0|8
KEEP void set_pair(long value) { pair = (pair_t){value, value + 1}; } // site: W|pair|pair_t|0|16
__attribute__((disable_sanitizer_instrumentation)) KEEP void set_a_quietly(long value) { stats.a = value; } // nosite
KEEP void __veldspar_own(long value) { stats.a = value; } // nosite
KEEP void store_to(long* cell, long value) { *cell = value; } // site: W|||-|8; W|stats|struct counters|@8|8; W|hist|long[64]|@504|8
/* Constant and thread-local globals are not registered. */
KEEP int load_from(const int* cell) { return *cell; } // site: R|||-|4; R|grid|int[4][8]|@40|4; R|own_cell::cell|int|@0|4
KEEP int* own_cell(void)
{
    static int cell = 6;
    return &cell;
}

KEEP int next_ticket(void)
{
    static int ticket;
    return ++ticket; // site: R|next_ticket::ticket|int|0|4; W|next_ticket::ticket|int|0|4
}

KEEP void copy_hist(void) { memcpy(&stats, hist, sizeof stats); } // site: R|hist|long[64]|0|16; W|stats|struct counters|0|16
KEEP void clear_hist(void) { memset(hist, 0, sizeof hist); } // site: W|hist|long[64]|0|512
KEEP void copy_n(char* to, const char* from, size_t n) { memcpy(to, from, n); } // site: R|||-|0; W|||-|0
KEEP void move_n(char* to, const char* from, size_t n) { memmove(to, from, n); } // site: W|||-|0
/* Transfers of no bytes touch no memory, whether known at compile time or not. */
size_t no_bytes;
KEEP void copy_none(void) { memcpy(&stats, hist, no_bytes); } // site: R|no_bytes|size_t|0|8
KEEP void move_none(void) { memmove(&stats, hist, no_bytes); } // site: R|no_bytes|size_t|0|8
KEEP void clear_none(void) { memset(hist, 0, no_bytes); } // site: R|no_bytes|size_t|0|8
KEEP void clear_nothing(void) { memset(hist, 0, 0); } // nosite

KEEP long published_sum(void) { return published[0] + published[2]; }

/* Optimised, the loop's load and store of running_total move out of the
 * loop, off their line. */
int rounds = 10;
long running_total;
KEEP void add_rounds(void)
{
    for (int i = 0; i < rounds; i++) // site: R|rounds|int|0|4
        running_total += i; // site: R|running_total|long|0|8; W|running_total|long|0|8
}

/* The same from a function inlined into the loop: the moved load loses
 * its scope as well as its line. */
double scale = 0.5;
double scaled_total;
static inline __attribute__((always_inline)) double times_scale(int i)
{
    return i * scale; // site: R|scale|double|0|8
}
KEEP void add_scaled(void)
{
    double total = 0;
    for (int i = 0; i < rounds; i++) // site: R|rounds|int|0|4
        total += times_scale(i);
    scaled_total = total; // site: W|scaled_total|double|0|8
}

/* These run before libc is initialised: the resolver while the program is
 * relocated, the .preinit_array entry before any constructor. */
int use_doubled;
static int doubled(int x) { return 2 * x; }
static int tripled(int x) { return 3 * x; }
KEEP static int doubling_chosen(void) { return use_doubled; } // nosite
static int (*resolve_scaled(void))(int) { return doubling_chosen() ? doubled : tripled; }
int scaled(int x) __attribute__((ifunc("resolve_scaled")));
int early_calls;
static void count_early_call(void) { early_calls++; } // nosite
__attribute__((used, section(".preinit_array"))) static void (*preinit_entry)(void) = count_early_call;

KEEP long escaping_local(long value)
{
    long scratch[4] = {0}; // local: scratch|escaping_local|long|32
    published = scratch;
    scratch[2] = value; // site: W|scratch|long[4]|16|8
    return published_sum();
}

// At -O0 the spill of `value` into its escaping slot has no line of its own.
KEEP long escaping_parameter(long value)
{
    published = &value;
    return published[0];
}

KEEP int private_local(int i, int j)
{
    int table[8]; // nolocal: table
    table[i] = i; // private: W|table|int[8]|12|4
    return table[j];
}

int main(void)
{
    for (int i = 0; i < 64; ++i)
        hist[i] = i * i;
    set_b(7);
    set_split_b(8);
    request_stop();
    printf("%d\n", stop_requested());
    request_halt();
    printf("%d\n", halt_requested());
    set_pair(2);
    set_a_quietly(1);
    __veldspar_own(1);
    set_grid(1, 2, 9);
    add_tally(3);
    greet("hello");
    signal_ready();
    set_per_thread(4);
    reset_hits();
    count_hit();
    long* cell = malloc(sizeof *cell);
    store_to(cell, 11);
    store_to(&stats.b, 12);
    store_to(&hist[63], 13);
    printf("%ld %d %lu %s %d %d %ld %ld %ld\n", get_hist(5), grid[1][2], tallies, greeting, ready,
           get_limit(1), *cell, get_hits(), (long)hits);
    int* number = malloc(sizeof *number);
    *number = 14;
    printf("%d %d %d %d %d\n", load_from(number), load_from(&grid[1][2]), load_from(own_cell()),
           load_from(&limits[2]), load_from(&per_thread));
    free(number);
    printf("%d %d %ld\n", next_ticket(), next_ticket(), get_split_b());
    copy_hist();
    printf("%ld %ld %ld\n", stats.a, stats.b, pair[1]);
    clear_hist();
    char text[8];
    copy_n(text, "copied", 7);
    move_n(text, text, 7);
    copy_none();
    move_none();
    clear_none();
    clear_nothing();
    escaping_parameter(5);
    add_rounds();
    add_scaled();
    printf("%ld %d %d\n", running_total, scaled(2), early_calls);
    printf("%s %ld %ld %d\n", text, hist[5], escaping_local(5), private_local(3, 3));
    free(cell);
    return 0;
}
