// A log's distinct races as summary lines (summary_lines.h), each counted in
// the reports the log holds.
#pragma once

#include <string>
#include <vector>

#include "distinct_races.h"
#include "summary_lines.h"

SummaryRace_s summaryRaceOf(const DistinctRace_s& race);

std::string summaryText(const std::vector<DistinctRace_s>& races);
