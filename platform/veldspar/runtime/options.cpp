#include "options.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

Options_s defaultOptions() {
    Options_s options;
    options.help = false;
    options.everyAccess = false;
    // Chosen on the race corpus (tests/corpus/eval): shorter holds found
    // fewer of its races, and neither more frequent choices nor a larger
    // budget found more. With open flights each site's first access in
    // each thread finds most races: a candidate in 100 accesses found as
    // many as one in 10 at less cost, and 16 flights as many as 64.
    options.delayMinUs = 500;
    options.delayMaxUs = 2000;
    options.delayEvery = 100;
    options.delayBudget = 10;
    options.flights = 16;
    options.seedGiven = false;
    options.seed = 0;
    options.countAccesses = false;
    options.reportsPerRace = 1;
    options.summary = true;
    options.errorExitcode = -1;
    return options;
}

namespace {

const uint32_t kMaxDelayUs = 1000000;

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed > limit) return false;
    value = parsed;
    return true;
}

bool parseDelay(const std::string& text, Options_s& options) {
    std::size_t colon = text.find(':');
    uint64_t low = 0;
    uint64_t high = 0;
    if (!parseUnsigned(text.substr(0, colon), kMaxDelayUs, low)) return false;
    if (colon == std::string::npos)
        high = low;
    else if (!parseUnsigned(text.substr(colon + 1), kMaxDelayUs, high) || high < low)
        return false;
    options.delayMinUs = static_cast<uint32_t>(low);
    options.delayMaxUs = static_cast<uint32_t>(high);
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
    return digits > 0 && points <= 1;
}

bool parsePercent(const std::string& text, double& value) {
    if (!isPlainDecimal(text)) return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(parsed >= 0 && parsed <= 100)) return false;
    value = parsed;
    return true;
}

// One "--name=value" option; false with `error` set when the value is bad,
// and false with `error` empty when `name` is none of these.
bool parseValueOption(const std::string& name, const std::string& value, Options_s& options,
                      std::string& error) {
    uint64_t number = 0;
    if (name == "--delay-us") {
        if (parseDelay(value, options)) return true;
        error = "--delay-us needs MIN or MIN:MAX microseconds, MIN <= MAX <= 1000000, not '" + value + "'";
    } else if (name == "--delay-every") {
        if (parseUnsigned(value, UINT32_MAX, number) && number > 0) {
            options.delayEvery = static_cast<uint32_t>(number);
            return true;
        }
        error = "--delay-every needs a whole number from 1 to 4294967295, not '" + value + "'";
    } else if (name == "--delay-budget") {
        if (parsePercent(value, options.delayBudget)) return true;
        error = "--delay-budget needs a decimal percentage from 0 to 100, not '" + value + "'";
    } else if (name == "--flights") {
        if (parseUnsigned(value, kMaxFlights, number)) {
            options.flights = static_cast<uint32_t>(number);
            return true;
        }
        error = "--flights needs a whole number from 0 to " + std::to_string(kMaxFlights) + ", not '" +
                value + "'";
    } else if (name == "--seed") {
        if (parseUnsigned(value, UINT64_MAX, options.seed)) {
            options.seedGiven = true;
            return true;
        }
        error = "--seed needs a whole number from 0 to 18446744073709551615, not '" + value + "'";
    } else if (name == "--reports-per-race") {
        if (parseUnsigned(value, UINT32_MAX, number)) {
            options.reportsPerRace = static_cast<uint32_t>(number);
            return true;
        }
        error = "--reports-per-race needs a whole number from 0 to 4294967295, not '" + value + "'";
    } else if (name == "--summary") {
        if (value == "yes" || value == "no") {
            options.summary = value == "yes";
            return true;
        }
        error = "--summary needs yes or no, not '" + value + "'";
    } else if (name == "--error-exitcode") {
        if (parseUnsigned(value, 255, number)) {
            options.errorExitcode = static_cast<int>(number);
            return true;
        }
        error = "--error-exitcode needs a whole number from 0 to 255, not '" + value + "'";
    } else if (name == "--log-file") {
        if (!value.empty()) {
            options.logFile = value;
            return true;
        }
        error = "--log-file needs a file name";
    }
    return false;
}

bool isSamplingOption(const std::string& name) {
    return name == "--delay-us" || name == "--delay-every" || name == "--delay-budget" || name == "--seed";
}

}  // namespace

bool parseOptionWords(const std::vector<std::string>& words, Options_s& options, std::size_t& consumed,
                      std::string& error) {
    std::string sampling;  // the last sampling option given
    bool everyAccessGiven = false;
    std::size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 2 || word[0] != '-') break;
        if (word == "-h" || word == "--help") {
            options.help = true;
            ++i;
        } else if (word == "-t") {
            if (i + 1 == words.size() || words[i + 1].empty()) {
                error = "-t needs a tool module";
                return false;
            }
            // A tool file whose name starts with '-' can still be named ./-x.so.
            if (words[i + 1][0] == '-') {
                error = "-t needs a tool module, not the option '" + words[i + 1] + "'";
                return false;
            }
            options.tool = words[i + 1];
            i += 2;
        } else if (word == "--every-access") {
            everyAccessGiven = true;
            ++i;
        } else if (word == "--count-accesses") {
            options.countAccesses = true;
            ++i;
        } else {
            std::size_t equals = word.find('=');
            std::string name = word.substr(0, equals);
            if (equals == std::string::npos) {
                Options_s probe = defaultOptions();
                std::string probeError;
                if (!parseValueOption(name, "", probe, probeError) && !probeError.empty())
                    error = name + " needs a value: " + name + "=VALUE";
                else
                    error = "unknown option '" + word + "'";
                return false;
            }
            if (!parseValueOption(name, word.substr(equals + 1), options, error)) {
                if (error.empty()) error = "unknown option '" + word + "'";
                return false;
            }
            if (isSamplingOption(name)) sampling = name;
            ++i;
        }
    }
    if (everyAccessGiven && !sampling.empty()) {
        error = "--every-access holds no access and chooses none; it does not combine with " + sampling;
        return false;
    }
    // Across lists the later list's mode wins: --every-access drops an earlier
    // list's sampling settings, a sampling option an earlier --every-access.
    if (everyAccessGiven) {
        Options_s defaults = defaultOptions();
        options.delayMinUs = defaults.delayMinUs;
        options.delayMaxUs = defaults.delayMaxUs;
        options.delayEvery = defaults.delayEvery;
        options.delayBudget = defaults.delayBudget;
        options.seedGiven = defaults.seedGiven;
        options.seed = defaults.seed;
        options.everyAccess = true;
    } else if (!sampling.empty()) {
        options.everyAccess = false;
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
    if (consumed != words.size()) {
        error = "VELDSPAR_OPTIONS: unexpected word '" + words[consumed] + "'";
        return false;
    }
    if (options.help) {
        error = "VELDSPAR_OPTIONS: -h belongs on the launcher's command line";
        return false;
    }
    return true;
}

