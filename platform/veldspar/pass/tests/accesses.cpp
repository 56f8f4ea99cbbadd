// C++ names: namespaces, classes, static members and static locals; see
// check_sites.sh for the markers.
#include <cstdio>

#define KEEP __attribute__((noinline))

namespace ns {
struct counters {
    long a;
    long b;
};
counters stats;
struct Counter {
    static int hits;
    int bump();
};
int Counter::hits;
namespace {
long hidden;
}
}  // namespace ns

template <class T>
struct Box {
    T value;
};
Box<long> box;

struct Shape {
    virtual int sides() const { return 0; }
};
struct Square : Shape {
    int sides() const override { return 4; }
};

KEEP void set_b(long value) { ns::stats.b = value; } // site: W|ns::stats|ns::counters|8|8
KEEP void add_hit() { ns::Counter::hits += 1; } // site: R|ns::Counter::hits|int|0|4; W|ns::Counter::hits|int|0|4
KEEP void set_hidden(long value) { ns::hidden = value; } // site: W|ns::(anonymous namespace)::hidden|long|0|8
KEEP void set_box(long value) { box.value = value; } // site: W|box|Box<long>|0|8
// Through `this`, as the global object or one on the heap.
struct Tally {
    long count = 0;
    long extra = 0;
    KEEP void add() { extra++; } // site: R|||-|8; W|||-|8; R|tally|Tally|@8|8; W|tally|Tally|@8|8
};
Tally tally;
// An inline function, called through the pass's own copy of it; optimised,
// the loop's load and store of the total move out of the loop, off their line.
long inline_total;
int inline_range = 100;
inline KEEP void add_range()
{
    for (int i = 0; i < inline_range; i++) // site: R|inline_range|int|0|4
        inline_total += i; // site: R|inline_total|long|0|8; W|inline_total|long|0|8
}
KEEP void put(long* cell, long value) { *cell = value; } // site: W|box|Box<long>|@0|8
// Globals are registered before any of the program's constructors runs. The
// volatile read keeps the optimiser from running this one at compile time.
volatile long first_value = 1;
struct Early {
    Early()
    {
        long value = first_value; // site: R|first_value|volatile long|0|8
        put(&box.value, value);
    }
} early;
// The vtable pointer is read like any other field; the vtable itself is constant.
KEEP int sides_of(const Shape* shape) { return shape->sides(); } // site: R|||-|8

KEEP int ns::Counter::bump()
{
    static int times;
    return ++times; // site: R|ns::Counter::bump::times|int|0|4; W|ns::Counter::bump::times|int|0|4
}

int main()
{
    set_b(7);
    add_hit();
    set_hidden(3);
    set_box(5);
    Square square;
    ns::Counter counter;
    counter.bump();
    tally.add();
    Tally* spare = new Tally;
    spare->add();
    delete spare;
    add_range();
    std::printf("%ld %d %ld %ld %d %d\n", ns::stats.b, ns::Counter::hits, ns::hidden, box.value,
                sides_of(&square), counter.bump());
    return 0;
}
