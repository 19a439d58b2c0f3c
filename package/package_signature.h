// Signed packages: the signature block in the header area's last 128 bytes, the public
// keys of the recorder and the check that a package was signed by one of them.
//
// Block (offset 3968): "PKGSIG01", the key id (SHA-256 of the signer's raw 32-byte
// Ed25519 public key), the 64-byte Ed25519 signature, 24 zero bytes. The signature is
// pure Ed25519 over the SHA-256 digest of bytes 0..3967 followed by bytes 4096..end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/heap_buffer.h"
#include "package/crypto_library.h"
#include "package/package_reader.h"

constexpr int SIGNATURE_BLOCK_OFFSET = 3968;
constexpr int SIGNATURE_BLOCK_SIZE = 128;
constexpr int SIGNATURE_KEY_SIZE = 32;
constexpr int SIGNATURE_SIZE = 64;
constexpr int SIGNATURE_DIGEST_SIZE = 32;
// A table that ends at or before the block: 2052 + 13 * 144 = 3924.
constexpr uint32_t MAX_SIGNED_SUB_IMAGES = 13;
// Result of a package refused by the signature check (the reports and status files
// carry it like the other failure codes; exit status 248).
constexpr int UPDATE_SIGNATURE_REFUSED = -8;
// Folder of the recorder's public keys (build setting UPDATE_KEY_DIR).
constexpr const char* UPDATE_KEY_FOLDER = UPDATE_KEY_DIR;

struct SignatureBlock {
  uint8_t KeyId[SIGNATURE_DIGEST_SIZE];
  uint8_t Signature[SIGNATURE_SIZE];
};

// Bytes 104-127 of the block, zero in this format: a later format that needs them comes
// under a new magic, so a "PKGSIG01" block with anything there is refused.
constexpr int SIGNATURE_RESERVED_OFFSET = 104;

// 1 when raw (128 bytes) starts with "PKGSIG01" and its reserved bytes are zero; -1 when
// it starts with "PKGSIG01" but a reserved byte is not zero; *block filled in both cases.
// 0 without the magic.
int SIG_DecodeBlock(const uint8_t* raw, SignatureBlock* block);
// Writes the 128 bytes of block into raw, the reserved bytes zero.
void SIG_EncodeBlock(const SignatureBlock& block, uint8_t* raw);

// Reads the raw Ed25519 public key from the PEM text of a "PUBLIC KEY" (as `openssl pkey
// -pubout` writes it). Returns 0, or -1 for anything else (a private key included).
int SIG_ParsePublicKeyPem(const char* text, size_t size, uint8_t key[SIGNATURE_KEY_SIZE]);

// Lowercase hex of an id into text (65 bytes).
void SIG_FormatKeyId(const uint8_t id[SIGNATURE_DIGEST_SIZE], char* text);

// SHA-256 of bytes into digest. Returns 0 or -1.
int SIG_Sha256(const CryptoFunctions* crypto, const uint8_t* bytes, size_t size,
               uint8_t digest[SIGNATURE_DIGEST_SIZE]);

// Feeds count bytes found at file position pos into the signature digest ctx, except
// those of the block, which are copied into block instead. Returns 0 or -1.
int SIG_DigestChunk(const CryptoFunctions* crypto, EVP_MD_CTX* ctx, uint64_t pos, const uint8_t* bytes,
                    size_t count, uint8_t block[SIGNATURE_BLOCK_SIZE]);

// Reads the package from fd in one pass: the digest of everything but the block, the
// block's 128 bytes (zero where the file is shorter) and the file size. Returns 0 or -1.
int SIG_DigestPackage(const CryptoFunctions* crypto, int fd, uint8_t digest[SIGNATURE_DIGEST_SIZE],
                      uint8_t block[SIGNATURE_BLOCK_SIZE], uint64_t* size);

// 1 when signature is key's Ed25519 signature of digest, 0 when not, -1 on an error.
int SIG_VerifyDigest(const CryptoFunctions* crypto, const uint8_t key[SIGNATURE_KEY_SIZE],
                     const uint8_t digest[SIGNATURE_DIGEST_SIZE], const uint8_t signature[SIGNATURE_SIZE]);

