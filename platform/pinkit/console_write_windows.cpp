#include "console_write.h"

#include <io.h>
#include <unistd.h>
#include <windows.h>

namespace {

// The standard descriptors are the process's standard handles, looked up at
// each write so that a handle replaced with SetStdHandle is followed.
HANDLE handleOf(int fd) {
    switch (fd) {
        case STDOUT_FILENO:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case STDERR_FILENO:
            return GetStdHandle(STD_ERROR_HANDLE);
        default:
            return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    }
}

}  // namespace

// One WriteFile per text: a console, a pipe or a file in blocking mode takes
// it whole, so a message is not split among other writers' output.
bool writeWhole(int fd, const char* data, size_t size) {
    HANDLE handle = handleOf(fd);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    while (size > 0) {
        DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}
