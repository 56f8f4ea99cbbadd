/*
 * Keeps the console channels' target descriptor in one relaxed atomic, standard output until it is
 * set.
 */
#include "console_descriptor.h"

#include <unistd.h>

namespace {

int g_consoleDescriptor = STDOUT_FILENO;

}  // namespace

int consoleDescriptor() { return __atomic_load_n(&g_consoleDescriptor, __ATOMIC_RELAXED); }

void KitSetConsoleDescriptor(int descriptor) {
    __atomic_store_n(&g_consoleDescriptor, descriptor, __ATOMIC_RELAXED);
}
