// verdict: race  lines: 16 24
// Each subsystem locks its own mutex around the shared balance, so the two
// updates never exclude each other.
#include <cstdio>
#include <mutex>
#include <thread>

static long balance = 1000;
static std::mutex deposits_mutex;
static std::mutex withdrawals_mutex;

static void deposit(int times)
{
    for (int i = 0; i < times; i++) {
        std::lock_guard<std::mutex> guard(deposits_mutex);
        balance += 3;
    }
}

static void withdraw(int times)
{
    for (int i = 0; i < times; i++) {
        std::lock_guard<std::mutex> guard(withdrawals_mutex);
        balance -= 2;
    }
}

int main()
{
    std::thread d(deposit, 4000);
    std::thread w(withdraw, 4000);
    d.join();
    w.join();
    std::printf("balance %ld\n", balance);
    return 0;
}
