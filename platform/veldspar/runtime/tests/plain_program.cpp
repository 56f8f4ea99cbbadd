// A program not built for veldspar. "await-signal [handle]" says its pid and
// waits for a signal as the fake program's scenario does.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc < 2 || std::strcmp(argv[1], "await-signal") != 0) return 0;
    if (argc > 2 && std::strcmp(argv[2], "handle") == 0) signal(SIGTERM, [](int) { _exit(3); });
    std::printf("program pid %ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    sleep(10);
    return 0;
}
