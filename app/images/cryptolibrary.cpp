/*
 * Opens the library once; a failed open is not tried again.
 */
#include "cryptolibrary.h"

#include <dlfcn.h>

void* cryptoFunction(const char* name)
{
    static void* const library = dlopen(MIRABO_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}
