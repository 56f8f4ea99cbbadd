// Each way of installing a handler: the kernel runs the runtime's trampoline
// in front of it (under veldspar), with the flags glibc's installer gives, the
// program reads back its own handler, a one-shot handler is gone once it
// ran, and after siginterrupt a read that SIGALRM interrupts fails with
// EINTR rather than restarting for good. Prints what differs and exits 1.
#define _GNU_SOURCE
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

sighandler_t bsd_signal(int signal, sighandler_t handler);
sighandler_t ssignal(int signal, sighandler_t handler);

struct kernel_action {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

static volatile sig_atomic_t handled;

static void count_signal(int signal) {
    (void)signal;
    handled++;
}

static int failures;

static void expect(int holds, const char* installer, const char* what) {
    if (holds) return;
    printf("%s: %s\n", installer, what);
    failures++;
}

static void check_installed(const char* installer, int signal, int flags) {
    struct kernel_action kernel;
    syscall(SYS_rt_sigaction, signal, NULL, &kernel, sizeof kernel.mask);
    int under_runtime = dlsym(RTLD_DEFAULT, "__veldspar_before") != NULL;
    expect((kernel.handler != (void*)count_signal) == under_runtime, installer, "the kernel's handler");
    int watched = SA_RESTART | SA_RESETHAND | SA_NODEFER;
    expect((int)(kernel.flags & watched) == flags, installer, "the flags the kernel has");
    struct sigaction read_back;
    sigaction(signal, NULL, &read_back);
    expect(read_back.sa_handler == count_signal, installer, "the handler read back");
    expect((read_back.sa_flags & watched) == flags, installer, "the flags read back");
}

int main(void) {
    struct {
        const char* name;
        sighandler_t (*install)(int, sighandler_t);
        int flags;
    } installers[] = {
        {"signal", signal, SA_RESTART},
        {"bsd_signal", bsd_signal, SA_RESTART},
        {"ssignal", ssignal, SA_RESTART},
        {"sysv_signal", sysv_signal, SA_RESETHAND | SA_NODEFER},
        {"sigset", sigset, 0},
    };
    for (unsigned i = 0; i < sizeof installers / sizeof installers[0]; ++i) {
        installers[i].install(SIGUSR1, count_signal);
        check_installed(installers[i].name, SIGUSR1, installers[i].flags);
        handled = 0;
        raise(SIGUSR1);
        expect(handled == 1, installers[i].name, "the handler ran");
        installers[i].install(SIGUSR1, SIG_DFL);
    }

    sysv_signal(SIGUSR2, count_signal);
    raise(SIGUSR2);
    struct sigaction after;
    sigaction(SIGUSR2, NULL, &after);
    expect(after.sa_handler == SIG_DFL, "sysv_signal", "one shot: the handler is gone once it ran");

    siginterrupt(SIGALRM, 1);
    signal(SIGALRM, count_signal);
    check_installed("siginterrupt then signal", SIGALRM, 0);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 2;
    alarm(1);
    char byte;
    ssize_t got = read(pipe_ends[0], &byte, 1);
    expect(got < 0 && errno == EINTR, "siginterrupt", "the interrupted read fails with EINTR");
    siginterrupt(SIGALRM, 0);
    check_installed("siginterrupt off", SIGALRM, SA_RESTART);

    printf("%d failures\n", failures);
    return failures != 0;
}
