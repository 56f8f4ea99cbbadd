// The summary of distinct races, line for line as the runtime prints it at
// exit, except that a log shows only reports where the runtime counts every
// meeting:
//
//   veldspar: no data race reported
// or
//   veldspar: 14 race reports, 2 distinct races
//   SUMMARY: veldspar: data race on VARIABLE: KIND at FILE:LINE in FUNCTION / KIND at FILE:LINE in FUNCTION (12 reports)
//
// with "1 race report", "1 distinct race", "(1 report)"; VARIABLE and the two
// accesses as in the race's first report, the one in flight first, KIND
// "read" or "write", FUNCTION that of the access's frame 0.
#ifndef VELDSPAR_SUMMARY_TEXT_H
#define VELDSPAR_SUMMARY_TEXT_H

#include <string>
#include <vector>

#include "distinct_races.h"

// "data race on VARIABLE: ... / ..." without the count.
std::string raceText(const DistinctRace_s& race);

// "12 reports" or "1 report".
std::string reportCountText(size_t reports);

std::string summaryText(const std::vector<DistinctRace_s>& races);

#endif
