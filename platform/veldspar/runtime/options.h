// The option words of one veldspar run: parsed alike on the launcher's
// command line and, in the analysed program, from VELDSPAR_OPTIONS. The
// options themselves are the table in options.inc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bound of --flights.
const uint32_t kMaxFlights = 64;

// The value types of options.inc besides bool, uint32_t and std::string.
struct DelayRange_s {
    uint32_t minUs;
    uint32_t maxUs;
};
// A plain decimal number.
typedef double Percent;
// A whole number that may be left unset.
struct Optional_s {
    bool given;
    uint64_t value;
};
enum class Summary : uint8_t { automatic, yes, no };
enum class Backend : uint8_t { automatic, compiled, qemu };

struct Options_s {
#define VELDSPAR_OPTION(Type, field, ...) Type field;
#include "options.inc"
#undef VELDSPAR_OPTION
    bool help;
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

// The words that parse back into `options`, each option that differs from its
// default (help aside).
std::vector<std::string> optionWords(const Options_s& options);

// Whitespace separates words; a backslash takes the next character literally.
std::vector<std::string> splitOptionText(const std::string& text);
std::string joinOptionWords(const std::vector<std::string>& words);

// `path` made absolute against the working directory, without resolving links.
std::string absolutePath(const std::string& path);

// An option as usage and the README show it.
struct OptionDescription_s {
    std::string spelling;
    std::string help;
    std::string defaultText;
    std::string values;  // for a number, the values it may take
};
std::vector<OptionDescription_s> optionDescriptions();

// One paragraph per option, for the launcher's -h.
std::string optionsUsage();
