// The lines of a race summary, as the runtime prints them at exit and
// veldspar-report prints them for a log:
//
//   veldspar: no data race reported
// or
//   veldspar: 14 race reports, 2 distinct races
//   SUMMARY: veldspar: data race on VARIABLE: KIND at FILE:LINE in FUNCTION / KIND at FILE:LINE in FUNCTION
//   (COUNT)
//
// with "1 race report", "1 distinct race"; VARIABLE and the two accesses as
// in the race's first report, the one in flight first, KIND "read" or
// "write", FUNCTION that of the access's frame 0. COUNT is the runtime's
// "met 12 times" or a log's "12 reports": a log shows only reports, where
// the runtime counts every meeting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SummaryAccess_s {
    bool isWrite;
    std::string file;
    long line;
    std::string function;
};

struct SummaryRace_s {
    std::string variable;
    SummaryAccess_s first;
    SummaryAccess_s second;
    std::string count;
};

// "12 reports" or "1 report".
std::string countedText(uint64_t count, const std::string& singular, const std::string& plural);

// "data race on VARIABLE: ... / ..." without the count.
std::string raceText(const SummaryRace_s& race);

// The whole summary; `races` in the order to print.
std::string summaryLines(uint64_t reports, const std::vector<SummaryRace_s>& races);
