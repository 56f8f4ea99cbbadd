// The runtime's start and stop (startup.cpp).
#pragma once

// Set by the runtime's constructor; until then, as while the dynamic linker
// runs IFUNC resolvers, the hooks deliver nothing and touch no libc state.
bool runtimeStarted();

// Called when the program starts its first thread: from then on, exit stops
// the callbacks before any library is destroyed.
void stopDeliveryBeforeLibrariesUnload();

// Whether exit has stopped the callbacks.
bool deliveryStopping();
