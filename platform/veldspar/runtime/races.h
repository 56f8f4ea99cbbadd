// The races the tool reported, as the runtime sees them: for
// --reports-per-race and the summary at exit.
//
// A race is an unordered pair of accesses, each side its kind, file and line:
// a meeting is of the met flight's site and the delivered access's. The tool
// describes stacks only while it reports a race, from a delivered
// before-callback: its first THREAD_GetBacktraceSymbols call there is the
// stack of the flight met, whose frame 0 names that flight among the other
// threads' flights at the address (flights.h, metFlightAt), the second the
// delivering access's own. A meeting of a pair that has had its reports is
// not delivered but counted; one that is delivered holds a place among the
// pair's N in each race it may make, so that threads meeting at once do not
// all report, nor one that finds it pending in the tool later: until its
// before-callback returns when no other meeting at the address was under way
// as it took them (its report, if any, is counted by then), else until its
// own flight ends (its after-call, or the release that ends it when it
// opened one), as a meeting under way beside it may report against it in
// the tool without having seen it (flights.h, beginMeetingAt).
// With every access delivered no flight is published, so every meeting is
// delivered: the look at every access would cost each of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flights.h"
#include "site.h"

// Whether the meeting of `site` with the sites met (the flights at the
// address, and the accesses pending there for meeting them) is still
// wanted: the tool reports against whichever it heard of first, so each race
// they make with `site` must have room. If so, `holds` keeps a place in
// each of those races until meetingEnded: two meetings at once, of one race
// through different sites met, then cannot both report it.
bool meetingWanted(const MetSites_s& met, const veldspar_site* site, RaceHolds_s& holds);
// The same look without taking places, for the first look at a meeting,
// before the symbolizer loads: places held through that load would keep the
// race's other meetings, at once, from the tool.
bool meetingHasRoom(const MetSites_s& met, const veldspar_site* site);
// Whether any race has had its --reports-per-race reports: before, no
// meeting lacks room.
bool someRaceHadItsReports();
// meetingHasRoom for a meeting of --every-access, which looks at every
// access: a race this thread found without room is known without the lock.
bool everyAccessMeetingHasRoom(const MetSites_s& met, const veldspar_site* site);
void meetingEnded(RaceHolds_s& holds);

// Every stack the tool has described, with its descriptions.
void noteDescribedStack(const std::vector<uint64_t>& addresses, const std::vector<std::string>& descriptions);

uint64_t raceReports();

// In a fork child, which reports its own races only.
void forgetRaces();

// "veldspar: no data race reported", or the count of reports and of races
// and one SUMMARY line per race, most often met first.
std::string raceSummary();
