// Files of a report as SARIF artifact locations.
#pragma once

#include <string>

struct ArtifactUri_s {
    std::string uri;
    bool underRoot = false;  // relative to the source root
};

// An absolute, lexically normal directory: `directory` joined to the current
// one when relative. Empty when `directory` is.
std::string sourceRoot(const std::string& directory);

// `root` as the URI that relative locations are based on ("file:///src/").
std::string rootUri(const std::string& root);

// An absolute file under `root` as a URI reference relative to it, any
// other as a file: URI.
ArtifactUri_s artifactUri(const std::string& file, const std::string& root);
