// Console output as usual, followed by one table of every benchmark's median
// time next to its ratio to the floor benchmark's median.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

class FloorTableReporter : public benchmark::ConsoleReporter {
  public:
    explicit FloorTableReporter(std::string floorName);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    std::string floorName_;
    // Benchmark name and its per-repetition times in nanoseconds, in run order.
    std::vector<std::pair<std::string, std::vector<double>>> times_;
};
