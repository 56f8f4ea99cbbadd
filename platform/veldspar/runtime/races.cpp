#include "races.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "config.h"
#include "flights.h"
#include "frame_text.h"
#include "locks.h"
#include "site_record.h"
#include "summary_lines.h"
#include "thread_state.h"
#include "variable_text.h"

struct Race_s {
    // In the order of the first report: the flight first.
    SummaryAccess_s first;
    SummaryAccess_s second;
    std::string variable;  // the flight's, as the first report has it
    uint64_t order;        // the first report's number; 0 before it
    uint64_t reports;
    uint64_t skipped;     // meetings not delivered
    uint32_t inProgress;  // meetings delivered whose flight has not ended
};

namespace {

// A side by its position alone: the read and the write of one statement
// (x++) meet another's write as one race, as users count it.
typedef std::pair<std::string, int32_t> SideKey;
typedef std::pair<SideKey, SideKey> RaceKey;

// The races this thread met with --every-access, by the two sites, and
// whether they had had their reports: a race stays so, known without the
// lock; any other is looked at under it without building its key again,
// which allocates, through a program's own operator new too.
struct KnownRace_s {
    const veldspar_site* met;
    const veldspar_site* site;
    Race_s* race;
    bool full;
};
const uint32_t kKnownRacesKept = 8;
__thread KnownRace_s t_knownRaces[kKnownRacesKept];
__thread uint32_t t_knownRacesNext = 0;

KnownRace_s* knownRace(const veldspar_site* met, const veldspar_site* site) {
    for (KnownRace_s& known : t_knownRaces)
        if (known.race != nullptr && known.met == met && known.site == site) return &known;
    return nullptr;
}

// Never destroyed: the summary is made after this library's destructors.
std::map<RaceKey, Race_s>& g_races = *new std::map<RaceKey, Race_s>;
uint64_t g_reports = 0;
std::atomic<bool> g_someRaceReported{false};  // a race has had its --reports-per-race

// The delivery of this thread whose report is under way, and its race while
// the first report of that race waits for its second stack.
__thread uint64_t t_reportDelivery = 0;
__thread Race_s* t_firstReportOf = nullptr;

const Location_s& locationOf(const veldspar_site* site) { return builtRecord(site).location; }

// As the report names a file.
std::string fileText(const veldspar_site* site) {
    const std::string& file = locationOf(site).file;
    return file.empty() ? "<unknown>" : file;
}

SideKey sideKey(const veldspar_site* site) { return SideKey(fileText(site), locationOf(site).line); }

Race_s& raceOf(const veldspar_site* one, const veldspar_site* other) {
    SideKey a = sideKey(one);
    SideKey b = sideKey(other);
    return g_races[a < b ? RaceKey(a, b) : RaceKey(b, a)];
}

SummaryAccess_s sideOf(const veldspar_site* site, const std::string& function) {
    return SummaryAccess_s{isWrite(site), fileText(site), locationOf(site).line, function};
}

// The function of frame 0, read as veldspar-report reads it.
std::string functionOf(const std::vector<std::string>& descriptions) {
    return descriptions.empty() ? "??" : frameParts(descriptions[0]).function;
}

}  // namespace

void forgetRaces() {
    LockGuard_s guard(RuntimeLock::races);
    g_races.clear();
    g_reports = 0;
    g_someRaceReported.store(false, std::memory_order_relaxed);
    t_firstReportOf = nullptr;
    for (KnownRace_s& known : t_knownRaces) known = KnownRace_s{};
}

namespace {

// The races the meeting of `site` with the sites met makes, into `races`:
// false, counting the meeting as skipped, when one of them has no room.
bool racesWithRoom(const MetSites_s& met, const veldspar_site* site, Race_s* races[], uint32_t& count) {
    count = 0;
    for (uint32_t i = 0; i < met.count; ++i) {
        if (!isWrite(met.sites[i]) && !isWrite(site)) continue;
        Race_s& race = raceOf(met.sites[i], site);
        if (race.reports + race.inProgress >= g_config.reportsPerRace) {
            __atomic_fetch_add(&race.skipped, 1, __ATOMIC_RELAXED);
            return false;
        }
        if (std::find(races, races + count, &race) == races + count) races[count++] = &race;
    }
    return true;
}

}  // namespace

bool meetingHasRoom(const MetSites_s& met, const veldspar_site* site) {
    if (g_config.reportsPerRace == 0) return true;
    LockGuard_s guard(RuntimeLock::races);
    Race_s* races[MetSites_s::kMax];
    uint32_t count = 0;
    return racesWithRoom(met, site, races, count);
}

