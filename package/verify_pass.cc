/*
 * Reads a package once and takes from that pass the package checksum, the signature digest and a
 * checksum for each requested region. Regions have to be added before the pass, because it keeps
 * the running checksum only at the points it knows about. UPDATE_VerifyPackageWith ties the steps
 * together: it clears the digests, adds the regions, runs the pass and, when keys are in force,
 * asks for the signature verdict. Later steps look a region up with UPDATE_RegionDigest and
 * compare their copy with its checksum.
 */
#include "package/verify_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/heap_buffer.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "package/package_crc.h"
#include "package/update_result.h"

namespace {

constexpr size_t kChunkSize = 256 * 1024;

// The signature digest's context, freed with the library's own function.
class DigestContext {
 public:
  // A null crypto leaves the context null, and so does a failed MdCtxNew; the pass therefore tests
  // crypto as well to tell the two apart.
  explicit DigestContext(const CryptoFunctions* crypto) : crypto_(crypto) {
    if (crypto_ != nullptr) ctx_ = crypto_->MdCtxNew();
  }
  ~DigestContext() {
    if (ctx_ != nullptr) crypto_->MdCtxFree(ctx_);
  }
  // A copy would free the same context a second time.
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  EVP_MD_CTX* get() const { return ctx_; }

 private:
  const CryptoFunctions* crypto_;
  EVP_MD_CTX* ctx_ = nullptr;
};

// The running checksum is taken over the whole file once; its values where the payload
// and each region start and end give their own checksums (UPDATE_PackageCrcOfStretch).
struct Marks {
  bool HavePayload = false;
  uint32_t AtPayload = 0;
  // These arrays are indexed like PackageDigests::Regions, not by table position.
  bool HaveStart[MAX_DIGESTED_REGIONS] = {};
  bool HaveEnd[MAX_DIGESTED_REGIONS] = {};
  uint32_t AtStart[MAX_DIGESTED_REGIONS] = {};
  uint32_t AtEnd[MAX_DIGESTED_REGIONS] = {};
};

// A region with a negative offset or no bytes gets no marks, so it ends the pass with Complete 0.
bool Valid(const RegionDigest& r) { return r.Offset >= 0 && r.Length > 0; }

// Stores crc, the running value over the bytes before pos, for whatever starts or ends at pos. One
// position can serve several marks, such as the end of one region and the start of the next, so
// the loop does not stop at the first match.
void Note(const PackageDigests& d, uint64_t pos, uint32_t crc, Marks* m) {
  if (pos == PACKAGE_HEADER_SIZE) {
    m->HavePayload = true;
    m->AtPayload = crc;
  }
  for (int i = 0; i < d.RegionCount; ++i) {
    const RegionDigest& r = d.Regions[i];
    if (!Valid(r)) continue;
    if (pos == static_cast<uint64_t>(r.Offset)) {
      m->HaveStart[i] = true;
      m->AtStart[i] = crc;
    }
    if (pos == static_cast<uint64_t>(r.Offset + r.Length)) {
      m->HaveEnd[i] = true;
      m->AtEnd[i] = crc;
    }
  }
}

// The first point to note after cursor and before end, else end.
uint64_t NextPoint(const PackageDigests& d, uint64_t cursor, uint64_t end) {
  // With a region at 8192 of length 1000 and a chunk covering 0 to 262144, successive calls give
  // 4096 (the header's end), 8192, 9192 and then 262144.
  uint64_t next = end;
  auto consider = [&](uint64_t p) {
    if (p > cursor && p < next) next = p;
  };
  consider(PACKAGE_HEADER_SIZE);
  for (int i = 0; i < d.RegionCount; ++i) {
    const RegionDigest& r = d.Regions[i];
    if (!Valid(r)) continue;
    consider(static_cast<uint64_t>(r.Offset));
    consider(static_cast<uint64_t>(r.Offset + r.Length));
  }
  return next;
}

struct FdSource {
  int Fd;
  int Errno;
};

ssize_t ReadFd(void* context, uint8_t* buffer, size_t size) {
  auto* source = static_cast<FdSource*>(context);
  for (;;) {
    ssize_t n = read(source->Fd, buffer, size);
    // A signal came before any data did: the read is repeated, not reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    // Saved at once, since later calls may change errno. A value still 0 after a failed pass means
    // that no read failed, which the log reports as a digest error.
    if (n < 0) source->Errno = errno;
    return n;
  }
}

}  // namespace

