// ReleaseMemory_Call: gives the C allocator's free memory back to the
// system, after a collection (gc()) has freed R's own. R frees its pages
// to the allocator, which keeps them; glibc's malloc_trim() returns every
// whole free page, not only the top of the heap. Elsewhere it does
// nothing. The value is 1L if memory was given back, else 0L.
#include <Rinternals.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "difftest/exports.h"

extern "C" KESTRIUM_EXPORT SEXP ReleaseMemory_Call()
{
    SEXP released = Rf_allocVector(INTSXP, 1);
#if defined(__GLIBC__)
    INTEGER(released)[0] = malloc_trim(0);
#else
    INTEGER(released)[0] = 0;
#endif
    return released;
}
