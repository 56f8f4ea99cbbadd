// What the launcher and the runtime's start-up refuse, and how they say it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>

#include "run_command.h"

namespace {

const std::string kLauncher = VELDSPAR_LAUNCHER;
const std::string kFake = FAKE_PROGRAM;
const std::string kScratch = TEST_SCRATCH_DIRECTORY;

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before anything runs or loads it. The explicit chmod makes the mode exact whatever
// the umask is, and also when the file is left over from an earlier run.
std::string writeFile(const std::string& name, const std::string& text, mode_t mode) {
    std::string path = kScratch + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

// One command that must fail. The expected statuses fall into groups: 2 for a bad command line or
// bad options seen by the launcher, 127 for a program not found, 126 for one found but not
// runnable, and 125 for a tool, option or log file that fails at start-up.
struct RefusalCase_s {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    int status;
    std::string message;  // what the one line on stderr must contain
};

TEST(Launcher, RefusesBadRunsWithOneLineAndNothingRun) {
    std::string notExecutable = writeFile("not-executable", "#!/bin/sh\n", 0644);
    std::string notAnElf = writeFile("not-an-elf.so", std::string(256, 'x'), 0644);
    const RefusalCase_s cases[] = {
        {"no program", {kLauncher}, {}, 2, "no program given"},
        {"options only", {kLauncher, "-t", TEST_TOOL, "--"}, {}, 2, "no program given"},
        {"unknown option", {kLauncher, "--bogus", kFake}, {}, 2, "unknown option '--bogus'"},
        {"tool option without value", {kLauncher, "-t"}, {}, 2, "-t needs a tool module"},
        {"bad option value", {kLauncher, "--delay-us=9:7", kFake}, {}, 2, "--delay-us needs MIN or MIN:MAX"},
        {"options that do not combine",
         {kLauncher, "--every-access", "--seed=1", kFake},
         {},
         2,
         "does not combine with --seed"},
        {"program not found", {kLauncher, "no-such-program-for-veldspar"}, {}, 127, "command not found"},
        {"program path not found", {kLauncher, kScratch + "/none"}, {}, 127, "No such file or directory"},
        {"program not executable", {kLauncher, notExecutable}, {}, 126, "Permission denied"},
        {"program is a directory", {kLauncher, kScratch}, {}, 126, "Is a directory"},
        {"empty program name", {kLauncher, "--", ""}, {}, 2, "the program's name is empty"},
        {"option as the tool",
         {kLauncher, "-t", "--", kFake},
         {},
         2,
         "-t needs a tool module, not the option '--'"},
        {"hexadecimal value", {kLauncher, "--delay-budget=0x10", kFake}, {}, 2, "--delay-budget needs"},
        {"exponent in a value", {kLauncher, "--delay-every=1e2", kFake}, {}, 2, "--delay-every needs"},
        {"bad VELDSPAR_OPTIONS under the launcher",
         {kLauncher, kFake},
         {"VELDSPAR_OPTIONS=--delay-budget=1e2"},
         2,
         "VELDSPAR_OPTIONS: --delay-budget needs"},
        {"missing tool",
         {kLauncher, "-t", kScratch + "/no-tool.so", kFake},
         {},
         125,
         "no-tool.so: No such file or directory"},
        {"tool not loadable", {kLauncher, "-t", notAnElf, kFake}, {}, 125, "invalid ELF header"},
        {"tool without init", {kLauncher, "-t", TOOL_WITHOUT_INIT, kFake}, {}, 125, "has no init"},
        {"tool without main", {kLauncher, "-t", TOOL_WITHOUT_MAIN, kFake}, {}, 125, "has no main"},
        {"bad VELDSPAR_OPTIONS",
         {kFake},
         {"VELDSPAR_OPTIONS=-t"},
         125,
         "VELDSPAR_OPTIONS: -t needs a tool module"},
        {"bad value in VELDSPAR_OPTIONS",
         {kFake},
         {"VELDSPAR_OPTIONS=--delay-every=0"},
         125,
         "VELDSPAR_OPTIONS: --delay-every needs"},
        {"stray word in VELDSPAR_OPTIONS",
         {kFake},
         {"VELDSPAR_OPTIONS=-- stray"},
         125,
         "VELDSPAR_OPTIONS: unexpected word 'stray'"},
        {"missing tool without launcher",
         {kFake},
         {"VELDSPAR_OPTIONS=-t " + kScratch + "/no-tool.so"},
         125,
         "cannot open shared object file"},
        {"bad backend", {kLauncher, "--backend=pin", kFake}, {}, 2, "--backend needs auto, compiled or qemu"},
        {"QEMU for an instrumented program",
         {kLauncher, "--backend=qemu", kFake},
         {},
         2,
         "--backend=qemu: " + kFake + " links libveldspar.so"},
        {"QEMU missing",
         {kLauncher, PLAIN_PROGRAM},
         {"PATH=" + kScratch},
         125,
         "qemu-x86_64 not found (install qemu-user)"},
        {"log file that cannot be opened",
         {kLauncher, "--log-file=" + kScratch + "/none/log", kFake},
         {},
         125,
         "cannot open log file " + kScratch + "/none/log: No such file or directory"},
    };
    for (const RefusalCase_s& refusal : cases) {
        CommandResult_s result = runCommand(refusal.argv, refusal.environment);
        EXPECT_EQ(result.status, refusal.status) << refusal.name << ": " << result.err;
        EXPECT_EQ(result.err.rfind("veldspar: ", 0), 0u) << refusal.name << ": " << result.err;
        EXPECT_NE(result.err.find(refusal.message), std::string::npos) << refusal.name << ": " << result.err;
        EXPECT_EQ(linesOf(result.err).size(), 1u) << refusal.name << ": " << result.err;
        EXPECT_EQ(result.out.find("program main"), std::string::npos) << refusal.name;
    }
}

// Prints the options it was given in the environment, then runs its arguments.
std::string optionsScript(const std::string& name, bool interpreterLine) {
    // Without arguments the test succeeds and the script ends with status 0. With arguments, exec
    // replaces the shell by the given command, which inherits the same environment, and "$@" keeps
    // arguments with spaces whole.
    return writeFile(name,
                     std::string(interpreterLine ? "#!/bin/sh\n" : "") +
                         "echo \"options: $VELDSPAR_OPTIONS\"\n"
                         "[ $# -eq 0 ] || exec \"$@\"\n",
                     0755);
}

// One command that must succeed. Lines of standard output may come in any order and among others,
// while standard error has to match to the last character, so an empty `err` means that no warning
// is allowed.
struct RunCase_s {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::vector<std::string> outLines;  // each must be a line of standard output
    std::string err;                    // standard error, exactly
};

// The launcher's line for a program it runs under QEMU.
std::string qemuNote(const std::string& program, const std::string& interpreter) {
    return "veldspar: " + program + (interpreter.empty() ? " is" : " runs " + interpreter + ", which is") +
           " not built with veldspar-cc; running it under QEMU\n";
}

// Scripts pass the options on to the programs they start. Under QEMU their
// shell runs an instrumented program natively; the test tool, which uses the
// runtime's own entries, is for native runs only.
TEST(Launcher, RunsScriptsAndPlainProgramsWithTheMergedOptions) {
    std::string script = optionsScript("options.sh", true);
    std::string shellFile = optionsScript("options-no-interpreter", false);
    const std::string tool = "-t " + std::string(TEST_TOOL);
    const std::string native = "--backend=compiled";
    const RunCase_s cases[] = {
        {"script",
         {kLauncher, native, "-t", TEST_TOOL, script},
         {"VELDSPAR_OPTIONS"},
         {"options: " + tool + " " + native},
         ""},
        {"file without #!",
         {kLauncher, native, "-t", TEST_TOOL, shellFile},
         {"VELDSPAR_OPTIONS"},
         {"options: " + tool + " " + native},
         ""},
        {"script running an instrumented program",
         {kLauncher, native, "-t", TEST_TOOL, script, kFake},
         {"VELDSPAR_OPTIONS"},
         {"options: " + tool + " " + native, "tool main", "program main"},
         ""},
        {"the user's options kept",
         {kLauncher, "-t", TEST_TOOL, script},
         {"VELDSPAR_OPTIONS=--seed=4 --count-accesses " + native},
         {"options: " + tool + " --seed=4 --count-accesses " + native},
         ""},
        {"the command line wins",
         {kLauncher, "--seed=5", "-t", TEST_TOOL, script},
         {"VELDSPAR_OPTIONS=--seed=4 -t other.so " + native},
         {"options: " + tool + " --seed=5 " + native},
         ""},
        {"the command line's mode wins",
         {kLauncher, "--every-access", "-t", TEST_TOOL, native, script},
         {"VELDSPAR_OPTIONS=--delay-every=3"},
         {"options: " + tool + " --every-access " + native},
         ""},
        {"script under QEMU running an instrumented program",
         {kLauncher, "--seed=5", script, kFake},
         {"VELDSPAR_OPTIONS"},
         {"options: --seed=5", "program main"},
         qemuNote(script, "/bin/sh")},
        {"file without #! under QEMU",
         {kLauncher, shellFile},
         {"VELDSPAR_OPTIONS"},
         {"options: "},
         qemuNote(shellFile, "/bin/sh")},
        {"log file that cannot be opened, run directly",
         {kFake},
         {"VELDSPAR_OPTIONS=-t " + std::string(TEST_TOOL) + " --log-file=" + kScratch + "/none/log"},
         {"tool main", "program main"},
         "veldspar: cannot open log file " + kScratch +
             "/none/log: No such file or directory; the reports go to standard error\n"},
        {"plain program", {kLauncher, PLAIN_PROGRAM}, {}, {}, qemuNote(PLAIN_PROGRAM, "")},
        {"plain program run natively",
         {kLauncher, "--backend=compiled", PLAIN_PROGRAM},
         {},
         {},
         "veldspar: " + std::string(PLAIN_PROGRAM) +
             " does not link libveldspar.so: only instrumented code it loads is analysed\n"},
    };
    for (const RunCase_s& run : cases) {
        CommandResult_s result = runCommand(run.argv, run.environment);
        EXPECT_EQ(result.status, 0) << run.name << ": " << result.err;
        EXPECT_EQ(result.err, run.err) << run.name;
        std::vector<std::string> lines = linesOf(result.out);
        for (const std::string& line : run.outLines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
                << run.name << ": " << result.out;
    }
}

// The launcher's status after `signal` reached it, or its whole process group,
// while the program waited; the program must be the launcher's own process.
// The plain program runs under QEMU.
int statusAfterSignal(int signal, bool toGroup, bool handled, bool underQemu) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // SIGQUIT would dump core.
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        if (underQemu)
            execl(kLauncher.c_str(), kLauncher.c_str(), PLAIN_PROGRAM, "await-signal",
                  handled ? "handle" : "", static_cast<char*>(nullptr));
        else
            execl(kLauncher.c_str(), kLauncher.c_str(), "-t", TEST_TOOL, kFake.c_str(), "await-signal",
                  handled ? "handle" : "", static_cast<char*>(nullptr));
        _exit(98);
    }
    close(pipeEnds[1]);
    FILE* out = fdopen(pipeEnds[0], "r");
    char line[256];
    long programPid = 0;
    while (programPid == 0 && std::fgets(line, sizeof line, out) != nullptr)
        std::sscanf(line, "program pid %ld", &programPid);
    EXPECT_EQ(programPid, child) << "the program runs in a process of its own";
    kill(toGroup ? -child : child, signal);
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    std::fclose(out);
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

TEST(Launcher, SignalsReachTheProgramAndItsStatusIsTheLaunchers) {
    struct SignalCase_s {
        const char* name;
        int signal;
        bool toGroup;
        bool handled;
        int status;
    } cases[] = {
        {"SIGINT", SIGINT, false, false, 128 + SIGINT},
        {"SIGQUIT", SIGQUIT, false, false, 128 + SIGQUIT},
        {"SIGTERM", SIGTERM, false, false, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, false, false, 128 + SIGHUP},
        {"SIGTERM handled", SIGTERM, false, true, 3},
        {"SIGTERM to the group, handled", SIGTERM, true, true, 3},
    };
    for (const SignalCase_s& c : cases)
        for (bool underQemu : {false, true})
            EXPECT_EQ(statusAfterSignal(c.signal, c.toGroup, c.handled, underQemu), c.status)
                << c.name << (underQemu ? " under QEMU" : "");
}

TEST(Launcher, HelpListsEveryOption) {
    CommandResult_s result = runCommand({kLauncher, "-h"});
    EXPECT_EQ(result.status, 0);
    for (const char* option :
         {"-t TOOL", "--every-access", "--delay-every=N", "--delay-us=MIN[:MAX]", "--delay-budget=PERCENT",
          "--flights=N", "--seed=S", "--count-accesses", "--reports-per-race=N", "--summary=auto|yes|no",
          "--error-exitcode=N", "--log-file=PATH", "--backend=auto|compiled|qemu", "-h"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

TEST(Launcher, ToolPathsMayHoldSpaces) {
    std::string directory = kScratch + "/a tool dir";
    // The result is ignored because the directory may remain from an earlier run.
    mkdir(directory.c_str(), 0755);
    std::string tool = directory + "/tool.so";
    std::ifstream source(TEST_TOOL, std::ios::binary);
    std::ofstream(tool, std::ios::binary) << source.rdbuf();
    // The launcher hands its options on through VELDSPAR_OPTIONS, which is split at whitespace, so
    // this run passes only if the launcher escapes the spaces in the path.
    CommandResult_s viaLauncher = runCommand({kLauncher, "-t", tool, kFake});
    EXPECT_EQ(viaLauncher.status, 0) << viaLauncher.err;
    // at(0) also checks the order: the tool's main prints before the program's. If there is no
    // output it throws, which fails the test.
    EXPECT_EQ(linesOf(viaLauncher.out).at(0), "tool main");
    // Run directly, the variable must carry the escapes itself: the doubled backslashes in the
    // source put one backslash before each space. kScratch goes in as it is, so it must hold no
    // whitespace or backslash.
    std::string escaped = "-t " + kScratch + "/a\\ tool\\ dir/tool.so";
    CommandResult_s direct = runCommand({kFake}, {"VELDSPAR_OPTIONS=" + escaped});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(linesOf(direct.out).at(0), "tool main");
}

}  // namespace
