/*
 * Turns lists of option words into an Options_s and back, and describes the options for usage. The
 * table in options.inc is included repeatedly, with VELDSPAR_OPTION defined each time as the
 * statement wanted per option, and overloads on the field's type choose how a value is parsed,
 * compared and printed. parseOptionWords tries a word against the entries in turn;
 * parseOptionsVariable splits a text first and then relies on it. optionWords writes out what
 * differs from the defaults, and joinOptionWords escapes such words so that splitOptionText gets
 * them back. Lists are layered by passing the same Options_s to successive parses.
 */
#include "options.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// How an option's value is written: none, "--name=VALUE" or "-x VALUE".
enum class Form { word, joined, separate };

// One option's table data in the shape the helpers use. The bounds are inclusive and matter to the
// numeric types only; enumerations, strings and bools ignore them.
struct Entry_s {
    std::string name;
    Form form;
    uint64_t low;
    uint64_t high;
    // Read only for string options, whose error wording cannot be derived from bounds.
    const char* needs;
};

// Cuts the spelling at its first '=' or space: "--name=N" gives the name "--name" and
// Form::joined, "-x N" gives "-x" and Form::separate, and a spelling with neither is a plain word.
Entry_s entryOf(const char* spelling, uint64_t low, uint64_t high, const char* needs) {
    std::string text(spelling);
    std::size_t end = text.find_first_of("= ");
    Form form = end == std::string::npos ? Form::word : text[end] == '=' ? Form::joined : Form::separate;
    return Entry_s{text.substr(0, end), form, low, high, needs};
}

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    // strtoull skips leading blanks and takes a sign, so "-1" would wrap to a huge number;
    // requiring a digit first rules both out.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // strtoull sets errno on overflow but does not clear it on success, so a stale error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed > limit) return false;
    value = parsed;
    return true;
}

// Plain decimal only: strtod alone would also take "0x10", "1e2" and "inf".
bool isPlainDecimal(const std::string& text) {
    std::size_t digits = 0;
    std::size_t points = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    // "5." and ".5" pass, while "." and the empty text have no digit and fail.
    return digits > 0 && points <= 1;
}

// Each value type's parse, text, and the words of its error.
bool parseValue(const std::string& text, const Entry_s& entry, uint32_t& value) {
    uint64_t number = 0;
    if (!parseUnsigned(text, entry.high, number) || number < entry.low) return false;
    // The cast loses nothing as long as the table's upper bound for a uint32_t option fits in 32
    // bits.
    value = static_cast<uint32_t>(number);
    return true;
}

bool parseValue(const std::string& text, const Entry_s& entry, Optional_s& value) {
    uint64_t number = 0;
    if (!parseUnsigned(text, entry.high, number) || number < entry.low) return false;
    value = Optional_s{true, number};
    return true;
}

bool parseValue(const std::string& text, const Entry_s& entry, Percent& value) {
    if (!isPlainDecimal(text)) return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // strtod expects the locale's decimal point, so under a comma locale "1.5" stops at the dot
    // and is refused instead of being read as 1. A digit string too long for a double becomes
    // infinity and fails the upper bound.
    if (*end != '\0' ||
        !(parsed >= static_cast<double>(entry.low) && parsed <= static_cast<double>(entry.high)))
        return false;
    value = parsed;
    return true;
}

bool parseValue(const std::string& text, const Entry_s& entry, DelayRange_s& value) {
    std::size_t colon = text.find(':');
    uint64_t low = 0;
    uint64_t high = 0;
    // Without a colon, substr(0, npos) is the whole text, so "5" gives 5:5. "5:20" gives both
    // ends, "20:5" fails because the maximum is below the minimum, and "5:" fails on its empty
    // second part.
    if (!parseUnsigned(text.substr(0, colon), entry.high, low) || low < entry.low) return false;
    if (colon == std::string::npos)
        high = low;
    else if (!parseUnsigned(text.substr(colon + 1), entry.high, high) || high < low)
        return false;
    value = DelayRange_s{static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
    return true;
}

// The words of the enumerations' values, in their order.
const char* const kSummaryWords[] = {"auto", "yes", "no"};
const char* const kBackendWords[] = {"auto", "compiled", "qemu"};

template <typename Enum, std::size_t N>
bool parseWord(const std::string& text, const char* const (&words)[N], Enum& value) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == words[i]) {
            // The index becomes the enumerator, so each word array must keep its enum's order:
            // "yes" at index 1 is Summary::yes. valueText indexes the same arrays the other way.
            value = static_cast<Enum>(i);
            return true;
        }
    return false;
}

