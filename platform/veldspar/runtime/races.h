// The races the tool reported, as the runtime sees them: for
// --reports-per-race and the summary at exit.
//
// A race is an unordered pair of accesses, each side its kind, file and line.
// The tool describes stacks only while it reports a race, from a delivered
// before-callback: its first THREAD_GetBacktraceSymbols call there is the
// stack of the access in flight, which names that flight (see otherFlightAt),
// the second the delivering access's own. A meeting of a pair that has had
// its reports is not delivered but counted; one that is delivered holds a
// place among the pair's N until its flight ends, so that threads meeting at
// once do not all report, nor one that finds it pending in the tool later.
// With every access delivered no flight is published, so every meeting is
// delivered: the look at every access would cost each of them.
#ifndef VELDSPAR_RACES_H
#define VELDSPAR_RACES_H

#include <cstdint>
#include <string>
#include <vector>

#include "site.h"

struct Race_s;

// Whether the meeting of `site` with the flight of `flightSite` is still
// wanted; if so, `reserved` keeps its place until meetingEnded.
bool meetingWanted(const veldspar_site* flightSite, const veldspar_site* site, Race_s*& reserved);
void meetingEnded(Race_s*& reserved);

// Every stack the tool has described, with its descriptions.
void noteDescribedStack(const std::vector<uint64_t>& addresses, const std::vector<std::string>& descriptions);

uint64_t raceReports();

// "veldspar: no data race reported", or the count of reports and of races
// and one SUMMARY line per race, most often met first.
std::string raceSummary();

#endif
