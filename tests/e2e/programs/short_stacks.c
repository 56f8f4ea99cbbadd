// Races whose first report begins on a short stack: threads with 64 KiB
// stacks, a coroutine on a 64 KiB stack of its own, a handler on a 4 KiB
// alternate signal stack, returning or jumping out. Each runs in a process of its own (this program
// again, with the case's name), so that each report is its process's first;
// each must end normally.
#define _GNU_SOURCE
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "support.h"

#define SHORT_STACK (64 * 1024)
#define ALTERNATE_STACK 4096

long counter;
static double deadline;

static void* count_until_deadline(void* unused) {
    while (seconds_now() < deadline) counter++;  // race-line: read write
    return unused;
}

static void start_counting(pthread_t* thread, size_t stack) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stack != 0) pthread_attr_setstacksize(&attributes, stack);
    pthread_create(thread, &attributes, count_until_deadline, NULL);
    pthread_attr_destroy(&attributes);
}

static void threads_with_short_stacks(void) {
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) start_counting(&threads[i], SHORT_STACK);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
}

static ucontext_t caller, coroutine_context;

static void coroutine(void) { count_until_deadline(NULL); }

static void coroutine_with_short_stack(void) {
    make_coroutine(&coroutine_context, &caller, coroutine, SHORT_STACK);
    pthread_t thread;
    start_counting(&thread, 0);
    swapcontext(&caller, &coroutine_context);
    pthread_join(thread, NULL);
}

static sigjmp_buf back_to_loop;
static volatile sig_atomic_t jump_out;

static void on_alarm(int signal) {
    (void)signal;
    counter++;  // race-line: read write
    if (jump_out) siglongjmp(back_to_loop, 1);
}

// The handler interrupts the main program's own loop, so its accesses are
// delivered like the loop's; with jump_out it leaves by siglongjmp, which
// ends its flights there.
static void handler_on_alternate_stack(void) {
    stack_t alternate = {.ss_sp = malloc(ALTERNATE_STACK), .ss_size = ALTERNATE_STACK};
    sigaltstack(&alternate, NULL);
    struct sigaction action = {.sa_handler = on_alarm, .sa_flags = SA_ONSTACK | SA_RESTART};
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, NULL);
    // Process-directed, the alarm goes to main alone: only it has the stack.
    sigset_t alarm_only, before;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, &before);
    pthread_t thread;
    start_counting(&thread, 0);
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    struct itimerval every_ms = {{0, 1000}, {0, 1000}};
    // Jumping out, one alarm at a time: siglongjmp unblocks the signal before
    // it leaves the alternate stack, where another alarm would find no room.
    struct itimerval once_in_a_ms = {{0, 0}, {0, 1000}};
    volatile long spins = 0;
    if (sigsetjmp(back_to_loop, 1) == 0 || jump_out)
        setitimer(ITIMER_REAL, jump_out ? &once_in_a_ms : &every_ms, NULL);
    while (seconds_now() < deadline) spins++;
    // A late alarm must not jump back into a frame that has returned.
    jump_out = 0;
    struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &off, NULL);
    pthread_join(thread, NULL);
}

static void jump_out_of_alternate_stack(void) {
    // Once here first: a lazy binding of siglongjmp inside the handler would
    // save the vector registers on its 4 KiB stack, natively too.
    static sigjmp_buf warm_up;
    if (sigsetjmp(warm_up, 1) == 0) siglongjmp(warm_up, 1);
    jump_out = 1;
    handler_on_alternate_stack();
}

static const struct {
    const char* name;
    void (*run)(void);
} cases[] = {
    {"threads", threads_with_short_stacks},
    {"coroutine", coroutine_with_short_stack},
    {"alternate", handler_on_alternate_stack},
    {"alternate-jump", jump_out_of_alternate_stack},
};

int main(int argc, char** argv) {
    deadline = seconds_now() + 0.3;
    int failed = 0;
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (argc == 2 && strcmp(argv[1], cases[i].name) == 0) {
            cases[i].run();
            return 0;
        }
        if (argc != 1) continue;
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], cases[i].name, (char*)NULL);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            printf("%s: ended with status %d\n", cases[i].name, status);
            failed = 1;
        }
    }
    return argc == 1 ? failed : 2;
}