bool parseValue(const std::string& text, const Entry_s&, Summary& value) {
    return parseWord(text, kSummaryWords, value);
}
bool parseValue(const std::string& text, const Entry_s&, Backend& value) {
    return parseWord(text, kBackendWords, value);
}

bool parseValue(const std::string& text, const Entry_s&, std::string& value) {
    // The empty string stands for "not set" (hasText), so it cannot also be a given value.
    if (text.empty()) return false;
    value = text;
    return true;
}

std::string numberRange(const Entry_s& entry) {
    return "from " + std::to_string(entry.low) + " to " + std::to_string(entry.high);
}

// The unnamed second parameter only selects the overload by the field's type; its value is not
// used.
std::string needsOf(const Entry_s& entry, uint32_t) { return "a whole number " + numberRange(entry); }
std::string needsOf(const Entry_s& entry, Optional_s) { return "a whole number " + numberRange(entry); }
std::string needsOf(const Entry_s& entry, Percent) { return "a decimal percentage " + numberRange(entry); }
std::string needsOf(const Entry_s& entry, DelayRange_s) {
    return "MIN or MIN:MAX microseconds, MIN <= MAX <= " + std::to_string(entry.high);
}
std::string needsOf(const Entry_s&, Summary) { return "auto, yes or no"; }
std::string needsOf(const Entry_s&, Backend) { return "auto, compiled or qemu"; }
std::string needsOf(const Entry_s& entry, const std::string&) { return entry.needs; }

// Whether the value has a text of its own; the others read as the table's `unset`.
bool hasText(const Optional_s& value) { return value.given; }
bool hasText(const std::string& value) { return !value.empty(); }
// Catches bool, uint32_t, Percent, DelayRange_s and the enumerations; for the two types above,
// overload resolution prefers the non-template functions.
template <typename T>
bool hasText(const T&) {
    return true;
}

std::string valueText(uint32_t value) { return std::to_string(value); }
std::string valueText(const Optional_s& value) { return std::to_string(value.value); }
std::string valueText(Percent value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
std::string valueText(const DelayRange_s& value) {
    return std::to_string(value.minUs) + ":" + std::to_string(value.maxUs);
}
std::string valueText(Summary value) { return kSummaryWords[static_cast<int>(value)]; }
std::string valueText(Backend value) { return kBackendWords[static_cast<int>(value)]; }
std::string valueText(const std::string& value) { return value; }

// Comparing `given` as well keeps an explicit 0 distinct from an unset value that also holds 0.
bool sameValue(const Optional_s& a, const Optional_s& b) { return a.given == b.given && a.value == b.value; }
bool sameValue(const DelayRange_s& a, const DelayRange_s& b) {
    return a.minUs == b.minUs && a.maxUs == b.maxUs;
}
template <typename T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

// With `other`, the index and the error are untouched and the next entry may try the word; with
// `done`, the value is stored and the index is past it; with `bad`, the error is filled in and
// parsing stops.
enum class Read { other, done, bad };

// Reads the option at words[i] into `value` if it is this entry's, moving i
// past it.
Read readWordOption(const std::vector<std::string>& words, std::size_t& i, const Entry_s& entry, bool& value,
                    std::string&) {
    // Only the exact name matches, so a bool takes no "=VALUE", and no word sets one back to
    // false.
    if (words[i] != entry.name) return Read::other;
    value = true;
    ++i;
    return Read::done;
}

template <typename T>
Read readWordOption(const std::vector<std::string>& words, std::size_t& i, const Entry_s& entry, T& value,
                    std::string& error) {
    const std::string& word = words[i];
    // Built before the name is compared, so a string option's `needs` must not be null even when
    // the word belongs to another option.
    std::string needs = needsOf(entry, value);
    if (entry.form == Form::separate) {
        if (word != entry.name) return Read::other;
        if (i + 1 == words.size() || words[i + 1].empty()) {
            error = entry.name + " needs " + needs;
            return Read::bad;
        }
        // A value whose name starts with '-' can still be given as ./-x.
        if (words[i + 1][0] == '-') {
            error = entry.name + " needs " + needs + ", not the option '" + words[i + 1] + "'";
            return Read::bad;
        }
        if (!parseValue(words[i + 1], entry, value)) {
            error = entry.name + " needs " + needs + ", not '" + words[i + 1] + "'";
            return Read::bad;
        }
        i += 2;
        return Read::done;
    }
    // Reports a missing value where the word would otherwise fall through and be called unknown;
    // "--name VALUE" as two words ends here too.
    if (word == entry.name) {
        error = entry.name + " needs a value: " + entry.name + "=VALUE";
        return Read::bad;
    }
    // The '=' is part of the comparison so that one name cannot match as a prefix of another: for
    // "--ab", the word "--abc=1" compares "--abc" with "--ab=" and is left to other entries.
    if (word.compare(0, entry.name.size() + 1, entry.name + "=") != 0) return Read::other;
    std::string text = word.substr(entry.name.size() + 1);
    if (!parseValue(text, entry, value)) {
        error = entry.name + " needs " + needs + (text.empty() ? "" : ", not '" + text + "'");
        return Read::bad;
    }
    ++i;
    return Read::done;
}

void appendWords(std::vector<std::string>& words, const Entry_s& entry, bool value, bool) {
    if (value) words.push_back(entry.name);
}

template <typename T>
void appendWords(std::vector<std::string>& words, const Entry_s& entry, const T& value, const T& fallback) {
    // An unset value has no spelling that parses back, so it is left out even where the default is
    // set.
    if (sameValue(value, fallback) || !hasText(value)) return;
    if (entry.form == Form::separate) {
        // Two separate words, as readWordOption expects the value in words[i + 1]; a value with
        // spaces stays one word.
        words.push_back(entry.name);
        words.push_back(valueText(value));
    } else {
        words.push_back(entry.name + "=" + valueText(value));
    }
}

// The values a number may take, for usage.
std::string valuesOf(const Entry_s& entry, uint32_t value) { return needsOf(entry, value); }
std::string valuesOf(const Entry_s& entry, const Optional_s& value) { return needsOf(entry, value); }
std::string valuesOf(const Entry_s& entry, Percent value) { return needsOf(entry, value); }
std::string valuesOf(const Entry_s& entry, const DelayRange_s& value) { return needsOf(entry, value); }
// Bools, enumerations and strings give no range, and optionsUsage then leaves that part out.
template <typename T>
std::string valuesOf(const Entry_s&, const T&) {
    return "";
}

std::string defaultText(bool value, const char*) { return value ? "on" : "off"; }
template <typename T>
std::string defaultText(const T& value, const char* unset) {
    return hasText(value) ? valueText(value) : unset;
}

}  // namespace

