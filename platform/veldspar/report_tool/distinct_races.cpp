/*
 * Counts reports per race: raceKey gives each report a key that ignores the order of its accesses,
 * a map turns the key into an index in the result vector, and a final sort ranks the counts.
 */
#include "distinct_races.h"

#include "frame_text.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

using AccessKey = std::pair<std::string, long>;

AccessKey keyOf(const ReportedAccess_s& access) { return {access.file, access.line}; }

std::pair<AccessKey, AccessKey> raceKey(const RaceReport_s& report) {
    AccessKey one = keyOf(report.accesses[0]);
    AccessKey other = keyOf(report.accesses[1]);
    return one < other ? std::make_pair(one, other) : std::make_pair(other, one);
}

}  // namespace

std::vector<DistinctRace_s> distinctRaces(const std::vector<RaceReport_s>& reports) {
    std::vector<DistinctRace_s> races;
    std::map<std::pair<AccessKey, AccessKey>, size_t> indexOfRace;
    for (const RaceReport_s& report : reports) {
        // emplace leaves a known key's index alone; for a new key, races.size() is the slot that
        // push_back fills next.
        auto found = indexOfRace.emplace(raceKey(report), races.size());
        if (found.second) races.push_back({report, 0});
        ++races[found.first->second].reports;
    }
    // Sorting moves the races, so the indexes in indexOfRace are stale from here on.
    std::stable_sort(races.begin(), races.end(),
                     [](const DistinctRace_s& a, const DistinctRace_s& b) { return a.reports > b.reports; });
    return races;
}

std::string firstFrameFunction(const ReportedAccess_s& access) {
    return access.frames.empty() ? "??" : frameParts(access.frames[0]).function;
}
