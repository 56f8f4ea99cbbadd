// A source file's name as reports show it: a relative name joined to the
// directory it is relative to (the compile directory). The pass names a
// site's file this way and the symbolizer a frame's, so the two agree.
#pragma once

#include <string>

inline std::string joinedSourcePath(const std::string& file, const std::string& directory) {
    if (file.empty() || file[0] == '/' || directory.empty()) return file;
    return directory + (directory.back() == '/' ? "" : "/") + file;
}
