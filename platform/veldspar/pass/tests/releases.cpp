// Where release checks must be and must not be in what C++ adds: virtual
// functions, invokes, landing pads and unwinding (see check_sites.sh).
#include <cstdio>
#include <stdexcept>

#define KEEP __attribute__((noinline))
#define QUIET __attribute__((disable_sanitizer_instrumentation))

long plain;

QUIET KEEP static void throws_quietly(int n) { if (n) throw std::runtime_error("quiet"); }
KEEP static void throws(int n) { if (n) throw 1; } // release
KEEP static void touches(int n) { plain += n; } // norelease

namespace {
struct Shape {
    virtual long area() const = 0;
    virtual ~Shape() = default;
};
struct Square : Shape {
    long side = 3;
    KEEP long area() const override { return side * side; } // release
};
struct Guard {
    ~Guard() { plain += 100; }
};
}  // namespace

// The optimiser may not see through it, so area() stays a virtual call.
Shape* volatile someShape;

KEEP static long measures() { return someShape->area(); } // release
KEEP static long invokes_uninstrumented(int n) { try { throws_quietly(n); } catch (const std::exception&) { return 1; } return 0; } // release
KEEP static long invokes_instrumented(int n) { try { touches(n); } catch (...) { return 1; } return 0; } // norelease

// Left by an exception: its cleanup runs the guard's destructor and resumes
// unwinding into a caller that may be anywhere.
KEEP void unwinds(int n)
{
    Guard guard;
    throws(n);
} // release

// Called only directly, but the unwinding it resumes may pass callers with no
// landing pad on its way to a catch we did not build.
KEEP static void unwinds_from_static(int n)
{
    Guard guard;
    throws(n);
} // release

KEEP static long catches(int n)
{
    try {
        if (n > 1)
            unwinds_from_static(n);
        else
            unwinds(n);
    } catch (int) { // release
        return 1;
    }
    return 0;
}

// An inline function, which the linker may take from any object that has it:
// the call goes to our own copy, which only instrumented code calls.
inline KEEP long shared_inline(long n) { return plain += n; } // norelease
KEEP static long calls_inline(long n) { return shared_inline(n); } // norelease

int main()
{
    Square square;
    someShape = &square;
    long total = measures();
    total += invokes_uninstrumented(0) + invokes_uninstrumented(1);
    total += invokes_instrumented(1);
    total += catches(1);
    total += catches(2);
    total += calls_inline(2);
    std::printf("%ld %ld\n", total, plain);
    return 0;
}
