/*
 * Returns the raw bytes an action writes through the process-wide standard output handle, which is
 * put back before returning or rethrowing, so captures on different threads must not overlap.
 */
#include "stdout_capture.h"

#include <cstdio>
#include <stdexcept>
#include <windows.h>

// The kit writes to whatever GetStdHandle(STD_OUTPUT_HANDLE) returns at the
// moment, so swapping that handle for a temporary file captures its output.
std::string captureStdout(const std::function<void()>& action) {
    fflush(stdout);
    char directory[MAX_PATH];
    char path[MAX_PATH];
    if (GetTempPathA(MAX_PATH, directory) == 0 || GetTempFileNameA(directory, "out", 0, path) == 0)
        throw std::runtime_error("cannot name a file for standard output");
    // GetTempFileNameA has already created the file, so CREATE_NEW would fail here; closing this
    // handle deletes it.
    HANDLE capture =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    if (capture == INVALID_HANDLE_VALUE || !SetStdHandle(STD_OUTPUT_HANDLE, capture))
        throw std::runtime_error("cannot redirect standard output");
    try {
        action();
    } catch (...) {
        SetStdHandle(STD_OUTPUT_HANDLE, saved);
        CloseHandle(capture);
        throw;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    // Writing left the shared file position at the end, so reading without this rewind would yield
    // nothing. A 70000-byte capture then arrives as 65536, 4464 and finally 0 bytes, which ends
    // the loop.
    SetFilePointer(capture, 0, nullptr, FILE_BEGIN);
    while (ReadFile(capture, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(capture);
    return text;
}
