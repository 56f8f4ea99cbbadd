/*
 * Runs a program in a forked child whose output and error streams go to two files in a fresh
 * temporary directory, then waits for it, reads both files back and removes them. Since the output
 * goes to files and not to pipes, the parent can wait first and read afterwards without the child
 * blocking on a full pipe.
 */
#include "run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

CommandResult_s runCommand(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
    char directory[] = "/tmp/veldspar-test-XXXXXX";
    if (mkdtemp(directory) == nullptr) return {-1, "", "mkdtemp failed"};
    std::string outPath = std::string(directory) + "/out";
    std::string errPath = std::string(directory) + "/err";
    pid_t child = fork();
    if (child == 0) {
        for (const std::string& entry : environment) {
            std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        // Redirected before execv, which keeps the streams' descriptors open, so the new program
        // writes to the files. Status 99 tells a failed redirection and 98 a failed execv.
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(99);
        std::vector<char*> arguments;
        for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(98);
    }
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    CommandResult_s result;
    // A program that SIGTERM, signal 15, ends reads as 128 + 15 = 143.
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    rmdir(directory);
    return result;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}
