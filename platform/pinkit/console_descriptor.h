// Linux: the file descriptor the console channels write to, standard output
// unless the framework names another before the tool's init (the launcher's
// --log-file). The framework finds the setter in the tool module by name.
#pragma once

int consoleDescriptor();

extern "C" __attribute__((visibility("default"))) void KitSetConsoleDescriptor(int descriptor);
