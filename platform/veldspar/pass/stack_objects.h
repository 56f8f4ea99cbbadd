// Tells the runtime where each named local lives whose address may reach
// another thread (a thread's argument, an OpenMP region's shared variable, a
// lambda's capture, a handle a library keeps), so that an access through a pointer to it names it:
// __veldspar_stack_object where its lifetime starts,
// __veldspar_stack_object_end where it ends (runtime/site.h).
#pragma once

namespace llvm {
class Function;
}
class SiteRecords;

// False when the function has no such local.
bool reportStackObjects(llvm::Function& function, SiteRecords& strings);
