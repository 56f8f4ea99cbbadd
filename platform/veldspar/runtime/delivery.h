// Delivering one access to the tool: the hooks' slow paths.
#ifndef VELDSPAR_DELIVERY_H
#define VELDSPAR_DELIVERY_H

#include "thread_state.h"

// `candidate`: the thread's countdown ran out or the site has no record yet,
// so the access may be chosen; otherwise it met a flight at its address.
// `frame` is the before-hook's.
void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                   uintptr_t frame, bool candidate);

void deliverAfter(ThreadState_s& thread, veldspar_site* site, void* addr);

#endif
