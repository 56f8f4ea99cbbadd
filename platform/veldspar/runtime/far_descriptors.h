// The runtime's own files (the log, the symbolizer's modules) sit on
// descriptors far above the program's, close-on-exec, so that the program's
// own open() returns what it would natively and what it execs inherits none.
#pragma once

// Moves `descriptor` to a free descriptor near the top of the process's
// limit (at most 1024: the kernel's table grows to the highest descriptor)
// and closes it; unchanged when none is free there. Negative stays negative.
int moveFarAbove(int descriptor);
