#include "message.h"

#include <cerrno>
#include <pthread.h>
#include <unistd.h>

#include "console_descriptor.h"
#include "console_write.h"
#include "pin_mutex.h"

namespace {

// Zero storage is a free mutex, so emissions from static constructors of
// other modules are safe before this file's objects exist.
PIN_MUTEX g_messageLock;

}  // namespace

namespace LEVEL_BASE {

MESSAGE_TYPE::MESSAGE_TYPE(const char* name, const char* prefix, bool enabled)
    : name_(name), prefix_(prefix), enabled_(enabled) {}

void MESSAGE_TYPE::Message(const std::string& text, bool printPrefix, int32_t) const {
    if (!enabled_) return;
    // write is a cancellation point: a thread cancelled there would leave the
    // lock held and every other emitter waiting for good.
    int cancelState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    PIN_MutexLock(&g_messageLock);
    std::string whole = printPrefix ? prefix_ + text : text;
    int descriptor = consoleDescriptor();
    if (!writeWhole(descriptor, whole.data(), whole.size()) && consoleWriteFailed(descriptor, errno))
        writeWhole(consoleDescriptor(), whole.data(), whole.size());
    PIN_MutexUnlock(&g_messageLock);
    pthread_setcancelstate(cancelState, nullptr);
}

}  // namespace LEVEL_BASE

LEVEL_BASE::MESSAGE_TYPE MessageTypeConsoleNoPrefix("console_noprefix", "", true);
