/*
 * Converts distinct races into the summary's own structures and leaves all wording but the count's
 * nouns to summaryLines.
 */
#include "summary_text.h"

namespace {

SummaryAccess_s summaryAccessOf(const ReportedAccess_s& access) {
    return {access.isWrite, access.file, access.line, firstFrameFunction(access)};
}

}  // namespace

SummaryRace_s summaryRaceOf(const DistinctRace_s& race) {
    return {race.first.accesses[0].variable, summaryAccessOf(race.first.accesses[0]),
            summaryAccessOf(race.first.accesses[1]), countedText(race.reports, "report", "reports")};
}

std::string summaryText(const std::vector<DistinctRace_s>& races) {
    // Totals reports, not races: two races with 3 and 11 reports give 14 reports and 2 distinct
    // races.
    size_t reports = 0;
    std::vector<SummaryRace_s> lines;
    for (const DistinctRace_s& race : races) {
        reports += race.reports;
        lines.push_back(summaryRaceOf(race));
    }
    return summaryLines(reports, lines);
}
