/* Built with -fPIC, as for a shared library: a definition of default
 * visibility may be bound at run time to another module's copy, built
 * without us, so a call to it needs a release check; a hidden or static one
 * cannot (see check_sites.sh). */
#include <stdio.h>

#define KEEP __attribute__((noinline))

long plain;

KEEP void exported(void) { plain = 1; }
__attribute__((visibility("hidden"))) KEEP void hidden(void) { plain = 2; }
KEEP static void local(void) { plain = 3; }
KEEP static void calls_exported(void) { exported(); } // release
KEEP static void calls_hidden(void) { hidden(); } // norelease
KEEP static void calls_local(void) { local(); } // norelease

int main(void)
{
    calls_exported();
    calls_hidden();
    calls_local();
    printf("%ld\n", plain);
    return 0;
}
