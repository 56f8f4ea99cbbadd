// What the kit's tool library imports from PINVM.DLL, the VM that loads tools:
// a tool module announces itself once it is initialised and withdraws before
// a dynamic unload. PINVM.DLL exports both by these plain names.
#pragma once

#include <windows.h>

extern "C" {
void RegisterModule(HMODULE module);
void UnRegisterModule(HMODULE module);
}
