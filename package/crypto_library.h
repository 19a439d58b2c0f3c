// The functions of OpenSSL's libcrypto that the signature check uses. The library is
// loaded on first use, not at start: most runs (no key on the recorder, information
// requests, the flash applets) never need it, and linking it costs every start.
#pragma once

#include <openssl/evp.h>

// One pointer per function, all resolved at once when the library is loaded.
struct CryptoFunctions {
  decltype(&EVP_MD_CTX_new) MdCtxNew;
  decltype(&EVP_MD_CTX_free) MdCtxFree;
  decltype(&EVP_sha256) Sha256;
  decltype(&EVP_DigestInit_ex) DigestInit;
  decltype(&EVP_DigestUpdate) DigestUpdate;
  decltype(&EVP_DigestFinal_ex) DigestFinal;
  decltype(&EVP_PKEY_new_raw_public_key) PkeyNewRawPublic;
  decltype(&EVP_PKEY_free) PkeyFree;
  decltype(&EVP_DigestVerifyInit) DigestVerifyInit;
  decltype(&EVP_DigestVerify) DigestVerify;
};

// The library's file name, a build setting (UPDATE_CRYPTO_LIBRARY).
const char* SIG_CryptoLibraryName();

// Loads library and resolves every function into *out. Returns 0, or -1 with the
// reason (naming the library and the missing symbol) in error (size bytes).
int SIG_LoadCrypto(const char* library, CryptoFunctions* out, char* error, unsigned size);

// The process-wide table, loading SIG_CryptoLibraryName() on the first call (thread
// safe). nullptr when it cannot be loaded; the reason is then logged on every call.
const CryptoFunctions* SIG_Crypto();
