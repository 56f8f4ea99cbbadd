// Four threads allocate small blocks, fill and read them, and free them; one
// batch in eight goes to the next thread, which frees it.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "workload_args.h"

namespace {

constexpr int kThreads = 4;
constexpr int kBatch = 64;

struct Node {
    long key;
    long value;
    Node* next;
};

// The previous thread in the ring appends to blocks and the owner empties it, both under lock.
struct Handoff {
    std::mutex lock;
    std::vector<Node*> blocks;
};

Handoff g_handoffs[kThreads];
// Each thread stores its own element once, at its end; main reads them after the joins.
unsigned long g_sums[kThreads];

// Takes the whole list by swapping under the lock and deletes afterwards, so the neighbour does
// not wait for the deletes.
void freeHandedOff(Handoff& mine) {
    std::vector<Node*> taken;
    {
        std::lock_guard<std::mutex> hold(mine.lock);
        taken.swap(mine.blocks);
    }
    for (Node* node : taken) delete node;
}

void churn(int self, long batches) {
    unsigned long sum = 0;
    Node* batch[kBatch];
    for (long round = 0; round < batches; ++round) {
        for (int i = 0; i < kBatch; ++i) {
            // Even slots come from new and odd ones from malloc; the parity test in the freeing
            // loop must match this.
            batch[i] = i % 2 == 0 ? new Node{round, i, nullptr} : static_cast<Node*>(std::malloc(sizeof(Node)));
            batch[i]->key = round;
            batch[i]->value = i;
            batch[i]->next = i > 0 ? batch[i - 1] : nullptr;
        }
        // Follows the links from the last block back to the first, adding 64 * round + 2016, so
        // 2144 in round 2. It has to finish before any block is freed.
        for (Node* node = batch[kBatch - 1]; node != nullptr; node = node->next) sum += node->key + node->value;
        bool handOff = round % 8 == 0;
        for (int i = 0; i < kBatch; ++i) {
            if (i % 2 != 0) {
                std::free(batch[i]);
            } else if (handOff) {
                // Only blocks from new get here, 32 per batch, because freeHandedOff() releases
                // them with delete.
                Handoff& next = g_handoffs[(self + 1) % kThreads];
                std::lock_guard<std::mutex> hold(next.lock);
                next.blocks.push_back(batch[i]);
            } else {
                delete batch[i];
            }
        }
        // Batches are handed on in rounds 0, 8, 16 and collected in rounds 4, 12, 20.
        if (round % 8 == 4) freeHandedOff(g_handoffs[self]);
    }
    g_sums[self] = sum;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "small_blocks BATCHES_PER_THREAD";
    requireArguments(argc, 1, usage);
    long batches = positiveArgument(argv[1], "BATCHES_PER_THREAD", usage);

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) workers.emplace_back(churn, t, batches);
    for (std::thread& worker : workers) worker.join();
    unsigned long total = 0;
    for (int t = 0; t < kThreads; ++t) {
        // Frees what arrived after a thread's last collection; with all threads joined, nothing
        // more can be added.
        freeHandedOff(g_handoffs[t]);
        total += g_sums[t];
    }
    std::printf("checksum %lu\n", total);
    return 0;
}