constexpr int MAX_PUBLIC_KEYS = 16;

struct PublicKey {
  uint8_t Raw[SIGNATURE_KEY_SIZE];
  uint8_t Id[SIGNATURE_DIGEST_SIZE];  // set by SIG_IdentifyKeys
  char File[256];
};

struct KeyRing {
  int Files;  // entries found, usable keys or not: any entry turns the check on
  int Count;  // usable keys in Keys
  PublicKey Keys[MAX_PUBLIC_KEYS];
};

// Reads every regular file of dir (or link to one) whose name does not start with "." as
// a PEM public key. Every other such entry counts in Files too and is logged by name
// when it is not a usable key: a file that is not a key, a dangling link, a link loop, a
// folder, a FIFO, a device node. Only a missing folder, or one that holds nothing but
// names starting with ".", gives Files 0. A folder that cannot be read (or a dangling
// link in its place) is logged and counts as one unusable file, so no package passes.
// Nothing but regular files is opened. Returns Files.
int SIG_ReadKeyFolder(const char* dir, KeyRing* ring);
// Computes the id of every key of ring. Returns 0 or -1.
int SIG_IdentifyKeys(const CryptoFunctions* crypto, KeyRing* ring);

enum SignatureVerdict {
  SIG_VERDICT_GOOD = 0,
  SIG_VERDICT_UNSIGNED,        // no block
  SIG_VERDICT_UNKNOWN_KEY,     // block by a key that is not in the ring
  SIG_VERDICT_BAD,             // block by a known key, signature does not verify
  SIG_VERDICT_TABLE_TOO_LONG,  // the table runs into the block
  SIG_VERDICT_UNREADABLE,      // the package cannot be read
  SIG_VERDICT_MALFORMED,       // a "PKGSIG01" block whose reserved bytes are not zero
};

// The verdict on a package of size bytes from what one read of it gave: the digest and
// the block's raw 128 bytes (SIG_DigestChunk). block_out (may be nullptr) receives the
// block when there is one.
SignatureVerdict SIG_Judge(const CryptoFunctions* crypto, const uint8_t digest[SIGNATURE_DIGEST_SIZE],
                           const uint8_t raw[SIGNATURE_BLOCK_SIZE], uint64_t size, uint32_t table_count,
                           const KeyRing* ring, SignatureBlock* block_out);

// Checks the package at path against ring (ids set). block_out (may be nullptr) receives
// the block when there is one (also a malformed one). Returns the verdict.
SignatureVerdict SIG_VerifyPackage(const CryptoFunctions* crypto, const char* path, uint32_t table_count,
                                   const KeyRing* ring, SignatureBlock* block_out);

// The recorder's keys, read once for a check.
struct SignatureKeys {
  int Checked = 0;  // 1 when the key folder holds a key: the package must be signed
  const CryptoFunctions* Crypto = nullptr;  // loaded when Checked
  MallocPtr<KeyRing> Ring;                  // ids computed when Checked
};

// Reads the keys of key_dir. Without a key it logs that signatures are not checked and
// returns 0 with Checked 0. With keys it returns 0 with Checked 1, or
// UPDATE_SIGNATURE_REFUSED after logging why when they cannot be used (no libcrypto).
int UPDATE_LoadSignatureKeys(const char* key_dir, SignatureKeys* keys);
// Logs a verdict on the package at path (a good one with its key id, log only; any
// other as "signature check failed: ..." on log and console). Returns 0 for a good
// signature, else UPDATE_SIGNATURE_REFUSED.
int UPDATE_ReportSignature(SignatureVerdict verdict, const SignatureBlock& block, uint32_t table_count,
                           const char* path);

// The recorder's check on its own (the verification pass makes it together with the
// other digests). Without a key in key_dir it logs that signatures are not checked and
// returns 0. Otherwise 0 when the package carries a good signature by one of the keys,
// else UPDATE_SIGNATURE_REFUSED after logging why (log and console).
int UPDATE_CheckSignatureIn(const char* key_dir, const char* path, const SubImageTable* table);
// The same with the product's key folder.
int UPDATE_CheckSignature(const char* path, const SubImageTable* table);
