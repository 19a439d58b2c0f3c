/*
 * Resolves the libcrypto functions at run time and hands out one shared table of pointers.
 * SIG_Crypto runs LoadOnce through pthread_once, which fills g_functions, g_loaded and g_error;
 * after that they are only read. SIG_LoadCrypto does the actual loading and touches none of this
 * state itself.
 */
#include "package/crypto_library.h"

#include <pthread.h>

#include <cstdio>

#include "base/log.h"
#include "base/shared_library.h"

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
CryptoFunctions g_functions;
bool g_loaded = false;
char g_error[256];

void LoadOnce() {
  g_loaded = SIG_LoadCrypto(SIG_CryptoLibraryName(), &g_functions, g_error, sizeof g_error) == 0;
}

}  // namespace

const char* SIG_CryptoLibraryName() { return UPDATE_CRYPTO_LIBRARY; }

int SIG_LoadCrypto(const char* library, CryptoFunctions* out, char* error, unsigned size) {
  // Filled locally first, so a failed load leaves *out as it was.
  CryptoFunctions f{};
  const LibrarySymbol symbols[] = {
      LIBRARY_SYMBOL("EVP_MD_CTX_new", f.MdCtxNew),
      LIBRARY_SYMBOL("EVP_MD_CTX_free", f.MdCtxFree),
      LIBRARY_SYMBOL("EVP_sha256", f.Sha256),
      LIBRARY_SYMBOL("EVP_DigestInit_ex", f.DigestInit),
      LIBRARY_SYMBOL("EVP_DigestUpdate", f.DigestUpdate),
      LIBRARY_SYMBOL("EVP_DigestFinal_ex", f.DigestFinal),
      LIBRARY_SYMBOL("EVP_PKEY_new_raw_public_key", f.PkeyNewRawPublic),
      LIBRARY_SYMBOL("EVP_PKEY_free", f.PkeyFree),
      LIBRARY_SYMBOL("EVP_DigestVerifyInit", f.DigestVerifyInit),
      LIBRARY_SYMBOL("EVP_DigestVerify", f.DigestVerify),
  };
  // Kept loaded for the life of the process, like a linked library: the handle is not
  // closed after a successful load.
  void* handle = nullptr;
  const char* missing = nullptr;
  if (FUNC_LoadLibrary(library, &handle, symbols, sizeof symbols / sizeof symbols[0], error, size, &missing) != 0) {
    // With no missing symbol reported, error stays as FUNC_LoadLibrary left it.
    if (missing != nullptr) snprintf(error, size, "%s has no %s", library, missing);
    return -1;
  }
  *out = f;
  return 0;
}

const CryptoFunctions* SIG_Crypto() {
  // A failed load is not retried: later calls skip LoadOnce and log the same g_error.
  pthread_once(&g_once, LoadOnce);
  if (!g_loaded) {
    UPDATE_LOG("%s\n", g_error);
    return nullptr;
  }
  return &g_functions;
}
