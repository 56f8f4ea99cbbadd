// The library fork_while_building loads again and again: 2,000 sites, whose
// records each load builds anew outside the loader.
#define TEN(x) x x x x x x x x x x
#define THOUSAND(x) TEN(TEN(TEN(x)))

volatile long values[2000];

void touch_all(void) {
    THOUSAND(values[__COUNTER__] = 1;)
    THOUSAND(values[__COUNTER__] = 1;)
}