std::vector<std::string> optionWords(const Options_s& options) {
    std::vector<std::string> words;
    Options_s defaults = defaultOptions();
    if (!options.tool.empty()) {
        words.push_back("-t");
        words.push_back(options.tool);
    }
    if (options.everyAccess) words.push_back("--every-access");
    if (options.delayMinUs != defaults.delayMinUs || options.delayMaxUs != defaults.delayMaxUs)
        words.push_back("--delay-us=" + std::to_string(options.delayMinUs) + ":" +
                        std::to_string(options.delayMaxUs));
    if (options.delayEvery != defaults.delayEvery)
        words.push_back("--delay-every=" + std::to_string(options.delayEvery));
    if (options.delayBudget != defaults.delayBudget) {
        char budget[32];
        std::snprintf(budget, sizeof budget, "%.17g", options.delayBudget);
        words.push_back(std::string("--delay-budget=") + budget);
    }
    if (options.flights != defaults.flights) words.push_back("--flights=" + std::to_string(options.flights));
    if (options.seedGiven) words.push_back("--seed=" + std::to_string(options.seed));
    if (options.countAccesses) words.push_back("--count-accesses");
    if (options.reportsPerRace != defaults.reportsPerRace)
        words.push_back("--reports-per-race=" + std::to_string(options.reportsPerRace));
    if (!options.summary) words.push_back("--summary=no");
    if (options.errorExitcode >= 0)
        words.push_back("--error-exitcode=" + std::to_string(options.errorExitcode));
    if (!options.logFile.empty()) words.push_back("--log-file=" + options.logFile);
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
            if (c == '\\' || std::isspace(static_cast<unsigned char>(c))) text += '\\';
            text += c;
        }
    }
    return text;
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string directory(4096, '\0');
    if (getcwd(&directory[0], directory.size()) == nullptr) return path;
    directory.resize(directory.find('\0'));
    return directory + "/" + path;
}

std::string optionsUsage() {
    Options_s defaults = defaultOptions();
    char budget[32];
    std::snprintf(budget, sizeof budget, "%g", defaults.delayBudget);
    return "  -t TOOL                  the tool module to load (default: veldspar-brisklet.so\n"
           "                           in the lib directory beside bin)\n"
           "  --every-access           deliver every instrumented access, hold none\n"
           "  --delay-every=N          otherwise: make one access in N on average, per\n"
           "                           thread, a candidate to deliver (default " +
           std::to_string(defaults.delayEvery) +
           ");\n"
           "                           each site's first access in each thread is chosen,\n"
           "                           and sites chosen often are passed over more; other\n"
           "                           accesses are delivered only when another thread\n"
           "                           has a chosen access in flight at their address\n"
           "  --flights=N              keep up to N chosen accesses of a thread in flight\n"
           "                           until its next release point, where they end after\n"
           "                           a pause (default " +
           std::to_string(defaults.flights) + ", at most " + std::to_string(kMaxFlights) +
           "); 0: a chosen access\n"
           "                           ends right after it, and only writes off the\n"
           "                           thread's own stack and outside library headers are\n"
           "                           chosen\n"
           "  --delay-us=MIN[:MAX]     hold a chosen write, or a release with flights\n"
           "                           open, MIN to MAX microseconds, at\n"
           "                           random (default " +
           std::to_string(defaults.delayMinUs) + ":" + std::to_string(defaults.delayMaxUs) + "; at most " +
           std::to_string(kMaxDelayUs) +
           ")\n"
           "  --delay-budget=PERCENT   stop holding while a thread has spent more than\n"
           "                           PERCENT of its time held (default " +
           budget +
           "); nothing is held\n"
           "                           while the program runs one thread\n"
           "  --seed=S                 seed of the choice (default: a new one each run)\n"
           "  --count-accesses         print \"veldspar: N accesses delivered\" at exit\n"
           "  --reports-per-race=N     deliver at most N meetings of each pair of racing\n"
           "                           accesses (kind, file, line), so N reports per\n"
           "                           race; 0: every meeting, as --every-access does\n"
           "                           (default " +
           std::to_string(defaults.reportsPerRace) +
           ")\n"
           "  --summary=yes|no         print the races found on standard error at exit\n"
           "                           (default yes)\n"
           "  --error-exitcode=N       exit with N at exit after a reported race\n"
           "                           (default: the program's own status)\n"
           "  --log-file=PATH          write reports to PATH instead of standard output;\n"
           "                           %p in PATH stands for the process id\n"
           "  -h, --help               this text\n";
}
