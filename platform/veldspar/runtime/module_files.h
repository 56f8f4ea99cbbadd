// libdwfl's callbacks that open the modules' files and their separate debug
// information, every descriptor close-on-exec and far above the program's
// (far_descriptors.h): a program that execs after a report must not hand our
// files on to what it runs.
#pragma once

#include <elfutils/libdwfl.h>

int findModuleFile(Dwfl_Module* module, void** userData, const char* moduleName, Dwarf_Addr base,
                   char** fileName, Elf** elf);

int findModuleDebugFile(Dwfl_Module* module, void** userData, const char* moduleName, Dwarf_Addr base,
                        const char* fileName, const char* debugLink, GElf_Word debugLinkCrc,
                        char** debugFileName);
