/*
 * Formats the summary from ready-made values: summaryLines writes the totals, then one line per
 * race through raceText.
 */
#include "summary_lines.h"

namespace {

std::string accessText(const SummaryAccess_s& access) {
    return std::string(access.isWrite ? "write" : "read") + " at " + access.file + ":" +
           std::to_string(access.line) + " in " + access.function;
}

}  // namespace

// Zero takes the plural, as in "0 reports".
std::string countedText(uint64_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string raceText(const SummaryRace_s& race) {
    return "data race on " + race.variable + ": " + accessText(race.first) + " / " + accessText(race.second);
}

// A `reports` of 0 decides the outcome alone, whatever `races` holds.
std::string summaryLines(uint64_t reports, const std::vector<SummaryRace_s>& races) {
    if (reports == 0) return "veldspar: no data race reported\n";
    std::string text = "veldspar: " + countedText(reports, "race report", "race reports") + ", " +
                       countedText(races.size(), "distinct race", "distinct races") + "\n";
    // The count is printed as given, so the caller chooses its wording.
    for (const SummaryRace_s& race : races)
        text += "SUMMARY: veldspar: " + raceText(race) + " (" + race.count + ")\n";
    return text;
}
