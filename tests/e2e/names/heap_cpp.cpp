// Races on blocks of operator new and new[], named by their type, element
// and member.
// expect-variable: Stats (heap from main at @FILE@:23)->misses
// expect-variable: Stats (heap from main at @FILE@:24)[2].hits
#include <pthread.h>
#include "../programs/deadline.h"
struct Stats {
    long hits;
    long misses;
};
static Stats* single;
static Stats* many;
static void* count(void*) {
    while (before_deadline()) {
        single->misses++; // race-line: read write
        many[2].hits++;   // race-line: read write
    }
    return nullptr;
}
int main() {
    pthread_t threads[2];
    start_burst(300);
    single = new Stats();
    many = new Stats[4]();
    for (auto& thread : threads) pthread_create(&thread, nullptr, count, nullptr);
    for (auto& thread : threads) pthread_join(thread, nullptr);
    delete single;
    delete[] many;
    return 0;
}
