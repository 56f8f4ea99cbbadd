// fork while other threads build site records (running a library of 2,000
// sites, loaded again and again: each unload frees their records), race and are
// reported, which loads the symbolizer: every child must still build records
// of its own and finish. The child calls nothing that a fork child of a
// threaded program may not (no dlopen: the loader's state may be torn).
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* library_path;
long racy;
int running;
int stop;

static int load_and_unload(void) {
    void* library = dlopen(library_path, RTLD_NOW);
    if (library == NULL) return 0;
    void (*touch_all)(void) = (void (*)(void))dlsym(library, "touch_all");
    if (touch_all != NULL) touch_all();
    dlclose(library);
    return touch_all != NULL;
}

static void* builder(void* unused) {
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) load_and_unload();
    return unused;
}

static void* racer(void* unused) {
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) racy++;
    return unused;
}

#define TEN(x) x x x x x x x x x x
#define THOUSAND(x) TEN(TEN(TEN(x)))
volatile long child_values[100];
volatile long values[3000];

// Records that stay: each unload's scan of the records for its own is long.
static void build_lasting_records(void) {
    THOUSAND(values[__COUNTER__] = 1;)
    THOUSAND(values[__COUNTER__] = 1;)
    THOUSAND(values[__COUNTER__] = 1;)
}

// Sites no thread of the parent runs: the child builds their records.
enum { child_first = __COUNTER__ + 1 };
static void child_work(void) { TEN(TEN(child_values[__COUNTER__ - child_first] = 1;)) }

int main(int argc, char* argv[]) {
    if (argc < 2) return 2;
    library_path = argv[1];
    if (!load_and_unload()) return 2;
    build_lasting_records();
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i) pthread_create(&threads[i], NULL, i < 3 ? builder : racer, NULL);
    while (__atomic_load_n(&running, __ATOMIC_ACQUIRE) < 4) sched_yield();
    int failed = 0;
    for (int round = 0; round < 200; ++round) {
        pid_t child = fork();
        if (child == 0) {
            // A lock inherited held would hang the child: the alarm ends it.
            alarm(10);
            child_work();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    for (int i = 0; i < 4; ++i) pthread_join(threads[i], NULL);
    printf("%d children failed\n", failed);
    return failed != 0;
}
