#include "options.h"

#include <unistd.h>

#include <cctype>

Options_s defaultOptions() {
    Options_s options;
    options.help = false;
    return options;
}

bool parseOptionWords(const std::vector<std::string>& words, Options_s& options,
                      std::size_t& consumed, std::string& error) {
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
            options.tool = words[i + 1];
            i += 2;
        } else {
            error = "unknown option '" + word + "'";
            return false;
        }
    }
    consumed = i;
    return true;
}

std::vector<std::string> optionWords(const Options_s& options) {
    std::vector<std::string> words;
    if (!options.tool.empty()) {
        words.push_back("-t");
        words.push_back(options.tool);
    }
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

const char* optionsUsage() {
    return "  -t TOOL              the tool module to load (default: veldspar-brisklet.so\n"
           "                       beside libveldspar.so)\n"
           "  -h, --help           this text\n";
}
