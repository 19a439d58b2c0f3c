/*
 * Resolves a table of functions from a library into the caller's pointers, in table order. The
 * handle is stored last, so a non-null handle means that every symbol was found.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <cstdio>

int FUNC_LoadLibrary(const char* soname, void** handle, const LibrarySymbol* symbols, size_t count,
                     char* error, size_t error_size, const char** missing) {
  if (missing != nullptr) *missing = nullptr;
  if (*handle != nullptr) return 0;
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    snprintf(error, error_size, "cannot load %s: %s", soname, reason != nullptr ? reason : "unknown error");
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    // Drops any older error, so that the dlerror below describes this lookup.
    dlerror();
    void* address = dlsym(library, symbols[i].Name);
    if (address == nullptr) {
      const char* reason = dlerror();
      snprintf(error, error_size, "cannot load %s: symbol %s: %s", soname, symbols[i].Name,
               reason != nullptr ? reason : "not found");
      if (missing != nullptr) *missing = symbols[i].Name;
      // Entries before i already point into the library, which dlclose may unmap, so they must not
      // survive it.
      for (size_t j = 0; j < count; ++j) *symbols[j].Address = nullptr;
      dlclose(library);
      return -1;
    }
    *symbols[i].Address = address;
  }
  *handle = library;
  return 0;
}
