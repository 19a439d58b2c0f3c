/*
 * Tests the single forward read that computes a package's checksum, its region checksums and, when
 * crypto is passed, the signature digest. Packages are built in memory as a 4096-byte header area
 * plus pseudo-random payload, and the expected checksums come from a separate bytewise calculation
 * over the same bytes. The digests have an order of use: clear them, add the regions, run the
 * pass, then look regions up by index. The last test works on files instead, with a key folder
 * that is absent at first and filled halfway through.
 */
#include "package/verify_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <random>
#include <string>

#include "package/package_crc.h"
#include "package/update_result.h"
#include "tests/package_fixture.h"
#include "tools/package_signer.h"

namespace {

// The package's bytes in memory, handed out forward only in pieces of varying size
// (as pipes and short reads give them), with a count of what was handed out.
struct CountingSource {
  std::string Bytes;
  size_t At = 0;
  uint64_t Handed = 0;
  size_t FailAt = SIZE_MAX;  // a read error once this many bytes are out
  // Fixed seed: the piece sizes vary within a run but repeat from one run to the next.
  std::mt19937 Rng{3};

  static ssize_t Read(void* context, uint8_t* buffer, size_t size) {
    auto* s = static_cast<CountingSource*>(context);
    if (s->At >= s->FailAt) return -1;
    // At the end of Bytes nothing is left, so n becomes 0 and the pass sees end of file. Before
    // that a piece has 1 to 300000 bytes, capped by the buffer and by what remains.
    size_t n = std::min(size, s->Bytes.size() - s->At);
    n = std::min<size_t>(n, 1 + s->Rng() % 300000);
    memcpy(buffer, s->Bytes.data() + s->At, n);
    s->At += n;
    s->Handed += n;
    return static_cast<ssize_t>(n);
  }
  // Carries a pointer to this object, which must stay in place until the pass is over.
  PackageSource Source() { return {this, Read}; }
};

// Starts afresh for the given range, so a region's checksum does not depend on the bytes before
// it.
uint32_t Crc(const std::string& bytes, size_t from, size_t count) {
  return UPDATE_PackageCrcStepBytewise(reinterpret_cast<const uint8_t*>(bytes.data()) + from, count,
                                       PACKAGE_CRC_INIT);
}

// A package of size bytes (header area included) with a payload no two stretches of
// which look alike.
std::string Package(size_t size, uint32_t count = 12) {
  std::string bytes = RawHeader("B07$x$B3210$0", "KV820-A2", count);
  bytes.resize(std::max<size_t>(size, 4096));
  std::mt19937 rng(static_cast<uint32_t>(size));
  for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(rng());
  return bytes;
}

// One pass hands out every byte exactly once and yields the package checksum and, for
// each region, the checksum of its bytes alone (or none when it does not lie whole in
// the file), whatever the pieces the reads return.
TEST(VerifyPass, OneReadGivesTheChecksumAndEveryRegionDigest) {
  const size_t size = 700001;
  CountingSource source;
  source.Bytes = Package(size);
  // A region is complete when it has a length and lies whole between byte 0 and the end: from
  // offset 699996, 5 bytes reach the end at 700001, while 6 run over it and yield no digest. An
  // incomplete region makes neither the add nor the pass fail.
  struct Region {
    const char* name;
    int64_t offset;
    int64_t length;
    bool complete;
  } regions[] = {
      {"at the payload's start", 4096, 1000, true},
      {"across a read chunk", 262144 - 10, 20, true},
      {"the whole payload", 4096, static_cast<int64_t>(size) - 4096, true},
      {"to the last byte", static_cast<int64_t>(size) - 5, 5, true},
      {"one byte", 300000, 1, true},
      {"overlapping another", 4100, 500000, true},
      {"in the header area", 0, 5000, true},
      {"one byte past the end", static_cast<int64_t>(size) - 5, 6, false},
      {"beyond the end", static_cast<int64_t>(size) + 10, 4, false},
      {"negative offset", -1, 10, false},
      {"no length", 5000, 0, false},
  };
  PackageDigests digests;
  UPDATE_ClearDigests(&digests);
  int index = 0;
  for (const Region& r : regions) ASSERT_EQ(0, UPDATE_AddRegionAt(&digests, index++, r.offset, r.length));

  ASSERT_EQ(0, UPDATE_DigestPackage(source.Source(), nullptr, &digests));
  EXPECT_EQ(size, source.Handed) << "every byte read once";
  EXPECT_EQ(static_cast<int64_t>(size), digests.Size);
  // The package checksum starts at byte 4096, although a region may cover header bytes, as the one
  // at offset 0 does.
  EXPECT_EQ(Crc(source.Bytes, 4096, size - 4096), digests.Crc);
  EXPECT_EQ(0, digests.HasSignature);
  index = 0;
  for (const Region& r : regions) {
    const RegionDigest* d = UPDATE_RegionDigest(&digests, index++);
    ASSERT_EQ(r.complete, d != nullptr) << r.name;
    if (d != nullptr) {
      EXPECT_EQ(Crc(source.Bytes, static_cast<size_t>(r.offset), static_cast<size_t>(r.length)), d->Crc) << r.name;
    }
  }
}

// The package checksum for every size around the header area and the read chunk, with
// the signature digest and block the signer computes.
TEST(VerifyPass, ChecksumAndSignatureDigestForEverySize) {
  ScratchDir dir;
  for (size_t size : {size_t{0}, size_t{100}, size_t{3968}, size_t{4000}, size_t{4096}, size_t{4097},
                      size_t{256 * 1024}, size_t{256 * 1024 + 1}, size_t{600007}}) {
    std::string bytes = Package(size);
    // Package gives at least 4096 bytes; this cuts the small cases down to their real size, even
    // to 0.
    bytes.resize(size);
    if (size > 3970) bytes[3969] = 'Z';  // a byte of the block, which the digest skips
    CountingSource source;
    source.Bytes = bytes;
    PackageDigests digests;
    UPDATE_ClearDigests(&digests);
    ASSERT_EQ(0, UPDATE_DigestPackage(source.Source(), SIGN_LinkedCrypto(), &digests)) << size;
    EXPECT_EQ(size, source.Handed) << size;
    // Without payload the checksum stays at its initial value; 4097 is the first size here that
    // feeds it a byte.
    EXPECT_EQ(size > 4096 ? Crc(bytes, 4096, size - 4096) : PACKAGE_CRC_INIT, digests.Crc) << size;

    const std::string path = dir.File("p" + std::to_string(size));
    ASSERT_TRUE(WriteFile(path, bytes));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t digest[SIGNATURE_DIGEST_SIZE];
    uint8_t block[SIGNATURE_BLOCK_SIZE];
    uint64_t got = 0;
    ASSERT_EQ(0, SIG_DigestPackage(SIGN_LinkedCrypto(), fd, digest, block, &got));
    close(fd);
    // Set for unsigned and even empty packages: it tells that digest and block were computed, not
    // that a signature is present or good.
    ASSERT_EQ(1, digests.HasSignature);
    EXPECT_EQ(0, memcmp(digest, digests.SignatureDigest, sizeof digest)) << size;
    EXPECT_EQ(0, memcmp(block, digests.SignatureBlock, sizeof block)) << size;
    uint32_t counted = 0;
    fd = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(0, UPDATE_CountPackageCrc(fd, &counted));
    close(fd);
    EXPECT_EQ(counted, digests.Crc) << size;
  }
}

TEST(VerifyPass, AReadErrorFailsThePass) {
  CountingSource source;
  source.Bytes = Package(600000);
  // The limit is tested before a piece is handed out, so the error comes on the first call after
  // 300000 or more bytes are out.
  source.FailAt = 300000;
  PackageDigests digests;
  UPDATE_ClearDigests(&digests);
  EXPECT_EQ(-1, UPDATE_DigestPackage(source.Source(), nullptr, &digests));
}

// Regions are asked for by table position: once each, only inside the table.
TEST(VerifyPass, RegionsByTablePosition) {
  SubImageEntry entries[3] = {};
  entries[0].FileOffset = 4096;
  entries[0].FileLength = 10;
  entries[2].FileOffset = 4106;
  entries[2].FileLength = 20;
  SubImageTable table{3, entries};
  PackageDigests digests;
  UPDATE_ClearDigests(&digests);
  EXPECT_EQ(0, UPDATE_AddRegion(&digests, &table, 2));
  // Asking again for position 2 succeeds without taking a slot; the two refused positions take
  // none either, which leaves RegionCount at 2.
  EXPECT_EQ(0, UPDATE_AddRegion(&digests, &table, 2));
  EXPECT_EQ(0, UPDATE_AddRegion(&digests, &table, 0));
  EXPECT_EQ(-1, UPDATE_AddRegion(&digests, &table, 3));
  EXPECT_EQ(-1, UPDATE_AddRegion(&digests, &table, -1));
  EXPECT_EQ(2, digests.RegionCount);
  CountingSource source;
  source.Bytes = Package(5000);
  ASSERT_EQ(0, UPDATE_DigestPackage(source.Source(), nullptr, &digests));
  ASSERT_NE(nullptr, UPDATE_RegionDigest(&digests, 2));
  EXPECT_EQ(Crc(source.Bytes, 4106, 20), UPDATE_RegionDigest(&digests, 2)->Crc);
  EXPECT_EQ(Crc(source.Bytes, 4096, 10), UPDATE_RegionDigest(&digests, 0)->Crc);
  EXPECT_EQ(nullptr, UPDATE_RegionDigest(&digests, 1));
  EXPECT_EQ(nullptr, UPDATE_RegionDigest(nullptr, 0));
  // Two slots are taken, so MAX_DIGESTED_REGIONS - 2 further indices fill the rest and the next
  // add is refused.
  for (int i = 3; i < 3 + MAX_DIGESTED_REGIONS - 2; ++i) EXPECT_EQ(0, UPDATE_AddRegionAt(&digests, i, 4096, 1));
  EXPECT_EQ(-1, UPDATE_AddRegionAt(&digests, 99, 4096, 1)) << "full";
}

class VerifyPackageTest : public LoggedScratchTest {
 protected:
  std::string Log() const { return ReadFile(log_); }
};

// The check of a run: one pass for the checksum, the regions and, with keys, the
// signature; no key and an unreadable package is a checksum failure.
TEST_F(VerifyPackageTest, RecorderWithAndWithoutKeys) {
  const std::string path = dir_.File("Program.bin");
  const std::string folder = dir_.File("keys");
  std::string bytes = Package(300000, 12);
  // The kernel runs from 4096 to 104096 and the program from there to 254096, both inside the
  // 300000 bytes.
  PutEntry(&bytes, 3, "kernel", 100000, 4096, 0);
  PutEntry(&bytes, 4, "program", 150000, 104096, 0);
  ASSERT_TRUE(WriteFile(path, bytes));
  SubImageTablePtr table(UPDATE_ReadSubImages(path.c_str()));
  ASSERT_NE(nullptr, table);
  const int used[] = {3, 4};
  PackageDigests digests;

  // The key folder does not exist yet, so the unsigned package is accepted without a signature
  // check.
  ASSERT_EQ(0, UPDATE_VerifyPackageIn(folder.c_str(), path.c_str(), table.get(), used, 2, &digests));
  EXPECT_EQ(Crc(bytes, 4096, bytes.size() - 4096), digests.Crc);
  EXPECT_EQ(0, digests.HasSignature);
  ASSERT_NE(nullptr, UPDATE_RegionDigest(&digests, 4));
  EXPECT_EQ(Crc(bytes, 104096, 150000), UPDATE_RegionDigest(&digests, 4)->Crc);
  EXPECT_EQ(0, UPDATE_MatchPackageCrc(digests.Crc, digests));
  EXPECT_EQ(-1, UPDATE_MatchPackageCrc(digests.Crc + 1, digests));
  const std::string sums = "Read head crc: " + std::to_string(digests.Crc) + ", count file crc: " +
                           std::to_string(digests.Crc) + ".";
  EXPECT_NE(std::string::npos, Log().find(sums)) << Log();

  EXPECT_EQ(RESULT_BAD_CHECKSUM,
            UPDATE_VerifyPackageIn(folder.c_str(), dir_.File("gone").c_str(), table.get(), used, 2, &digests));
  EXPECT_NE(std::string::npos, Log().find("Count crc failed!"));

  std::string error;
  ASSERT_EQ(0, SIGN_GenerateKey(dir_.File("a.pem").c_str(), dir_.File("a.pub").c_str(), &error)) << error;
  // Once the folder holds a public key, the same unsigned package that passed before is refused.
  // The private key stays outside the folder.
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(WriteFile(folder + "/a.pub", ReadFile(dir_.File("a.pub"))));
  EXPECT_EQ(UPDATE_SIGNATURE_REFUSED,
            UPDATE_VerifyPackageIn(folder.c_str(), path.c_str(), table.get(), used, 2, &digests));
  EXPECT_NE(std::string::npos, Log().find("signature check failed: package is not signed."));
  char id[65];
  // Signs the file in place; the table read earlier still serves for the next check.
  ASSERT_EQ(0, SIGN_SignPackage(path.c_str(), dir_.File("a.pem").c_str(), id, &error)) << error;
  EXPECT_EQ(0, UPDATE_VerifyPackageIn(folder.c_str(), path.c_str(), table.get(), used, 2, &digests));
  EXPECT_EQ(1, digests.HasSignature);
  EXPECT_NE(std::string::npos, Log().find(std::string("package signature good, key ") + id));
  EXPECT_NE(nullptr, UPDATE_RegionDigest(&digests, 3));

  // With a key present the missing file counts as a refused signature; the same call without keys
  // gave RESULT_BAD_CHECKSUM.
  EXPECT_EQ(UPDATE_SIGNATURE_REFUSED,
            UPDATE_VerifyPackageIn(folder.c_str(), dir_.File("gone").c_str(), table.get(), used, 2, &digests));
  EXPECT_NE(std::string::npos, Log().find("signature check failed: package cannot be read"));
  // Borrows the entries of table and raises just the count, to one above the limit of 13. No
  // regions are requested, so the refusal comes from the count.
  SubImageTable long_table{14, table->Entries};
  EXPECT_EQ(UPDATE_SIGNATURE_REFUSED,
            UPDATE_VerifyPackageIn(folder.c_str(), path.c_str(), &long_table, used, 0, &digests));
  EXPECT_NE(std::string::npos, Log().find("table too long for a signature block (14 entries, at most 13)"));
}

}  // namespace