void UPDATE_ClearDigests(PackageDigests* digests) { memset(digests, 0, sizeof *digests); }

int UPDATE_AddRegion(PackageDigests* digests, const SubImageTable* table, int index) {
  const SubImageEntry* entry = UPDATE_SubImageAt(table, index);
  if (entry == nullptr) return -1;
  return UPDATE_AddRegionAt(digests, index, entry->FileOffset, entry->FileLength);
}

int UPDATE_AddRegionAt(PackageDigests* digests, int index, int64_t offset, int64_t length) {
  // The search comes before the test for a full list, so a repeated index succeeds even when the
  // list is full. The first offset and length stay; those of the repeat are ignored.
  for (int i = 0; i < digests->RegionCount; ++i) {
    if (digests->Regions[i].Index == index) return 0;
  }
  if (digests->RegionCount == MAX_DIGESTED_REGIONS) return -1;
  RegionDigest& r = digests->Regions[digests->RegionCount++];
  r.Index = index;
  r.Offset = offset;
  r.Length = length;
  r.Complete = 0;
  r.Crc = 0;
  return 0;
}

int UPDATE_DigestPackage(const PackageSource& source, const CryptoFunctions* crypto, PackageDigests* d) {
  HeapBuffer buf(kChunkSize);
  DigestContext ctx(crypto);
  if (buf.get() == nullptr) return -1;
  if (crypto != nullptr && (ctx.get() == nullptr || crypto->DigestInit(ctx.get(), crypto->Sha256(), nullptr) != 1)) {
    return -1;
  }
  // Reset before reading, so that a pass that fails midway does not leave an earlier signature
  // marked as taken.
  d->HasSignature = 0;
  memset(d->SignatureBlock, 0, sizeof d->SignatureBlock);
  Marks marks;
  uint32_t crc = PACKAGE_CRC_INIT;
  uint64_t pos = 0;
  // NextPoint returns only points after the cursor, so position 0 needs its own call; without it a
  // region at offset 0 would have no start mark.
  Note(*d, pos, crc, &marks);
  for (;;) {
    ssize_t n = source.Read(source.Context, buf.get(), kChunkSize);
    if (n < 0) return -1;
    if (n == 0) break;
    const uint64_t end = pos + static_cast<uint64_t>(n);
    if (crypto != nullptr &&
        SIG_DigestChunk(crypto, ctx.get(), pos, buf.get(), static_cast<size_t>(n), d->SignatureBlock) != 0) {
      return -1;
    }
    // The chunk is cut at every point to note, so that crc is exact there. The size of each read
    // does not matter: a region may span several chunks, and several regions may lie in one.
    for (uint64_t cursor = pos; cursor < end;) {
      const uint64_t next = NextPoint(*d, cursor, end);
      crc = UPDATE_PackageCrcStep(buf.get() + (cursor - pos), next - cursor, crc);
      cursor = next;
      Note(*d, cursor, crc, &marks);
    }
    pos = end;
  }
  if (crypto != nullptr) {
    unsigned int length = 0;
    if (crypto->DigestFinal(ctx.get(), d->SignatureDigest, &length) != 1 || length != SIGNATURE_DIGEST_SIZE) {
      return -1;
    }
    d->HasSignature = 1;
  }
  d->Size = static_cast<int64_t>(pos);
  // A package shorter than the header has no payload mark; testing it also keeps the unsigned
  // subtraction from wrapping.
  d->Crc = marks.HavePayload ? UPDATE_PackageCrcOfStretch(marks.AtPayload, crc, pos - PACKAGE_HEADER_SIZE)
                             : PACKAGE_CRC_INIT;
  for (int i = 0; i < d->RegionCount; ++i) {
    RegionDigest& r = d->Regions[i];
    // A region that runs past the end of the package has no end mark and stays incomplete.
    r.Complete = marks.HaveStart[i] && marks.HaveEnd[i] ? 1 : 0;
    r.Crc = r.Complete ? UPDATE_PackageCrcOfStretch(marks.AtStart[i], marks.AtEnd[i], static_cast<uint64_t>(r.Length))
                       : 0;
  }
  return 0;
}

