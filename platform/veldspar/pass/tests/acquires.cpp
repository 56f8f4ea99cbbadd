/* Where the pass records the release epoch in C++, as acquires.c says. */
int shared;

extern "C" void may_throw();

/* acquires: entry may_throw landingpad __cxa_begin_catch __cxa_end_catch */
extern "C" void catches()
{
    try {
        may_throw();
        shared++;
    } catch (...) {
        shared += 2;
    }
}
