/*
 * Runs an action and returns both views of its output, the bytes on standard output and the logged
 * emissions, after checking that they agree.
 */
#include "report_run.h"

#include <gtest/gtest.h>

#include "stdout_capture.h"

CapturedRun runCaptured(const std::function<void()>& action) {
    // The log is shared between runs, so emissions left from an earlier one would otherwise be
    // counted here.
    emissionLog().clear();
    CapturedRun run;
    run.output = captureStdout(action);
    run.emissions = emissionLog();
    std::string emitted;
    for (const Emission& emission : run.emissions) {
        EXPECT_EQ("console_noprefix", emission.channel);
        EXPECT_TRUE(emission.printPrefix);
        EXPECT_EQ(0, emission.code);
        emitted += emission.text;
    }
    EXPECT_EQ(emitted, run.output);
    return run;
}

std::vector<std::string> emissionTexts(const CapturedRun& run) {
    std::vector<std::string> texts;
    for (const Emission& emission : run.emissions) texts.push_back(emission.text);
    return texts;
}
