// A source file's name as reports show it: a relative name joined to the
// directory it is relative to (the compile directory), with "." and ".."
// taken out lexically (/usr/bin/../lib/x.h reads /usr/lib/x.h). The pass
// names a site's file this way and the symbolizer a frame's, so the two agree.
#pragma once

#include <string>
#include <vector>

// ".." past the root of an absolute name stays at the root; a relative name
// keeps its leading "..".
inline std::string lexicallyNormalPath(const std::string& path) {
    if (path.empty()) return path;
    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        if (part == ".." && absolute) continue;
        parts.push_back(part);
    }
    std::string normal = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) normal += (i > 0 ? "/" : "") + parts[i];
    return normal.empty() ? "." : normal;
}

inline std::string joinedSourcePath(const std::string& file, const std::string& directory) {
    if (file.empty() || file[0] == '/' || directory.empty()) return lexicallyNormalPath(file);
    return lexicallyNormalPath(directory + "/" + file);
}
