#pragma once

// OpenSSL's libcrypto, opened at its first use rather than at the start:
// mapping and relocating it is a good part of what starting the program
// costs, and a start that hashes or verifies nothing has no use for it.

// The address of one of the library's functions; null when the library or
// the function is missing. The library stays open: what it made (digest
// contexts, keys) may outlive any owner.
void* cryptoFunction(const char* name);

template <typename Function>
Function cryptoFunction(const char* name)
{
    return reinterpret_cast<Function>(cryptoFunction(name));
}
