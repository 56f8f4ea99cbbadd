#include <semaphore.h>

// Posts done only when task throws; the exception stops here.
void run_guarded(void (*task)(), sem_t *done)
{
    try {
        task();
    } catch (...) {
        sem_post(done);
    }
}
