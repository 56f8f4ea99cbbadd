/*
 * Turns file names into URIs by text alone, without resolving symbolic links. sourceRoot must come
 * first: rootUri and artifactUri take its result, and the prefix test in artifactUri works only on
 * a normal root without a trailing slash.
 */
#include "source_uri.h"

#include <cstdio>
#include <filesystem>

namespace {

// Every byte but the unreserved ones and "/" percent-encoded, so that any
// file name is a valid URI reference (and a ":" starts no scheme).
std::string percentEncoded(const std::string& path) {
    std::string uri;
    // Unsigned, so that a byte above 0x7F prints as two hex digits and fits the buffer.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        uri += escaped;
    }
    return uri;
}

}  // namespace

std::string sourceRoot(const std::string& directory) {
    if (directory.empty()) return "";
    std::filesystem::path root = std::filesystem::absolute(directory).lexically_normal();
    // Normalizing keeps a trailing slash: "/src/./lib/" becomes "/src/lib/", then "/src/lib". A
    // lone "/" stays.
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// `root` must not be empty, since its last character is read.
std::string rootUri(const std::string& root) {
    return "file://" + percentEncoded(root) + (root.back() == '/' ? "" : "/");
}

ArtifactUri_s artifactUri(const std::string& file, const std::string& root) {
    std::string normal = std::filesystem::path(file).lexically_normal().string();
    // The added slash keeps "/src2/a.c" from counting as under "/src".
    std::string base = root == "/" ? root : root + "/";
    if (!root.empty() && normal.size() > base.size() && normal.compare(0, base.size(), base) == 0)
        return {percentEncoded(normal.substr(base.size())), true};
    return {"file://" + percentEncoded(normal), false};
}
