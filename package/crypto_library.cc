#include "package/crypto_library.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>

#include "front/log.h"

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
CryptoFunctions g_functions;
bool g_loaded = false;
char g_error[256];

void LoadOnce() {
  g_loaded = SIG_LoadCrypto(SIG_CryptoLibraryName(), &g_functions, g_error, sizeof g_error) == 0;
}

// Resolves name into *slot. Returns false (with the reason) when it is missing.
template <typename F>
bool Resolve(void* handle, const char* library, const char* name, F* slot, char* error, unsigned size) {
  *slot = reinterpret_cast<F>(dlsym(handle, name));
  if (*slot != nullptr) return true;
  snprintf(error, size, "%s has no %s", library, name);
  return false;
}

}  // namespace

const char* SIG_CryptoLibraryName() { return UPDATE_CRYPTO_LIBRARY; }

int SIG_LoadCrypto(const char* library, CryptoFunctions* out, char* error, unsigned size) {
  // Kept loaded for the life of the process, like a linked library.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    snprintf(error, size, "cannot load %s: %s", library, why != nullptr ? why : "unknown error");
    return -1;
  }
  CryptoFunctions f{};
  bool ok = Resolve(handle, library, "EVP_MD_CTX_new", &f.MdCtxNew, error, size) &&
            Resolve(handle, library, "EVP_MD_CTX_free", &f.MdCtxFree, error, size) &&
            Resolve(handle, library, "EVP_sha256", &f.Sha256, error, size) &&
            Resolve(handle, library, "EVP_DigestInit_ex", &f.DigestInit, error, size) &&
            Resolve(handle, library, "EVP_DigestUpdate", &f.DigestUpdate, error, size) &&
            Resolve(handle, library, "EVP_DigestFinal_ex", &f.DigestFinal, error, size) &&
            Resolve(handle, library, "EVP_PKEY_new_raw_public_key", &f.PkeyNewRawPublic, error, size) &&
            Resolve(handle, library, "EVP_PKEY_free", &f.PkeyFree, error, size) &&
            Resolve(handle, library, "EVP_DigestVerifyInit", &f.DigestVerifyInit, error, size) &&
            Resolve(handle, library, "EVP_DigestVerify", &f.DigestVerify, error, size);
  if (!ok) {
    dlclose(handle);
    return -1;
  }
  *out = f;
  return 0;
}

const CryptoFunctions* SIG_Crypto() {
  pthread_once(&g_once, LoadOnce);
  if (!g_loaded) {
    UPDATE_LOG("%s\n", g_error);
    return nullptr;
  }
  return &g_functions;
}
