// Race reports read back from a log, in the exact text report/report.cpp
// writes:
//
//   Data race on memory address 0x<hex> detected.
//     Thread <n> read from|written to <variable>
//       accessed at line <line> in file <file>
//     Thread <n> read from|written to <variable>
//       accessed at line <line> in file <file>
//   (empty line)
//     Thread <n> backtrace:
//       #<i><"  " up to 10, " " from 11><frame description>
//           inlined into <function> at <file>:<line>   (continuing a description)
//   (empty line)
//     Thread <n> backtrace:
//       #<i>...
//   (empty line)
//
// Variables, files and frame descriptions may hold any characters, so each
// line is parsed by its fixed parts, the variable text up to its line's end.
// Reports come among the program's own output on standard output, and each
// of their lines is a write of its own: lines of none of a report's forms,
// before, between or inside reports, are the program's and are skipped.
#pragma once

#include <istream>
#include <string>
#include <vector>

struct ReportedAccess_s {
    std::string thread;
    bool isWrite = false;
    std::string variable;
    long line = 0;
    std::string file;
    std::vector<std::string> frames;  // descriptions, frame 0 first
};

struct RaceReport_s {
    std::string address;
    ReportedAccess_s accesses[2];  // the one in flight first
};

// Appends every report in `in` to `reports` and adds the number of the
// program's lines to `otherLines`. A report cut short or damaged is an
// error: false, with `error` "NAME:LINE: what is wrong".
bool readReports(std::istream& in, const std::string& name, std::vector<RaceReport_s>& reports,
                 long& otherLines, std::string& error);
