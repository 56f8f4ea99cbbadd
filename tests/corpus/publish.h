// An inline function of a header: every object that calls it carries a
// copy, and the linker keeps one of them. Too large to inline, as most are.
#ifndef CORPUS_PUBLISH_H
#define CORPUS_PUBLISH_H

#include <semaphore.h>

__attribute__((noinline)) inline void publish(sem_t *ready)
{
    sem_post(ready);
}

#endif
