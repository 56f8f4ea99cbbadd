/*
 * Parses a log line by line, with one small function for each line form or section of a report.
 * readReports looks for a head line and hands over to readReport, which runs the section parsers
 * in the order of the text and stops at the first that fails. They share a Reader_s, whose line is
 * the one last read: readHead examines that line, while the other section parsers first move on
 * with nextInReport, which passes over the program's lines.
 */
#include "report_log.h"

#include "frame_text.h"

#include <cstdint>
#include <cstdlib>

namespace {

const std::string kHeadStart = "Data race on memory address ";
const std::string kHeadEnd = " detected.";
const std::string kThread = "  Thread ";
const std::string kLocation = "    accessed at line ";
const std::string kInFile = " in file ";
const std::string kBacktrace = " backtrace:";
const std::string kFrame = "    #";

// compare clamps the length to the text's end, so a text shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isHex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The reading position in one log, and the first thing found wrong there.
struct Reader_s {
    // Holds references to the stream and the name, so both must outlive the reader.
    Reader_s(std::istream& input, const std::string& logName) : in(input), name(logName) {}
    std::istream& in;
    const std::string& name;
    std::string line;
    // Number of the line held, from 1; at the end of the log it stays at the last line read.
    long number = 0;
    long reportStart = 0;
    bool atEnd = false;
    long otherLines = 0;
    std::string error;
};

// A last line without a newline still counts as a line; atEnd is set only when nothing more could
// be read.
bool next(Reader_s& reader) {
    if (!std::getline(reader.in, reader.line)) {
        reader.atEnd = true;
        return false;
    }
    ++reader.number;
    return true;
}

// getline has removed the newline that kInlinedInto begins with, hence the + 1. Empty lines belong
// to the report because they end its sections.
bool isReportLine(const std::string& line) {
    return line.empty() || startsWith(line, kHeadStart) || startsWith(line, kThread) ||
           startsWith(line, kLocation) || startsWith(line, kFrame) || startsWith(line, kInlinedInto + 1);
}

// The next line of the report being read, past the program's own.
bool nextInReport(Reader_s& reader) {
    while (next(reader)) {
        if (isReportLine(reader.line)) return true;
        ++reader.otherLines;
    }
    return false;
}

// Returns false so that a parser can return it directly. Callers need not tell a missing line from
// a wrong one: once atEnd is set, the truncation message replaces their text.
bool fail(Reader_s& reader, const std::string& problem) {
    if (reader.atEnd)
        reader.error = reader.name + ":" + std::to_string(reader.number) +
                       ": truncated report: the log ends inside the report begun at line " +
                       std::to_string(reader.reportStart);
    else
        reader.error = reader.name + ":" + std::to_string(reader.number) + ": " + problem;
    return false;
}

// "  Thread <n> read from <variable>" or "  Thread <n> written to <variable>"
bool readAccess(Reader_s& reader, ReportedAccess_s& access) {
    const char* expected = "expected \"  Thread <n> read from|written to <variable>\"";
    if (!nextInReport(reader) || !startsWith(reader.line, kThread)) return fail(reader, expected);
    size_t space = reader.line.find(' ', kThread.size());
    // With "  Thread 12 written to x" the space is at 11, the thread is "12" and the rest is "
    // written to x". Without a space this takes the whole remainder, and the next check refuses
    // the line.
    access.thread = reader.line.substr(kThread.size(), space - kThread.size());
    if (space == std::string::npos || !isDigits(access.thread)) return fail(reader, expected);
    std::string rest = reader.line.substr(space);
    for (const char* kind : {" read from ", " written to "}) {
        if (!startsWith(rest, kind)) continue;
        access.isWrite = kind[1] == 'w';
        access.variable = rest.substr(std::string(kind).size());
        return true;
    }
    return fail(reader, expected);
}

// "    accessed at line <line> in file <file>"
bool readLocation(Reader_s& reader, ReportedAccess_s& access) {
    const char* expected = "expected \"    accessed at line <line> in file <file>\"";
    if (!nextInReport(reader) || !startsWith(reader.line, kLocation)) return fail(reader, expected);
    size_t inFile = reader.line.find(kInFile, kLocation.size());
    if (inFile == std::string::npos) return fail(reader, expected);
    std::string line = reader.line.substr(kLocation.size(), inFile - kLocation.size());
    // A leading minus passes here so that a negative number gets the more exact range message
    // below; an empty text or a lone "-" fails as a wrong form.
    if (!isDigits(line[0] == '-' ? line.substr(1) : line)) return fail(reader, expected);
    // 0 is the runtime's line of an access it cannot place.
    if (!isDigits(line) || line.size() > 10 || std::strtoll(line.c_str(), nullptr, 10) > INT32_MAX)
        return fail(reader, "line number " + line + " is not a whole number from 0 to 2147483647");
    // At most ten digits and no more than INT32_MAX by now, so the value fits a long of any
    // platform.
    access.line = std::strtol(line.c_str(), nullptr, 10);
    access.file = reader.line.substr(inFile + kInFile.size());
    return true;
}

bool readEmpty(Reader_s& reader) {
    if (!nextInReport(reader) || !reader.line.empty()) return fail(reader, "expected an empty line");
    return true;
}

// "  Thread <n> backtrace:", then its frames up to an empty line.
bool readBacktrace(Reader_s& reader, ReportedAccess_s& access) {
    // The thread must be the one readAccess stored, so the accesses have to be read before the
    // backtraces, and the backtraces come in the same order.
    if (!nextInReport(reader) || reader.line != kThread + access.thread + kBacktrace)
        return fail(reader, "expected \"  Thread " + access.thread + " backtrace:\"");
    while (nextInReport(reader) && !reader.line.empty()) {
        // A function the frame's was inlined into, on a line of its own.
        if (!access.frames.empty() && startsWith(reader.line, kInlinedInto + 1)) {
            // Puts back the newline that getline removed, since frameParts finds the chain by
            // kInlinedInto with its newline.
            access.frames.back() += "\n" + reader.line;
            continue;
        }
        size_t index = access.frames.size();
        // The number must equal the count of frames so far, so a lost or repeated frame is an
        // error. Index 10 expects "    #10  " with two spaces, index 11 "    #11 " with one.
        std::string prefix = kFrame + std::to_string(index) + (index <= 10 ? "  " : " ");
        if (!startsWith(reader.line, prefix) || reader.line.size() == prefix.size() ||
            reader.line[prefix.size()] == ' ')
            return fail(reader, "expected frame \"" + prefix + "<description>\" or an empty line");
        access.frames.push_back(reader.line.substr(prefix.size()));
    }
    // The loop also stops when the log ends, and only an empty line completes a backtrace. The
    // text can be empty because fail ignores it at the end.
    if (reader.atEnd) return fail(reader, "");
    return true;
}

// "Data race on memory address 0x<hex> detected." -> "0x<hex>"; empty for
// any other line.
std::string headAddress(const std::string& line) {
    // The 3 is the shortest address, "0x" and one digit; it also keeps the length computed below
    // from wrapping around.
    if (!startsWith(line, kHeadStart) || line.size() < kHeadStart.size() + kHeadEnd.size() + 3 ||
        line.compare(line.size() - kHeadEnd.size(), kHeadEnd.size(), kHeadEnd) != 0)
        return "";
    std::string address = line.substr(kHeadStart.size(), line.size() - kHeadStart.size() - kHeadEnd.size());
    return startsWith(address, "0x") && isHex(address.substr(2)) ? address : "";
}

bool readHead(Reader_s& reader, RaceReport_s& report) {
    report.address = headAddress(reader.line);
    if (report.address.empty())
        return fail(reader, "not a race report: expected \"Data race on memory address 0x<hex> detected.\"");
    return true;
}

// A line that begins a report, or ends with one whose line a write of the
// program's left unfinished; the program's own lines are counted.
bool startsReport(Reader_s& reader) {
    // The start alone is enough here, so a damaged head goes on to readHead and is reported as an
    // error instead of being skipped as program output.
    if (startsWith(reader.line, kHeadStart)) return true;
    size_t head = reader.line.find(kHeadStart);
    if (head != std::string::npos && !headAddress(reader.line.substr(head)).empty()) {
        // "loading...Data race on memory address 0x10 detected." keeps only its part from "Data
        // race"; the text before it is not counted as another line.
        reader.line.erase(0, head);
        return true;
    }
    ++reader.otherLines;
    return false;
}

bool readReport(Reader_s& reader, RaceReport_s& report) {
    reader.reportStart = reader.number;
    // && stops at the first failure, so the error kept is the one nearest the damage.
    return readHead(reader, report) && readAccess(reader, report.accesses[0]) &&
           readLocation(reader, report.accesses[0]) && readAccess(reader, report.accesses[1]) &&
           readLocation(reader, report.accesses[1]) && readEmpty(reader) &&
           readBacktrace(reader, report.accesses[0]) && readBacktrace(reader, report.accesses[1]);
}

}  // namespace

// On failure, reports completed before the damaged one stay in the vector, while otherLines is
// left unchanged.
bool readReports(std::istream& in, const std::string& name, std::vector<RaceReport_s>& reports,
                 long& otherLines, std::string& error) {
    Reader_s reader(in, name);
    while (next(reader)) {
        if (!startsReport(reader)) continue;
        // A new report each time, because readBacktrace appends to the frames and numbers them by
        // how many there are.
        RaceReport_s report;
        if (!readReport(reader, report)) {
            error = reader.error;
            return false;
        }
        reports.push_back(report);
    }
    otherLines += reader.otherLines;
    return true;
}
