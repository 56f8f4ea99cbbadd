/*
 * Installs a handler for a chosen signal that posts the caller's semaphore and then sets a flag
 * for poster_ran to report.
 */
#include <semaphore.h>
#include <signal.h>
#include <stddef.h>

static sem_t *to_post;
static volatile sig_atomic_t ran;

static void post(int signal)
{
    (void)signal;
    sem_post(to_post);
    ran = 1;
}

int install_poster(int signal, sem_t *semaphore)
{
    /* Stored before sigaction, since the handler can run as soon as it is installed. */
    to_post = semaphore;
    struct sigaction action = {0};
    action.sa_handler = post;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, NULL);
}

int poster_ran(void)
{
    return ran;
}
