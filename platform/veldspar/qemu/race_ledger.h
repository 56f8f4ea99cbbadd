// The races the tool reported, for --reports-per-race and the summary at
// exit. A race is an unordered pair of positions, each side its file and
// line. The tool describes stacks only while it reports, from a
// before-call: the first THREAD_GetBacktraceSymbols call of a delivery is
// the access met's stack (its frame 0 names the access met met), the second
// the delivering access's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guest_threads.h"
#include "in_flight.h"
#include "instructions.h"

struct Race_s;

// Whether the meeting of `access` with the access met still has room among
// the race's --reports-per-race; if so it keeps a place (in `race`) until
// meetingEnded, so that meetings at once do not all report.
bool meetingWanted(const InFlight_s& met, const GuestInstruction_s& access, Race_s*& race);
void meetingEnded(Race_s* race);

// From THREAD_GetBacktraceSymbols: counts the report the first stack of a
// delivery tells of.
void noteDescribedStack(GuestThread_s& thread, const std::vector<uint64_t>& addresses,
                        const std::vector<std::string>& descriptions);

uint64_t raceReports();
std::string raceSummary();

// In a fork child, which reports its own races only.
void forgetRaces();
