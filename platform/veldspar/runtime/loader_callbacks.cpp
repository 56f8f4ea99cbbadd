// dl_iterate_phdr calls the program's callback with the loader's lock held.
// A delivery made in that callback must not load the symbolizer: dlopen
// would wait for the loader's other lock, which a thread inside dlopen holds
// while it waits for the one this thread holds. The runtime precedes libc in
// the program's lookup order, so this definition takes the program's calls
// (and the unwinder's) and marks the thread for the length of the call.
#include <dlfcn.h>
#include <link.h>

#include "export.h"
#include "thread_state.h"

namespace {

typedef int (*PhdrCallback)(dl_phdr_info*, size_t, void*);
typedef int (*IteratePhdr)(PhdrCallback, void*);

}  // namespace

extern "C" VELDSPAR_EXPORT int dl_iterate_phdr(PhdrCallback callback, void* data) {
    static IteratePhdr libcIterate = reinterpret_cast<IteratePhdr>(dlsym(RTLD_NEXT, "dl_iterate_phdr"));
    ThreadState_s& thread = g_threadState;
    ++thread.insideLoader;
    int result = libcIterate(callback, data);
    --thread.insideLoader;
    return result;
}
