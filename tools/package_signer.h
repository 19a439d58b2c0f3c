// Signing update packages on the build host (mkpkg, tests): Ed25519 keys in PEM files and
// the signature block of package/package_signature.h. Links OpenSSL's libcrypto.
#pragma once

#include <string>

#include "package/package_signature.h"

// The signature check's function table filled with the linked libcrypto.
const CryptoFunctions* SIGN_LinkedCrypto();

// Writes a new Ed25519 key pair: the private key (PKCS#8 PEM, mode 0600, as `openssl
// genpkey -algorithm ed25519` writes it) and its public key (PEM, as `openssl pkey
// -pubout`). Neither file may exist. Returns 0, or -1 with *error.
int SIGN_GenerateKey(const char* private_path, const char* public_path, std::string* error);

// Reads the raw public key from a PEM file holding an Ed25519 public or private key.
// Returns 0, or -1 with *error.
int SIGN_ReadPublicKey(const char* path, uint8_t key[SIGNATURE_KEY_SIZE], std::string* error);

// Signs the package at path in place with the private key in key_path: refuses a table
// of more than 13 entries and a header tail (bytes 3968..4095) that is neither zero nor
// an earlier signature block. Returns 0 with the key id in id_text (65 bytes), or -1 with
// *error; the package is unchanged on failure.
int SIGN_SignPackage(const char* path, const char* key_path, char* id_text, std::string* error);
// The same on the package open for reading and writing at fd (left open); path only
// names it in *error.
int SIGN_SignPackageFd(int fd, const char* path, const char* key_path, char* id_text, std::string* error);
