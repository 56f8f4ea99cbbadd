// Runs one command and writes its wall time, its peak resident memory (that
// of the largest process it waited for) and how it ended, as one line
// "SECONDS MAX_RSS_KB STATUS" into a file; STATUS is the exit status,
// "signal-N" or "timeout". The command's own output passes through.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t g_child = 0;

void killCommand(int) { kill(-g_child, SIGKILL); }

double secondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    long timeout = argc > 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 4 || *end != '\0' || timeout <= 0) {
        std::fprintf(stderr, "usage: bench_measure TIMEOUT_SECONDS RESULT_FILE COMMAND [ARGS...]\n");
        return 2;
    }
    FILE* result = std::fopen(argv[2], "w");
    if (result == nullptr) {
        std::fprintf(stderr, "bench_measure: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    g_child = fork();
    if (g_child < 0) {
        std::fprintf(stderr, "bench_measure: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (g_child == 0) {
        // Its own process group, so a timeout ends everything it started.
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }
    setpgid(g_child, g_child);
    std::signal(SIGALRM, killCommand);
    alarm(static_cast<unsigned>(timeout));

    int status = 0;
    rusage usage{};
    while (wait4(g_child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    double seconds = secondsSince(start);
    bool timedOut = alarm(0) == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

    std::string ending = timedOut              ? "timeout"
                         : WIFSIGNALED(status) ? "signal-" + std::to_string(WTERMSIG(status))
                                               : std::to_string(WEXITSTATUS(status));
    std::fprintf(result, "%.6f %ld %s\n", seconds, usage.ru_maxrss, ending.c_str());
    return std::fclose(result) == 0 ? 0 : 2;
}
