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
    // No copy of the text: the program's allocator may serve the tool too.
    bool prefixed = printPrefix && !prefix_.empty();
    int descriptor = consoleDescriptor();
    bool written = (!prefixed || writeWhole(descriptor, prefix_.data(), prefix_.size())) &&
                   writeWhole(descriptor, text.data(), text.size());
    if (!written && consoleWriteFailed(descriptor, errno)) {
        descriptor = consoleDescriptor();
        if (prefixed) writeWhole(descriptor, prefix_.data(), prefix_.size());
        writeWhole(descriptor, text.data(), text.size());
    }
    PIN_MutexUnlock(&g_messageLock);
    pthread_setcancelstate(cancelState, nullptr);
}

}  // namespace LEVEL_BASE

LEVEL_BASE::MESSAGE_TYPE MessageTypeConsoleNoPrefix("console_noprefix", "", true);
