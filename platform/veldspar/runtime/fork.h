// Keeps the runtime and the tool usable in the child of a fork.
#ifndef VELDSPAR_FORK_H
#define VELDSPAR_FORK_H

// Called once from the runtime's constructor.
void watchForks();

#endif
