// Keeps the runtime and the tool usable in the child of a fork.
#pragma once

// Called once from the runtime's constructor.
void watchForks();
