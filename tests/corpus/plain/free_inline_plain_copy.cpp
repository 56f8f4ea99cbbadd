/*
 * Posts the semaphore through the inline publish from the header.
 */
#include "publish.h"

void announce_start(sem_t *started)
{
    publish(started);
}
