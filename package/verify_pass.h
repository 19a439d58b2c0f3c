// The verification pass: one read of the package gives every digest a run checks
// against, so that no later step reads the package again to check it: the package
// checksum, the signature digest (when the recorder holds keys) and the checksum of each
// sub-image region the run will write or copy out, which the writers' read-back is
// compared with.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "package/crypto_library.h"
#include "package/package_reader.h"
#include "package/package_signature.h"

// The package checksum (package_crc.h) of one region's bytes alone, from
// PACKAGE_CRC_INIT: a CRC catches what a write fault does to the bytes; forged bytes are
// the signature's business.
struct RegionDigest {
  int32_t Index;   // table position
  int64_t Offset;  // first byte in the package
  int64_t Length;
  int Complete;    // 1 when the pass read every byte of the region: Crc holds
  uint32_t Crc;
};

constexpr int MAX_DIGESTED_REGIONS = static_cast<int>(MAX_SUB_IMAGES);

struct PackageDigests {
  int64_t Size;       // bytes read: the package's size
  uint32_t Crc;       // package checksum of bytes 4096..end
  int HasSignature;   // 1 when SignatureDigest and SignatureBlock were taken
  uint8_t SignatureDigest[SIGNATURE_DIGEST_SIZE];
  uint8_t SignatureBlock[SIGNATURE_BLOCK_SIZE];
  int RegionCount;
  RegionDigest Regions[MAX_DIGESTED_REGIONS];
};

// Where the pass reads the package: a descriptor in the product, a counting reader in
// tests.
struct PackageSource {
  void* Context;
  // The next bytes in order, as read(2): the count read, 0 at the end, -1 on an error.
  ssize_t (*Read)(void* context, uint8_t* buffer, size_t size);
};

// Empties digests (no region).
void UPDATE_ClearDigests(PackageDigests* digests);
// Asks the pass for the region of the table entry at index (once, however often asked).
// Returns 0, or -1 when the entry is not in the table or the list is full.
int UPDATE_AddRegion(PackageDigests* digests, const SubImageTable* table, int index);
// The same for a region given by its place, under the name index.
int UPDATE_AddRegionAt(PackageDigests* digests, int index, int64_t offset, int64_t length);

// Reads source once to its end and fills digests: size, package checksum, the signature
// digest and block when crypto is given, and each region asked for (Complete 0 for one
// that does not lie whole inside the package). Returns 0, or -1 on a read error or when
// the digest library fails.
int UPDATE_DigestPackage(const PackageSource& source, const CryptoFunctions* crypto, PackageDigests* digests);
// The same on the file at path. Returns 0, or -1 after logging (log only) "open file %s
// failed!" or the read error.
int UPDATE_DigestPackageFile(const char* path, const CryptoFunctions* crypto, PackageDigests* digests);

// The complete digest of the region at table position index, or nullptr.
const RegionDigest* UPDATE_RegionDigest(const PackageDigests* digests, int index);

// Copies the region of digest out of the package at path into target (as
// UPDATE_UnpackSubImage) and compares the copy with the digest: what is copied out is
// what was checked, even when the package changed since. Returns 0; -1 when there is no
// complete digest, when the copy fails, or when the bytes differ (the copy is removed).
int UPDATE_UnpackRegion(const char* path, const RegionDigest* digest, const char* target);

// Compares the checksum from the head with the one the pass computed and logs both (log
// only: "Read head crc: %u, count file crc: %u."). Returns 0 when equal, -1 otherwise.
int UPDATE_MatchPackageCrc(uint32_t expected, const PackageDigests& digests);

// The check of a run, before anything is written or asked: the keys of key_dir, then one
// pass over the package at path for the checksum, the signature digest (keys only) and
// the regions of the table entries at indices[0..count), then the signature verdict.
// Returns 0; UPDATE_SIGNATURE_REFUSED (logged) for a refused or unreadable package on a
// recorder with keys; RESULT_BAD_CHECKSUM (logged "Count crc failed!") for a package
// that cannot be read on one without.
int UPDATE_VerifyPackageIn(const char* key_dir, const char* path, const SubImageTable* table, const int* indices,
                           int count, PackageDigests* digests);
// The same with keys already loaded (UPDATE_LoadSignatureKeys returned 0).
int UPDATE_VerifyPackageWith(const SignatureKeys& keys, const char* path, const SubImageTable* table,
                             const int* indices, int count, PackageDigests* digests);