bool meetingWanted(const MetSites_s& met, const veldspar_site* site, RaceHolds_s& holds) {
    holds.count = 0;
    if (g_config.reportsPerRace == 0) return true;
    LockGuard_s guard(RuntimeLock::races);
    Race_s* races[MetSites_s::kMax];
    uint32_t count = 0;
    if (!racesWithRoom(met, site, races, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ++races[i]->inProgress;
        holds.races[holds.count++] = races[i];
    }
    return true;
}

bool everyAccessMeetingHasRoom(const MetSites_s& met, const veldspar_site* site) {
    bool conflicts = false;
    for (uint32_t i = 0; i < met.count; ++i) {
        if (!isWrite(met.sites[i]) && !isWrite(site)) continue;
        conflicts = true;
        KnownRace_s* known = knownRace(met.sites[i], site);
        if (known == nullptr || !known->full) continue;
        __atomic_fetch_add(&known->race->skipped, 1, __ATOMIC_RELAXED);
        return false;
    }
    if (!conflicts) return true;
    LockGuard_s guard(RuntimeLock::races);
    for (uint32_t i = 0; i < met.count; ++i) {
        if (!isWrite(met.sites[i]) && !isWrite(site)) continue;
        KnownRace_s* known = knownRace(met.sites[i], site);
        if (known == nullptr) {
            known = &t_knownRaces[t_knownRacesNext++ % kKnownRacesKept];
            *known = {met.sites[i], site, &raceOf(met.sites[i], site), false};
        }
        Race_s& race = *known->race;
        if (race.reports + race.inProgress < g_config.reportsPerRace) continue;
        known->full = true;
        __atomic_fetch_add(&race.skipped, 1, __ATOMIC_RELAXED);
        return false;
    }
    return true;
}

void meetingEnded(RaceHolds_s& holds) {
    if (holds.count == 0) return;
    LockGuard_s guard(RuntimeLock::races);
    for (uint32_t i = 0; i < holds.count; ++i) --holds.races[i]->inProgress;
    holds.count = 0;
}

void noteDescribedStack(const std::vector<uint64_t>& addresses,
                        const std::vector<std::string>& descriptions) {
    ThreadState_s& thread = g_threadState;
    if (!thread.ready || thread.accessFrame == 0) return;
    uint64_t delivery = thread.delivered;
    if (t_reportDelivery == delivery) {
        if (t_firstReportOf != nullptr) {
            LockGuard_s guard(RuntimeLock::races);
            t_firstReportOf->second.function = functionOf(descriptions);
        }
        t_firstReportOf = nullptr;
        return;
    }
    t_reportDelivery = delivery;
    t_firstReportOf = nullptr;
    const veldspar_site* flightSite = nullptr;
    Variable_s variable;
    if (!metFlightAt(thread, thread.deliveringAddr, addresses.empty() ? 0 : addresses[0], flightSite,
                     variable))
        return;
    LockGuard_s guard(RuntimeLock::races);
    Race_s& race = raceOf(flightSite, thread.deliveringSite);
    ++race.reports;
    ++g_reports;
    if (race.reports >= g_config.reportsPerRace) g_someRaceReported.store(true, std::memory_order_relaxed);
    if (race.order != 0) return;
    race.order = g_reports;
    race.first = sideOf(flightSite, functionOf(descriptions));
    race.second = sideOf(thread.deliveringSite, "??");
    race.variable = variableToString(variable);
    t_firstReportOf = &race;
}

bool someRaceHadItsReports() { return g_someRaceReported.load(std::memory_order_relaxed); }

uint64_t raceReports() {
    LockGuard_s guard(RuntimeLock::races);
    return g_reports;
}

std::string raceSummary() {
    LockGuard_s guard(RuntimeLock::races);
    std::vector<const Race_s*> reported;
    for (const auto& entry : g_races)
        if (entry.second.order != 0) reported.push_back(&entry.second);
    std::sort(reported.begin(), reported.end(), [](const Race_s* a, const Race_s* b) {
        uint64_t metA = a->reports + __atomic_load_n(&a->skipped, __ATOMIC_RELAXED);
        uint64_t metB = b->reports + __atomic_load_n(&b->skipped, __ATOMIC_RELAXED);
        return metA != metB ? metA > metB : a->order < b->order;
    });
    std::vector<SummaryRace_s> lines;
    for (const Race_s* race : reported)
        lines.push_back(
            {race->variable, race->first, race->second,
             "met " + countedText(race->reports + __atomic_load_n(&race->skipped, __ATOMIC_RELAXED), "time",
                                  "times")});
    return summaryLines(g_reports, lines);
}
