/*
 * Resolves a command name to a file and classifies that file by its contents, so that the launcher
 * can choose how to run it. findProgram tests the paths of searchCandidates with executableError;
 * programKind then reads the ELF data or the "#!" line of the file. For an x86-64 file that does
 * not name the runtime itself, librariesNeedRuntime walks the libraries it needs, with findLibrary
 * following the loader's search order.
 */
#include "program_file.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "elf_file.h"

namespace {

const char kRuntimeLibrary[] = "libveldspar.so";
// Bounds the walk through a program's libraries.
const std::size_t kMaxLibraries = 1000;

// A file for another machine counts as no match, so findLibrary goes on to the next directory.
bool isLibraryFile(const std::string& path, ElfFile_s& file) {
    return readElfFile(path, file) && file.x86_64;
}

// Appends directories in file order, those of an include at the place where it stands, because
// findLibrary takes the first match. A file that cannot be opened adds none.
void addConfiguredDirectories(const std::string& configuration, int depth,
                              std::vector<std::string>& directories) {
    std::ifstream input(configuration);
    std::string line;
    // The limit ends files that include each other in a circle: the first is read at depth 0, and
    // one reached at depth 8 adds nothing.
    while (depth < 8 && std::getline(input, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word != "include") {
            directories.push_back(word);
            continue;
        }
        while (words >> word) {
            std::string pattern = word[0] == '/' ? word : "/etc/" + word;
            glob_t matches;
            if (glob(pattern.c_str(), 0, nullptr, &matches) == 0)
                for (std::size_t i = 0; i < matches.gl_pathc; ++i)
                    addConfiguredDirectories(matches.gl_pathv[i], depth + 1, directories);
            globfree(&matches);
        }
    }
}

// Where the loader looks last: the directories of its configuration (its
// cache is made of those), then its built-in ones.
const std::vector<std::string>& systemDirectories() {
    // Built on the first call and kept, so the configuration is read once per process.
    static const std::vector<std::string> directories = [] {
        std::vector<std::string> found;
        addConfiguredDirectories("/etc/ld.so.conf", 0, found);
        for (const char* directory : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64",
                                      "/usr/lib64", "/lib", "/usr/lib"})
            found.push_back(directory);
        return found;
    }();
    return directories;
}

// Null or empty gives no directories, but an empty entry within a list means the current one:
// "/a::/b" gives "/a", ".", "/b", and "/a:" gives "/a", ".".
std::vector<std::string> pathDirectories(const char* libraryPath) {
    std::vector<std::string> directories;
    std::string list = libraryPath != nullptr ? libraryPath : "";
    std::size_t start = 0;
    while (!list.empty() && start <= list.size()) {
        std::size_t end = list.find_first_of(":;", start);
        if (end == std::string::npos) end = list.size();
        directories.push_back(end > start ? list.substr(start, end - start) : ".");
        start = end + 1;
    }
    return directories;
}

// The file the loader would take for `name`, needed by `loader`; `rpath`
// holds the DT_RPATH directories of the chain that loaded it.
std::string findLibrary(const std::string& name, const ElfFile_s& loader,
                        const std::vector<std::string>& rpath, const std::vector<std::string>& libraryPath,
                        ElfFile_s& file) {
    if (name.find('/') != std::string::npos) return isLibraryFile(name, file) ? name : std::string();
    std::vector<const std::vector<std::string>*> lists;
    // A DT_RUNPATH makes the loader ignore the whole inherited DT_RPATH chain, and is itself
    // searched only after LD_LIBRARY_PATH.
    if (loader.runpath.empty()) lists.push_back(&rpath);
    lists.push_back(&libraryPath);
    lists.push_back(&loader.runpath);
    lists.push_back(&systemDirectories());
    for (const std::vector<std::string>* list : lists)
        for (const std::string& directory : *list) {
            std::string candidate = directory + "/" + name;
            if (isLibraryFile(candidate, file)) return candidate;
        }
    return std::string();
}

