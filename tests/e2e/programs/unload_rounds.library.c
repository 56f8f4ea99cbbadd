// The library unload_rounds loads again and again: its constructor writes
// 2,000 globals, each through a site of its own.
#define TEN(x) x x x x x x x x x x
#define THOUSAND(x) TEN(TEN(TEN(x)))

volatile long values[2000];

__attribute__((constructor)) static void write_all(void) {
    THOUSAND(values[__COUNTER__] = 1;)
    THOUSAND(values[__COUNTER__] = 1;)
}
