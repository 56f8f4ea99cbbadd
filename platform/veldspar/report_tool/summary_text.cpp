#include "summary_text.h"

namespace {

std::string counted(size_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string accessText(const ReportedAccess_s& access) {
    return std::string(access.isWrite ? "write" : "read") + " at " + access.file + ":" +
           std::to_string(access.line) + " in " + firstFrameFunction(access);
}

}  // namespace

std::string raceText(const DistinctRace_s& race) {
    return "data race on " + race.first.accesses[0].variable + ": " + accessText(race.first.accesses[0]) +
           " / " + accessText(race.first.accesses[1]);
}

std::string reportCountText(size_t reports) { return counted(reports, "report", "reports"); }

std::string summaryText(const std::vector<DistinctRace_s>& races) {
    if (races.empty()) return "veldspar: no data race reported\n";
    size_t reports = 0;
    for (const DistinctRace_s& race : races) reports += race.reports;
    std::string text = "veldspar: " + counted(reports, "race report", "race reports") + ", " +
                       counted(races.size(), "distinct race", "distinct races") + "\n";
    for (const DistinctRace_s& race : races)
        text += "SUMMARY: veldspar: " + raceText(race) + " (" + reportCountText(race.reports) + ")\n";
    return text;
}