Options_s defaultOptions() {
    Options_s options;
// Expands to one assignment per option; the trailing "..." swallows the columns not needed here.
// `help` is not in the table and is set by hand below.
#define VELDSPAR_OPTION(Type, field, spelling, fallback, ...) options.field = fallback;
#include "options.inc"
#undef VELDSPAR_OPTION
    options.help = false;
    return options;
}

// On failure `options` may already hold the words read before the bad one, with everyAccess
// cleared, and `consumed` is not written.
bool parseOptionWords(const std::vector<std::string>& words, Options_s& options, std::size_t& consumed,
                      std::string& error) {
    std::string sampling;  // the last sampling option given
    bool everyAccessBefore = options.everyAccess;
    // Cleared so that after the loop a true value means this very list asked for it; the earlier
    // value is put back below if the list names neither mode.
    options.everyAccess = false;
    std::size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        // A lone "-" or an empty word ends the options like any operand and is not consumed.
        if (word.size() < 2 || word[0] != '-') break;
        if (word == "-h" || word == "--help") {
            options.help = true;
            ++i;
            continue;
        }
        // The expansion below is a chain of attempts that must stop at the first match: `i` has
        // then moved on, and a further attempt would read the next word, or past the end of the
        // list.
        Read read = Read::other;
#define VELDSPAR_OPTION(Type, field, spelling, fallback, low, high, samples, unset, needs, help) \
    if (read == Read::other) {                                                                   \
        Entry_s entry = entryOf(spelling, low, high, needs);                                     \
        read = readWordOption(words, i, entry, options.field, error);                            \
        if (read == Read::done && samples) sampling = entry.name;                                \
    }
#include "options.inc"
#undef VELDSPAR_OPTION
        if (read == Read::bad) return false;
        if (read == Read::other) {
            error = "unknown option '" + word + "'";
            return false;
        }
    }
    if (options.everyAccess && !sampling.empty()) {
        error = "--every-access holds no access and chooses none; it does not combine with " + sampling;
        return false;
    }
    // Across lists the later list's mode wins: --every-access drops an earlier
    // list's sampling settings, a sampling option an earlier --every-access.
    if (options.everyAccess) {
        // Leftover sampling settings would make optionWords write them beside --every-access, a
        // list this function refuses.
        Options_s defaults = defaultOptions();
#define VELDSPAR_OPTION(Type, field, spelling, fallback, low, high, samples, ...) \
    if (samples) options.field = defaults.field;
#include "options.inc"
#undef VELDSPAR_OPTION
    } else if (sampling.empty()) {
        // An earlier --every-access followed by a list without either mode stays on; followed by a
        // sampling option, it stays cleared.
        options.everyAccess = everyAccessBefore;
    }
    consumed = i;
    return true;
}

