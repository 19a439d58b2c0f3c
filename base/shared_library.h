// Optional shared libraries loaded on first use: the library is opened with dlopen and
// a table of its functions is resolved at once, so a missing library or symbol is one
// error at the one place that needs it, and the executable starts without it.
#pragma once

#include <cstddef>

// One function to resolve: its name and where its address goes. Address points at a
// function pointer variable of the caller (see LIBRARY_SYMBOL).
struct LibrarySymbol {
  const char* Name;
  void** Address;
};

// Table entry for the function pointer variable `variable` named `name` in the library.
#define LIBRARY_SYMBOL(name, variable) \
  LibrarySymbol { name, reinterpret_cast<void**>(&(variable)) }

// Opens soname (once: a handle already in *handle is kept) and resolves every symbol of
// the table. Returns 0, or -1 with every address of the table cleared, the library
// closed and the loader's error, naming the library, in error (cut to error_size - 1).
// When a symbol is missing and missing is not nullptr, *missing is its name (for callers
// that word that failure themselves); it is nullptr for any other outcome.
// Not thread-safe: callers that may race hold a lock of their own.
int FUNC_LoadLibrary(const char* soname, void** handle, const LibrarySymbol* symbols, size_t count,
                     char* error, size_t error_size, const char** missing = nullptr);