int UPDATE_DigestPackageFile(const char* path, const CryptoFunctions* crypto, PackageDigests* digests) {
  UniqueFd fd(UPDATE_OpenPackage(path));
  if (!fd.ok()) {
    UPDATE_LOG_ONLY("open file %s failed!\n", path);
    return -1;
  }
  FdSource source = {fd.get(), 0};
  if (UPDATE_DigestPackage({&source, ReadFd}, crypto, digests) != 0) {
    UPDATE_LOG_ONLY("read %s failed: %s\n", path, source.Errno != 0 ? strerror(source.Errno) : "digest error");
    return -1;
  }
  return 0;
}

// An incomplete region gives the same answer as one that was not asked for, so a caller cannot
// take its Crc of 0 for a real checksum.
const RegionDigest* UPDATE_RegionDigest(const PackageDigests* digests, int index) {
  if (digests == nullptr) return nullptr;
  for (int i = 0; i < digests->RegionCount; ++i) {
    const RegionDigest& r = digests->Regions[i];
    if (r.Index == index) return r.Complete ? &r : nullptr;
  }
  return nullptr;
}

int UPDATE_MatchPackageCrc(uint32_t expected, const PackageDigests& digests) {
  UPDATE_LOG_ONLY("Read head crc: %u, count file crc: %u.\n", expected, digests.Crc);
  return digests.Crc == expected ? 0 : -1;
}

int UPDATE_UnpackRegion(const char* path, const RegionDigest* digest, const char* target) {
  if (digest == nullptr || digest->Complete != 1) {
    UPDATE_LOG("BinFile:%s: no checked digest for the sub image, not copied out.\n", path);
    return -1;
  }
  uint32_t crc = 0;
  if (UPDATE_UnpackSubImage(path, digest->Offset, digest->Length, target, &crc) != 0) return -1;
  if (crc != digest->Crc) {
    UPDATE_LOG("BinFile:%s: the sub image at %lld is not the one checked (crc %08x, expected %08x).\n", path,
               static_cast<long long>(digest->Offset), crc, digest->Crc);
    // The target already holds the differing bytes, so it is removed before a later step can pick
    // it up.
    unlink(target);
    return -1;
  }
  return 0;
}

int UPDATE_VerifyPackageIn(const char* key_dir, const char* path, const SubImageTable* table, const int* indices,
                           int count, PackageDigests* digests) {
  // Cleared here too, so that the caller finds no regions from an earlier run when loading the
  // keys fails.
  UPDATE_ClearDigests(digests);
  SignatureKeys keys;
  int loaded = UPDATE_LoadSignatureKeys(key_dir, &keys);
  if (loaded != 0) return loaded;
  return UPDATE_VerifyPackageWith(keys, path, table, indices, count, digests);
}

int UPDATE_VerifyPackageWith(const SignatureKeys& keys, const char* path, const SubImageTable* table,
                             const int* indices, int count, PackageDigests* digests) {
  UPDATE_ClearDigests(digests);
  // The result of UPDATE_AddRegion is not needed: an index missing from the table adds no region,
  // so UPDATE_RegionDigest returns nullptr for it and UPDATE_UnpackRegion refuses to copy.
  for (int i = 0; i < count; ++i) UPDATE_AddRegion(digests, table, indices[i]);
  const uint32_t entries = table != nullptr ? table->Count : 0;
  SignatureBlock block = {};
  // A table that runs into the block is refused without reading further.
  if (keys.Checked == 1 && entries > MAX_SIGNED_SUB_IMAGES) {
    return UPDATE_ReportSignature(SIG_VERDICT_TABLE_TOO_LONG, block, entries, path);
  }
  const int read = UPDATE_DigestPackageFile(path, keys.Checked == 1 ? keys.Crypto : nullptr, digests);
  if (keys.Checked == 1) {
    // SIG_Judge runs only after a complete pass, because a failed one leaves the digest and the
    // size unfilled.
    SignatureVerdict verdict =
        read != 0 ? SIG_VERDICT_UNREADABLE
                  : SIG_Judge(keys.Crypto, digests->SignatureDigest, digests->SignatureBlock,
                              static_cast<uint64_t>(digests->Size), entries, keys.Ring.get(), &block);
    return UPDATE_ReportSignature(verdict, block, entries, path);
  }
  if (read != 0) {
    UPDATE_LOG_ONLY("Count crc failed!\n");
    return RESULT_BAD_CHECKSUM;
  }
  // The checksum has been computed but not compared; UPDATE_MatchPackageCrc does that with the
  // value from the head.
  return 0;
}
