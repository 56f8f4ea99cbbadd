// What the launcher and the runtime's start-up refuse, and how they say it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "run_command.h"

namespace {

const std::string kLauncher = VELDSPAR_LAUNCHER;
const std::string kFake = FAKE_PROGRAM;
const std::string kScratch = TEST_SCRATCH_DIRECTORY;

std::string writeFile(const std::string& name, const std::string& text, mode_t mode) {
    std::string path = kScratch + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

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
        {"options that do not combine", {kLauncher, "--every-access", "--seed=1", kFake}, {}, 2,
         "does not combine with --seed"},
        {"program not found", {kLauncher, "no-such-program-for-veldspar"}, {}, 127, "command not found"},
        {"program path not found", {kLauncher, kScratch + "/none"}, {}, 127, "No such file or directory"},
        {"program not executable", {kLauncher, notExecutable}, {}, 126, "Permission denied"},
        {"program not instrumented", {kLauncher, PLAIN_PROGRAM}, {}, 125,
         "was not built with veldspar-cc/veldspar-c++"},
        {"missing tool", {kLauncher, "-t", kScratch + "/no-tool.so", kFake}, {}, 125,
         "no-tool.so: No such file or directory"},
        {"tool not loadable", {kLauncher, "-t", notAnElf, kFake}, {}, 125, "invalid ELF header"},
        {"tool without init", {kLauncher, "-t", TOOL_WITHOUT_INIT, kFake}, {}, 125, "has no init"},
        {"tool without main", {kLauncher, "-t", TOOL_WITHOUT_MAIN, kFake}, {}, 125, "has no main"},
        {"bad VELDSPAR_OPTIONS", {kFake}, {"VELDSPAR_OPTIONS=-t"}, 125,
         "VELDSPAR_OPTIONS: -t needs a tool module"},
        {"bad value in VELDSPAR_OPTIONS", {kFake}, {"VELDSPAR_OPTIONS=--delay-every=0"}, 125,
         "VELDSPAR_OPTIONS: --delay-every needs"},
        {"stray word in VELDSPAR_OPTIONS", {kFake}, {"VELDSPAR_OPTIONS=-- stray"}, 125,
         "VELDSPAR_OPTIONS: unexpected word 'stray'"},
        {"missing tool without launcher", {kFake}, {"VELDSPAR_OPTIONS=-t " + kScratch + "/no-tool.so"}, 125,
         "cannot open shared object file"},
        {"log file that cannot be opened", {kLauncher, "--log-file=" + kScratch + "/none/log", kFake}, {}, 125,
         "cannot open log file " + kScratch + "/none/log: No such file or directory"},
        {"log file for a tool without the kit's console", {kLauncher, "-t", TEST_TOOL, "--log-file=log", kFake}, {},
         125, "cannot write to a log file: it has no KitSetConsoleDescriptor"},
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

TEST(Launcher, HelpListsEveryOption) {
    CommandResult_s result = runCommand({kLauncher, "-h"});
    EXPECT_EQ(result.status, 0);
    for (const char* option : {"-t TOOL", "--every-access", "--delay-every=N", "--delay-us=MIN[:MAX]",
                               "--delay-budget=PERCENT", "--seed=S", "--count-accesses", "--reports-per-race=N",
                               "--summary=yes|no", "--error-exitcode=N", "--log-file=PATH", "-h"}) EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

TEST(Launcher, ToolPathsMayHoldSpaces) {
    std::string directory = kScratch + "/a tool dir";
    mkdir(directory.c_str(), 0755);
    std::string tool = directory + "/tool.so";
    std::ifstream source(TEST_TOOL, std::ios::binary);
    std::ofstream(tool, std::ios::binary) << source.rdbuf();
    CommandResult_s viaLauncher = runCommand({kLauncher, "-t", tool, kFake});
    EXPECT_EQ(viaLauncher.status, 0) << viaLauncher.err;
    EXPECT_EQ(linesOf(viaLauncher.out).at(0), "tool main");
    std::string escaped = "-t " + kScratch + "/a\\ tool\\ dir/tool.so";
    CommandResult_s direct = runCommand({kFake}, {"VELDSPAR_OPTIONS=" + escaped});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(linesOf(direct.out).at(0), "tool main");
}

}  // namespace
