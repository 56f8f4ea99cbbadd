// Reports grouped into distinct races, the same grouping as the runtime's
// exit summary: a distinct race is an unordered pair of accesses, each
// identified by its file and line, so that the read and the write of one
// statement (x++) meeting another's write make one race.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report_log.h"

struct DistinctRace_s {
    RaceReport_s first;  // its first report, whose texts and order stand for it
    size_t reports = 0;
};

// Most reported first, ties in the order of their first reports.
std::vector<DistinctRace_s> distinctRaces(const std::vector<RaceReport_s>& reports);

// The function part of frame 0, "0x... in FUNCTION at FILE:LINE" -> FUNCTION;
// "??" for an empty stack or a frame of another form.
std::string firstFrameFunction(const ReportedAccess_s& access);