// The runtime's name settles the answer before any search, so the runtime itself need not be found
// on disk. A library that is not found is passed over with everything it would have brought.
bool librariesNeedRuntime(const ElfFile_s& program, const char* libraryPath) {
    struct Pending_s {
        ElfFile_s file;
        std::vector<std::string> rpath;
    };
    std::vector<std::string> path = pathDirectories(libraryPath);
    std::vector<Pending_s> pending{{program, program.rpath}};
    std::set<std::string> seen;
    while (!pending.empty() && seen.size() < kMaxLibraries) {
        Pending_s loader = pending.back();
        pending.pop_back();
        for (const std::string& name : loader.file.needed) {
            if (name == kRuntimeLibrary) return true;
            ElfFile_s library;
            std::string found = findLibrary(name, loader.file, loader.rpath, path, library);
            // Libraries may need each other; a path already in `seen` is not queued again, which
            // ends such circles.
            if (found.empty() || !seen.insert(found).second) continue;
            // Each library gets its own copy of the chain, since what one adds must not reach its
            // siblings.
            std::vector<std::string> rpath = loader.rpath;
            if (library.runpath.empty())
                rpath.insert(rpath.end(), library.rpath.begin(), library.rpath.end());
            pending.push_back({library, rpath});
        }
    }
    return false;
}

}  // namespace

int executableError(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno;
    // Directories usually carry execute permission, so access alone would accept them.
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EACCES;
    if (access(path.c_str(), X_OK) != 0) return errno;
    return 0;
}

std::vector<std::string> searchCandidates(const std::string& program, const char* path) {
    std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    // With <= a trailing colon still yields its empty last entry: "/bin:" gives "/bin/x" and "./x"
    // for a program x.
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(start, end - start);
        candidates.push_back((directory.empty() ? "." : directory) + "/" + program);
        start = end + 1;
    }
    return candidates;
}

std::string findProgram(const std::string& program, int& error) {
    if (program.find('/') != std::string::npos) {
        error = executableError(program);
        return error == 0 ? program : std::string();
    }
    // Stays the answer when no candidate exists. It is not reset when a later candidate succeeds,
    // so callers must test the returned path, not `error`.
    error = ENOENT;
    for (const std::string& candidate : searchCandidates(program, std::getenv("PATH"))) {
        int candidateError = executableError(candidate);
        if (candidateError == 0) return candidate;
        // As execvp does: a match that cannot be run is remembered, but a
        // later directory may still hold one that can.
        if (candidateError != ENOENT && candidateError != ENOTDIR) error = candidateError;
    }
    return std::string();
}

ProgramKind programKind(const std::string& path, const char* libraryPath) {
    // Tested first: the readers below fail on such a file too, and it would pass for
    // ProgramKind::other.
    if (access(path.c_str(), R_OK) != 0) return ProgramKind::unreadable;
    ElfFile_s file;
    if (readElfFile(path, file)) {
        if (!file.x86_64) return ProgramKind::foreignElf;
        // Must come before the walk, which would also answer true for a direct need and so report
        // hostsInstrumented.
        if (std::find(file.needed.begin(), file.needed.end(), kRuntimeLibrary) != file.needed.end())
            return ProgramKind::instrumented;
        return librariesNeedRuntime(file, libraryPath) ? ProgramKind::hostsInstrumented
                                                       : ProgramKind::plainElf;
    }
    std::string interpreter;
    std::string argument;
    return readInterpreterLine(path, interpreter, argument) ? ProgramKind::script : ProgramKind::other;
}

bool readInterpreterLine(const std::string& path, std::string& interpreter, std::string& argument) {
    // The kernel reads this much of the file for it.
    char head[256];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, head, sizeof head);
    close(fd);
    // A failed read gives -1 and is caught here, before the cast to an unsigned size.
    if (got < 2 || head[0] != '#' || head[1] != '!') return false;
    std::string line(head + 2, static_cast<std::size_t>(got) - 2);
    line = line.substr(0, line.find('\n'));
    const char* blanks = " \t";
    std::size_t start = line.find_first_not_of(blanks);
    if (start == std::string::npos) return false;
    std::size_t end = line.find_first_of(blanks, start);
    interpreter = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    argument.clear();
    // Blanks inside the argument are kept, those around it dropped: "#!/bin/x  -a  b " gives
    // "/bin/x" and "-a  b".
    if (end != std::string::npos) {
        std::size_t first = line.find_first_not_of(blanks, end);
        if (first != std::string::npos)
            argument = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    }
    return true;
}
