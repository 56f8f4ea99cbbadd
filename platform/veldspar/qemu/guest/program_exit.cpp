// The loader runs this library's destructors from exit's last handler, after
// the program's own: the plug-in so tells exit from _exit.
#include "guest_call.h"

namespace {

__attribute__((destructor)) void tellExiting() { guestCall(VELDSPAR_GUEST_EXITING); }

}  // namespace
