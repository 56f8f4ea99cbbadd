/*
 * Installs a SIGSEGV handler that makes one watched page writable and posts a semaphore, so a
 * write that faulted there succeeds when it is retried after the handler returns.
 */
#include <semaphore.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>

static long *watched;
static sem_t *on_write;

static void make_writable(int signal, siginfo_t *info, void *context)
{
    (void)signal;
    (void)info;
    (void)context;
    mprotect(watched, 4096, PROT_READ | PROT_WRITE);
    sem_post(on_write);
}

void watch_page(long *page, sem_t *written)
{
    /* Both pointers must be set before sigaction, because the handler reads them. */
    watched = page;
    on_write = written;
    struct sigaction action = {0};
    action.sa_sigaction = make_writable;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, NULL);
}
