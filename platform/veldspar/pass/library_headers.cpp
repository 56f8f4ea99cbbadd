#include "library_headers.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/Path.h>

#include <vector>

using namespace llvm;

// Passed by the wrappers as `-mllvm -veldspar-library-include=DIR`, once per
// directory the compiler searches for its own and the system's headers
// (its -internal-isystem directories). A path prefix such as /usr/ would also
// take in projects built under /usr/src or /usr/local/src.
static cl::list<std::string> libraryIncludes(
    "veldspar-library-include", cl::desc("A directory of the compiler's or the system's headers"),
    cl::ZeroOrMore);

namespace {

// With links and "..", as the compiler spells its directories, resolved, so
// that a header and its directory compare alike; lexically for a path that
// does not exist.
std::string canonicalPath(StringRef path) {
    SmallString<256> resolved;
    if (!sys::fs::real_path(path, resolved)) return resolved.str().str();
    resolved = path;
    sys::path::remove_dots(resolved, true);
    return resolved.str().str();
}

const std::vector<std::string>& libraryDirectories() {
    static const std::vector<std::string> directories = [] {
        std::vector<std::string> canonical;
        for (const std::string& directory : libraryIncludes) {
            std::string path = canonicalPath(directory);
            while (!path.empty() && path.back() == '/') path.pop_back();
            canonical.push_back(path + "/");
        }
        return canonical;
    }();
    return directories;
}

}  // namespace

bool LibraryHeaders::contains(const std::string& file) {
    if (file.empty() || libraryDirectories().empty()) return false;
    auto known = known_.find(file);
    if (known != known_.end()) return known->second;
    std::string path = canonicalPath(file);
    bool inside = false;
    for (const std::string& directory : libraryDirectories())
        inside = inside || StringRef(path).startswith(directory);
    known_[file] = inside;
    return inside;
}
