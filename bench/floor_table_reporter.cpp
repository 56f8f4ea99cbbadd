/*
 * Collects each benchmark's times while the usual console output goes on, then reduces them to one
 * median per name and prints it with its ratio to the floor's. ReportRuns fills times_, in the
 * order names first arrive, and Finalize reads it after the last batch.
 */
#include "floor_table_reporter.h"

#include <algorithm>
#include <cstdio>

namespace {

// Sorts its own copy. An even count averages the middle two, so 1, 2, 4, 9 gives 3. The vector
// must not be empty; ReportRuns leaves at least one time in every entry.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The multiplier is the number of time units in a second, so 2.5 us becomes 2.5 * 1e9 / 1e6 = 2500
// ns.
double nanoseconds(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

}  // namespace

FloorTableReporter::FloorTableReporter(std::string floorName) : floorName_(std::move(floorName)) {}

void FloorTableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // With --benchmark_report_aggregates_only only the aggregates arrive.
        bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !isMedian) continue;
        std::string name = run.run_name.str();
        auto same = [&](const auto& entry) { return entry.first == name; };
        auto found = std::find_if(times_.begin(), times_.end(), same);
        if (found == times_.end()) found = times_.insert(times_.end(), {name, {}});
        // The aggregate replaces the repetitions gathered so far, so median() later returns it
        // unchanged.
        if (isMedian) found->second.clear();
        found->second.push_back(nanoseconds(run));
    }
}

void FloorTableReporter::Finalize() {
    ConsoleReporter::Finalize();
    // Stays 0 when the floor benchmark did not run, and the ratio column then shows a dash.
    double floor = 0;
    for (const auto& entry : times_)
        if (entry.first == floorName_) floor = median(entry.second);

    std::printf("\n%-44s %10s %9s\n", "benchmark (median)", "ns/pair", "x floor");
    for (const auto& entry : times_) {
        double ns = median(entry.second);
        if (floor > 0)
            std::printf("%-44s %10.1f %9.2f\n", entry.first.c_str(), ns, ns / floor);
        else
            std::printf("%-44s %10.1f %9s\n", entry.first.c_str(), ns, "-");
    }
    std::fflush(stdout);
}
