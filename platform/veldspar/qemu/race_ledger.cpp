/*
 * Counts, for each pair of source positions, the meetings reported and those turned away, and
 * turns the counts into the exit summary. A meeting takes a place through meetingWanted,
 * noteDescribedStack recognises its report from the stacks described, and meetingEnded gives the
 * place back. g_lock guards the map, the report count and the list of reported races; locations
 * and variable text are looked up before it is taken. The race waiting for its second stack is
 * kept per thread.
 */
#include "race_ledger.h"

#include <pthread.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "frame_text.h"
#include "frames.h"
#include "settings.h"
#include "summary_lines.h"
#include "variable_text.h"

struct Race_s {
    SummaryAccess_s first;  // the access met
    SummaryAccess_s second;
    std::string variable;  // the access met's
    uint64_t order = 0;    // the first report's number; 0 before it
    uint64_t reports = 0;
    uint64_t skipped = 0;
    uint32_t inProgress = 0;
};

namespace {

// One race per pair of positions, as the runtime's ledger has it: a
// statement's read and write meeting another's write are one race.
typedef std::pair<std::string, int32_t> SideKey;
typedef std::pair<SideKey, SideKey> RaceKey;

std::mutex g_lock;
// Pointers to entries outlive the lock, in g_reportedRaces, t_firstReportOf and meetingWanted's
// result, so the container must not move entries on insertion; std::map does not.
std::map<RaceKey, Race_s>& g_races = *new std::map<RaceKey, Race_s>();
uint64_t g_reports = 0;
std::vector<const Race_s*>& g_reportedRaces = *new std::vector<const Race_s*>();
__thread Race_s* t_firstReportOf = nullptr;

// Holding the lock across fork gives the child a consistent ledger and a lock it can release; held
// by another thread at that moment, it would stay locked there.
__attribute__((constructor)) void keepLockAcrossFork() {
    pthread_atfork([] { g_lock.lock(); }, [] { g_lock.unlock(); }, [] { g_lock.unlock(); });
}

std::string fileText(const Location_s& location) {
    return location.file.empty() ? "<unknown>" : location.file;
}

SideKey sideKey(const Location_s& location) { return SideKey(fileText(location), location.line); }

Race_s& raceOf(const SideKey& a, const SideKey& b) { return g_races[a < b ? RaceKey(a, b) : RaceKey(b, a)]; }

SummaryAccess_s sideOf(bool isWrite, const Location_s& location, const std::string& function) {
    return SummaryAccess_s{isWrite, fileText(location), location.line, function};
}

std::string functionOf(const std::vector<std::string>& descriptions) {
    return descriptions.empty() ? "??" : frameParts(descriptions[0]).function;
}

}  // namespace

bool meetingWanted(const InFlight_s& met, const GuestInstruction_s& access, Race_s*& race) {
    race = nullptr;
    if (g_settings.reportsPerRace == 0) return true;
    SideKey metSide = sideKey(locationOf(*met.instruction));
    SideKey accessSide = sideKey(locationOf(access));
    std::lock_guard<std::mutex> guard(g_lock);
    Race_s& found = raceOf(metSide, accessSide);
    // Meetings under way count too: with a limit of 1, a second meeting during the first sees 0 +
    // 1 and is skipped.
    if (found.reports + found.inProgress >= g_settings.reportsPerRace) {
        ++found.skipped;
        return false;
    }
    ++found.inProgress;
    race = &found;
    return true;
}

void meetingEnded(Race_s* race) {
    if (race == nullptr) return;
    std::lock_guard<std::mutex> guard(g_lock);
    --race->inProgress;
}

void noteDescribedStack(GuestThread_s& thread, const std::vector<uint64_t>& addresses,
                        const std::vector<std::string>& descriptions) {
    if (thread.delivering == nullptr) return;
    if (thread.describedMet) {
        if (t_firstReportOf != nullptr) {
            std::lock_guard<std::mutex> guard(g_lock);
            t_firstReportOf->second.function = functionOf(descriptions);
        }
        t_firstReportOf = nullptr;
        return;
    }
    thread.describedMet = true;
    t_firstReportOf = nullptr;
    uint64_t frame = addresses.empty() ? 0 : addresses[0];
    // Frame 0 is compared with the address after the met instruction; if thread.met does not fit,
    // the frame is looked up among the accesses in flight.
    const InFlight_s* met = thread.met != nullptr && thread.met->instruction->next == frame
                                ? thread.met
                                : inFlightWithFrame(frame, thread.tid);
    if (met == nullptr) return;
    const Location_s& metLocation = locationOf(*met->instruction);
    const Location_s& ownLocation = locationOf(*thread.delivering);
    std::string variable = variableToString(met->variable);
    std::lock_guard<std::mutex> guard(g_lock);
    Race_s& race = raceOf(sideKey(metLocation), sideKey(ownLocation));
    ++race.reports;
    ++g_reports;
    if (race.order != 0) return;
    race.order = g_reports;
    race.first = sideOf(met->isWrite, metLocation, functionOf(descriptions));
    race.second = sideOf(thread.deliveringWrite, ownLocation, "??");
    race.variable = variable;
    g_reportedRaces.push_back(&race);
    t_firstReportOf = &race;
}

uint64_t raceReports() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_reports;
}

namespace {

uint64_t timesMet(const Race_s& race) { return race.reports + race.skipped; }

}  // namespace

// Most often met first; of races met as often, the first reported first.
std::string raceSummary() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<const Race_s*> byFirstReport = g_reportedRaces;
    // The list is in order of first report, which a stable sort keeps among equals: counts 5, 9, 5
    // become 9, 5, 5.
    std::stable_sort(byFirstReport.begin(), byFirstReport.end(),
                     [](const Race_s* a, const Race_s* b) { return timesMet(*a) > timesMet(*b); });
    std::vector<SummaryRace_s> lines;
    for (const Race_s* race : byFirstReport) {
        SummaryRace_s line{race->variable, race->first, race->second,
                           countedText(timesMet(*race), "time", "times")};
        line.count = "met " + line.count;
        lines.push_back(line);
    }
    return summaryLines(g_reports, lines);
}

void forgetRaces() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_races.clear();
    g_reportedRaces.clear();
    g_reports = 0;
    // It would otherwise point into the cleared map.
    t_firstReportOf = nullptr;
}