bool parseOptionsVariable(const char* text, Options_s& options, std::string& error) {
    std::vector<std::string> words = splitOptionText(text != nullptr ? text : "");
    std::size_t consumed = 0;
    if (!parseOptionWords(words, options, consumed, error)) {
        error = "VELDSPAR_OPTIONS: " + error;
        return false;
    }
    // Parsing stopped at an operand or after "--". A "--" that ends the text is counted as
    // consumed and passes.
    if (consumed != words.size()) {
        error = "VELDSPAR_OPTIONS: unexpected word '" + words[consumed] + "'";
        return false;
    }
    // Parsing never clears `help`, so `options` must come in with it false.
    if (options.help) {
        error = "VELDSPAR_OPTIONS: -h belongs on the launcher's command line";
        return false;
    }
    return true;
}

// The words are unescaped and in table order; to travel in one text they need joinOptionWords.
std::vector<std::string> optionWords(const Options_s& options) {
    std::vector<std::string> words;
    Options_s defaults = defaultOptions();
#define VELDSPAR_OPTION(Type, field, spelling, fallback, low, high, samples, unset, needs, help) \
    appendWords(words, entryOf(spelling, low, high, needs), options.field, defaults.field);
#include "options.inc"
#undef VELDSPAR_OPTION
    return words;
}

std::vector<std::string> splitOptionText(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string joinOptionWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        for (char c : word) {
            // Escapes exactly what splitOptionText treats specially. An empty word has no escape
            // and would vanish on splitting; appendWords produces none, since it skips empty
            // strings.
            if (c == '\\' || std::isspace(static_cast<unsigned char>(c))) text += '\\';
            text += c;
        }
    }
    return text;
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string directory(4096, '\0');
    // If the working directory cannot be read, or does not fit the buffer, the path comes back
    // still relative.
    if (getcwd(&directory[0], directory.size()) == nullptr) return path;
    // getcwd ends its result with a null byte; cutting there drops the unused rest of the buffer
    // before the path is appended.
    directory.resize(directory.find('\0'));
    return directory + "/" + path;
}

std::vector<OptionDescription_s> optionDescriptions() {
    std::vector<OptionDescription_s> descriptions;
    Options_s defaults = defaultOptions();
#define VELDSPAR_OPTION(Type, field, spelling, fallback, low, high, samples, unset, needs, help) \
    descriptions.push_back(                                                                      \
        OptionDescription_s{spelling, help, defaultText(defaults.field, unset),                  \
                            valuesOf(entryOf(spelling, low, high, needs), defaults.field)});
#include "options.inc"
#undef VELDSPAR_OPTION
    return descriptions;
}

namespace {

const std::size_t kUsageIndent = 27;
const std::size_t kUsageWidth = 80;

// `text` in lines of at most kUsageWidth, each after kUsageIndent spaces but
// the first, which continues after `first`.
std::string wrapped(std::string first, const std::string& text) {
    std::string usage;
    // Pads up to the help column: "  -h, --help" has 12 characters and gets 15 spaces. An option
    // text that reaches the column gets a single space, and its help starts further right.
    std::string line =
        first + std::string(first.size() < kUsageIndent ? kUsageIndent - first.size() : 1, ' ');
    std::size_t start = 0;
    bool lineHasWord = false;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        // With 75 characters on the line, a 4-letter word makes exactly 80 and stays, while a
        // 5-letter one wraps. A line without a word yet takes its word whatever the length, so an
        // overlong word exceeds the width instead of leaving a blank line.
        if (lineHasWord && line.size() + 1 + word.size() > kUsageWidth) {
            usage += line + "\n";
            line = std::string(kUsageIndent, ' ');
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
        start = end + 1;
    }
    return usage + line + "\n";
}

}  // namespace

std::string optionsUsage() {
    std::string usage;
    for (const OptionDescription_s& option : optionDescriptions())
        usage +=
            wrapped("  " + option.spelling, option.help + " (default: " + option.defaultText +
                                                (option.values.empty() ? "" : "; " + option.values) + ")");
    // Added by hand because help is handled outside the table.
    return usage + wrapped("  -h, --help", "this text");
}
