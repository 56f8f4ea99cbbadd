// Distinct races as a SARIF 2.1.0 log: one run of the tool "veldspar" with
// one rule, "data-race", and one result per distinct race. A result's two
// locations are its two accesses, the one in flight first, and its code flow
// has one thread flow per access with a non-empty stack, the outermost
// caller first and the access's frame last. Files under the source root are
// relative to the base "SRCROOT". Its partial fingerprint "dataRaceAccesses/v1"
// names the race alike in every run on every machine.
#pragma once

#include <string>
#include <vector>

#include "distinct_races.h"

// `sourceRoot`: an absolute, normal directory, or empty for none.
std::string sarifLog(const std::vector<DistinctRace_s>& races, const std::string& sourceRoot);
