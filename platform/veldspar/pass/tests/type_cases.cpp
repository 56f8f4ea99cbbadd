// One global per C++ type case of type_text_test.cpp, named after the case.
#include <atomic>
#include <cstddef>

namespace ns {
struct counters {
    long a;
    long b;
};
struct Counter {
    enum Kind { small, large };
    static int hits;
    void reset(int);
    int bump();
};
counters stats;
int Counter::hits;
Counter::Kind kind;
namespace {
long hidden;
}
int next()
{
    static int calls;
    return ++calls + static_cast<int>(hidden);
}
}  // namespace ns

namespace lib {
inline namespace v1 {
struct Thing {
    int id;
};
}  // namespace v1
}  // namespace lib

template <class T>
struct Box {
    T value;
};

int ns::Counter::bump()
{
    static int times;
    return ++times;
}

int plain_int;
std::atomic<int> flag;
std::size_t count;
Box<long> box;
lib::Thing thing;
const ns::counters* stats_ptr;
int& int_ref = plain_int;
int&& int_rref = 3;
long ns::counters::*member = &ns::counters::b;
void (ns::Counter::*method)(int) = &ns::Counter::reset;
decltype(nullptr) null_value;
