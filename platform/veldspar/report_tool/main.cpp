// veldspar-report: reads logs of race reports and prints their distinct
// races, as the runtime's exit summary does, or writes them as SARIF.
//
// usage: veldspar-report [--sarif [--source-root DIR]] [LOG...]
//   --sarif             write a SARIF 2.1.0 log instead of the summary
//   --source-root DIR   in the SARIF log, files under DIR relative to it
//   LOG                 a file of reports, or a program's output with
//                       reports among its own lines; "-" or none: standard
//                       input, unless it is a terminal
// It says on standard error how many reports it read. Exit status: 0, 1 for
// a log that cannot be read or holds a damaged report, 2 for bad usage.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "distinct_races.h"
#include "report_log.h"
#include "sarif_log.h"
#include "source_uri.h"
#include "summary_lines.h"
#include "summary_text.h"

namespace {

const char kUsage[] = "usage: veldspar-report [--sarif [--source-root DIR]] [LOG...]";

struct Options_s {
    bool sarif = false;
    std::string sourceRoot;
    std::vector<std::string> logs;
};

int usageError(const std::string& problem) {
    std::cerr << "veldspar-report: " << problem << "; " << kUsage << "\n";
    return 2;
}

// 0 when the arguments are good, else the exit status.
int parseOptions(int argc, char** argv, Options_s& options) {
    const std::string rootOption = "--source-root";
    bool rootGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::cout << kUsage << "\n";
            std::exit(0);
        } else if (argument == "--sarif") {
            options.sarif = true;
        } else if (argument == rootOption || argument.rfind(rootOption + "=", 0) == 0) {
            bool separate = argument == rootOption;
            if (separate && (i + 1 == argc || argv[i + 1][0] == '-'))
                return usageError(rootOption + " needs a directory");
            options.sourceRoot = separate ? argv[++i] : argument.substr(rootOption.size() + 1);
            if (options.sourceRoot.empty()) return usageError(rootOption + " needs a directory");
            // A log given in its place is not taken for it; the sources may be
            // on another machine.
            std::error_code ignored;
            if (std::filesystem::exists(options.sourceRoot, ignored) &&
                !std::filesystem::is_directory(options.sourceRoot, ignored))
                return usageError(rootOption + " " + options.sourceRoot + ": not a directory");
            rootGiven = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option '" + argument + "'");
        } else {
            options.logs.push_back(argument);
        }
    }
    if (rootGiven && !options.sarif) return usageError(rootOption + " applies to --sarif only");
    if (options.logs.empty() && isatty(STDIN_FILENO)) return usageError("no log given");
    if (options.logs.empty()) options.logs.push_back("-");
    return 0;
}

bool readLog(const std::string& log, std::vector<RaceReport_s>& reports, long& otherLines) {
    std::string error;
    bool read;
    if (log == "-") {
        read = readReports(std::cin, "<standard input>", reports, otherLines, error);
    } else {
        std::ifstream file(log, std::ios::binary);
        // A directory opens, and then reads as an empty log.
        int problem = !file ? errno : std::filesystem::is_directory(log) ? EISDIR : 0;
        if (problem != 0) {
            std::cerr << "veldspar-report: cannot read " << log << ": " << std::strerror(problem) << "\n";
            return false;
        }
        read = readReports(file, log, reports, otherLines, error);
    }
    if (!read) std::cerr << "veldspar-report: " << error << "\n";
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    Options_s options;
    if (int status = parseOptions(argc, argv, options)) return status;
    std::vector<RaceReport_s> reports;
    long otherLines = 0;
    for (const std::string& log : options.logs)
        if (!readLog(log, reports, otherLines)) return 1;
    std::cerr << "veldspar-report: read " << countedText(reports.size(), "race report", "race reports")
              << " from " << countedText(options.logs.size(), "log", "logs") << ", skipped "
              << countedText(otherLines, "other line", "other lines") << "\n";
    std::vector<DistinctRace_s> races = distinctRaces(reports);
    std::cout << (options.sarif ? sarifLog(races, sourceRoot(options.sourceRoot)) : summaryText(races));
    return std::cout.flush() ? 0 : 1;
}
