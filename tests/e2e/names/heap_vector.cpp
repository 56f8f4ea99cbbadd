// A block that std::vector allocates in inline library code names the place
// in the program it was inlined into, or at -O0 the program's call that led
// there, and the vector's element type.
// expect-levels: 0 2
// expect-variable: long (heap from main at @FILE@:14)[3]
#include <pthread.h>
#include <vector>
#include "../programs/deadline.h"
static void* count(void* shared) {
    while (before_deadline()) (*static_cast<std::vector<long>*>(shared))[3]++; // race-line: read write
    return nullptr;
}
int main() {
    std::vector<long> counts(8);
    pthread_t threads[2];
    start_burst(300);
    for (auto& thread : threads) pthread_create(&thread, nullptr, count, &counts);
    for (auto& thread : threads) pthread_join(thread, nullptr);
    return 0;
}
