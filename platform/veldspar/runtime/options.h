// The option words of one veldspar run: parsed alike on the launcher's
// command line and, in the analysed program, from VELDSPAR_OPTIONS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bound of --flights.
const uint32_t kMaxFlights = 64;

struct Options_s {
    std::string tool;  // as given; empty for the default tool
    bool help;
    bool everyAccess;     // deliver every access, hold none
    uint32_t delayMinUs;  // how long a chosen access is held
    uint32_t delayMaxUs;
    uint32_t delayEvery;  // one access in this many, on average, is chosen
    double delayBudget;   // percent of a thread's time it may spend held
    uint32_t flights;     // delivered accesses a thread keeps open until its next release; 0: none
    bool seedGiven;
    uint64_t seed;
    bool countAccesses;
    // Meetings of one pair of access sites delivered at most; 0 for every one.
    uint32_t reportsPerRace;
    bool summary;         // the race summary on standard error at exit
    int errorExitcode;    // the exit status after a reported race; -1: the program's own
    std::string logFile;  // reports go here instead of standard output; %p: the process id
};

Options_s defaultOptions();

// Reads option words from words[0], stopping after "--" or before the first
// word that is not an option; `consumed` tells how many words were used.
// On a bad option it returns false with a one-line reason in `error`.
// The words override what `options` already holds, so of two lists parsed in
// turn the later one wins: --every-access and the sampling options exclude
// each other within one list, and across lists the later list's mode wins.
bool parseOptionWords(const std::vector<std::string>& words, Options_s& options, std::size_t& consumed,
                      std::string& error);

// The words of VELDSPAR_OPTIONS (`text`, null when unset) over `options`; all
// of them must be options, and -h is not one there. `error` names the variable.
bool parseOptionsVariable(const char* text, Options_s& options, std::string& error);

// The words that parse back into `options` (help aside).
std::vector<std::string> optionWords(const Options_s& options);

// Whitespace separates words; a backslash takes the next character literally.
std::vector<std::string> splitOptionText(const std::string& text);
std::string joinOptionWords(const std::vector<std::string>& words);

// `path` made absolute against the working directory, without resolving links.
std::string absolutePath(const std::string& path);

// One line per option, for the launcher's -h.
std::string optionsUsage();
