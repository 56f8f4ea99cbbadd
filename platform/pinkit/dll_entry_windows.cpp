// The loader entry of a tool module on Windows (the module links with
// --entry=PinToolDllEntry). The C runtime's own entry runs the static
// initialisers at process attach and the exit list at detach; around it the
// module is registered with the VM while it is loaded. Dynamic unloads
// unregister it; at process exit (reserved non-null) the VM is going away
// itself. Thread notifications go to the runtime alone.
#include <windows.h>

#include "pinvm.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI PinToolDllEntry(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) UnRegisterModule(module);
    BOOL result = DllMainCRTStartup(module, reason, reserved);
    if (reason == DLL_PROCESS_ATTACH && result) RegisterModule(module);
    return result;
}
