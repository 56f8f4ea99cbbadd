// verdict: race-free
// A free list of slots guarded by a pthread spin lock.
#include <pthread.h>
#include <stdio.h>

// Three threads repeatedly pop a slot from a shared stack and push it straight back, so free_count
// ends where it began, at 32. main fills the stack before the threads start and prints after
// joining them, so it needs no lock.
enum { THREADS = 3, SLOTS = 32, ROUNDS = 2000 };

static int free_slots[SLOTS];
static int free_count;
static pthread_spinlock_t slots_lock;

static int take_slot(void)
{
    int slot = -1;
    pthread_spin_lock(&slots_lock);
    // An empty stack leaves slot at -1, which churn skips.
    if (free_count > 0)
        slot = free_slots[--free_count];
    pthread_spin_unlock(&slots_lock);
    return slot;
}

static void give_slot(int slot)
{
    pthread_spin_lock(&slots_lock);
    // The index stays below SLOTS because callers give back only a slot they took, and only once.
    free_slots[free_count++] = slot;
    pthread_spin_unlock(&slots_lock);
}

static void *churn(void *arg)
{
    (void)arg;
    long taken = 0;
    for (int r = 0; r < ROUNDS; r++) {
        int slot = take_slot();
        if (slot >= 0) {
            taken++;
            give_slot(slot);
        }
    }
    return (void *)taken;
}

int main(void)
{
    pthread_spin_init(&slots_lock, PTHREAD_PROCESS_PRIVATE);
    for (int s = 0; s < SLOTS; s++)
        free_slots[free_count++] = s;
    pthread_t threads[THREADS];
    for (int t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, churn, NULL);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    pthread_spin_destroy(&slots_lock);
    printf("free %d\n", free_count);
    return 0;
}
