#include "waiting_calls.h"

namespace {

const int64_t kFutex = 202;
const uint64_t kFutexCommand = 0x7f;  // without FUTEX_PRIVATE_FLAG and FUTEX_CLOCK_REALTIME

bool futexWaits(uint64_t operation) {
    switch (operation & kFutexCommand) {
        case 0:   // FUTEX_WAIT
        case 6:   // FUTEX_LOCK_PI
        case 9:   // FUTEX_WAIT_BITSET
        case 11:  // FUTEX_WAIT_REQUEUE_PI
        case 13:  // FUTEX_LOCK_PI2
            return true;
        default:
            return false;
    }
}

}  // namespace

bool waitsInCall(int64_t number, uint64_t futexOperation) {
    switch (number) {
        case kFutex:
            return futexWaits(futexOperation);
        case 7:    // poll
        case 23:   // select
        case 35:   // nanosleep
        case 61:   // wait4
        case 230:  // clock_nanosleep
        case 232:  // epoll_wait
        case 247:  // waitid
        case 270:  // pselect6
        case 271:  // ppoll
        case 281:  // epoll_pwait
            return true;
        default:
            return false;
    }
}
