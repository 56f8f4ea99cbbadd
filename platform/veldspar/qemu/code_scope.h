// Which guest code delivers its accesses: by default the program's own
// modules, its executable and any library outside the system's directories
// (/lib*, /usr), never the backend's own guest library; --libraries adds
// system libraries by name ("libgomp" for libgomp.so.1). The system's
// libraries synchronise through plain moves the backend cannot tell from
// racing ones (a mutex's owner field, a pool's free lists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `names` as --libraries gives them, comma separated; the lib directory is
// where the backend's own files are.
void setCodeScope(const std::string& names, const std::string& libDirectory);

// Whether code at `address` (mapped when it is translated) is in scope.
bool codeInScope(uint64_t address);

// Whether a module's file (as /proc/self/maps names it) is in scope.
bool moduleFileInScope(const std::string& file);

// Where the program's executable is mapped (its ELF header), 0 if unknown.
uint64_t programBase();

// The mapping holding `address`; false for none.
bool mappingAt(uint64_t address, uint64_t& start, uint64_t& end);

// The file a guest address lies in, as /proc/self/maps names it; "" for none.
std::string mappedFileAt(uint64_t address);
