/*
 * Picks race reports apart by their fixed phrases, so tests can compare counts, access lines and
 * frames without matching whole texts.
 */
#include "report_text.h"

namespace {
const std::string kReportStart = "Data race on memory address ";
const std::string kStackHeaderEnd = " backtrace:\n";
}  // namespace

size_t reportCount(const std::string& output) {
    size_t count = 0;
    for (size_t at = output.find(kReportStart); at != std::string::npos;
         at = output.find(kReportStart, at + 1))
        ++count;
    return count;
}

std::vector<std::string> splitLines(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty last line, and text without one still yields its last line:
    // "a\nb" and "a\nb\n" both give a, b.
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> accessLines(const std::string& output) {
    std::vector<std::string> lines;
    // Stack headers also begin with "  Thread " and are told apart by " backtrace:". Position
    // lines are indented by four spaces and fail the prefix test.
    for (const std::string& line : splitLines(output))
        if (line.rfind("  Thread ", 0) == 0 && line.find(" backtrace:") == std::string::npos)
            lines.push_back(line);
    return lines;
}

std::vector<std::string> stackFrames(const std::string& report, int stack) {
    std::vector<std::string> frames;
    size_t at = report.find(kStackHeaderEnd);
    // Any stack value other than 1 selects the first header. A missing header gives an empty
    // result.
    if (stack == 1 && at != std::string::npos) at = report.find(kStackHeaderEnd, at + 1);
    if (at == std::string::npos) return frames;
    size_t start = at + kStackHeaderEnd.size();
    while (report.compare(start, 5, "    #") == 0) {
        size_t end = report.find('\n', start);
        // Skips the index digits, then the one or two spaces after them, so "    #10  frame-B10"
        // and "    #11 frame-B11" both yield the bare description.
        size_t text = report.find(' ', start + 5);
        while (report[text] == ' ') ++text;
        frames.push_back(report.substr(text, end - text));
        start = end + 1;
    }
    return frames;
}
