#include "flash/read_back.h"

#include <gtest/gtest.h>
#include <mtd/mtd-user.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "package/package_crc.h"
#include "tests/package_fixture.h"

namespace {

constexpr uint32_t kBlock = 4096;

// A NAND (or NOR) partition in memory: its bytes, its bad blocks, and the faults a
// driver can report.
struct FakeMtd {
  int InfoResult = 0;  // -ENOTTY: no MTD (a UBI volume)
  uint8_t Type = MTD_NANDFLASH;
  std::string Data;
  std::set<uint64_t> Bad;  // block numbers
  int BadQueryResult = 0;  // -EOPNOTSUPP or another error for every query
  uint64_t EccFailAt = UINT64_MAX;
  std::vector<uint64_t> Queried;

  static int Info(void* c, MtdGeometry* g) {
    auto* m = static_cast<FakeMtd*>(c);
    if (m->InfoResult != 0) return m->InfoResult;
    g->Type = m->Type;
    g->Size = m->Data.size();
    g->EraseSize = kBlock;
    return 0;
  }
  static int BlockIsBad(void* c, uint64_t offset) {
    auto* m = static_cast<FakeMtd*>(c);
    EXPECT_EQ(0u, offset % kBlock) << "queried inside a block";
    m->Queried.push_back(offset);
    if (m->BadQueryResult != 0) return m->BadQueryResult;
    return m->Bad.count(offset / kBlock) != 0 ? 1 : 0;
  }
  static ssize_t Read(void* c, uint64_t offset, uint8_t* buffer, size_t size) {
    auto* m = static_cast<FakeMtd*>(c);
    if (offset >= m->Data.size()) return 0;
    size = std::min<size_t>(size, m->Data.size() - offset);
    if (m->EccFailAt >= offset && m->EccFailAt < offset + size) return -EBADMSG;
    memcpy(buffer, m->Data.data() + offset, size);
    return static_cast<ssize_t>(size);
  }
  MtdReadOps Ops() { return {this, Info, BlockIsBad, Read}; }

  // Erased blocks, then image written from the start as the NAND writer does: every
  // bad block skipped.
  void Write(const std::string& image, size_t blocks) {
    Data.assign(blocks * kBlock, '\xff');
    size_t done = 0;
    for (size_t b = 0; b < blocks && done < image.size(); ++b) {
      if (Bad.count(b) != 0) continue;
      const size_t n = std::min<size_t>(kBlock, image.size() - done);
      Data.replace(b * kBlock, n, image, done, n);
      done += n;
    }
  }
};

std::string Image(size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 rng(static_cast<uint32_t>(size));
  for (auto& b : bytes) b = static_cast<char>(rng());
  return bytes;
}

uint32_t Crc(const std::string& bytes) {
  return UPDATE_PackageCrcStepBytewise(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       PACKAGE_CRC_INIT);
}

// The read-back lays the region out as the writer does (bad blocks skipped) and finds
// what it should: equal bytes, another byte, an uncorrectable page, too few good blocks.
TEST(ReadBack, BadBlockAwareReadOfAFakeMtd) {
  const std::string image = Image(3 * kBlock + 100);  // four blocks, the last partly
  struct Case {
    const char* name;
    std::function<void(FakeMtd&)> setup;  // after the image is written
    std::set<uint64_t> bad;
    ReadBackResult result;
    int skipped;
    uint64_t offset;  // where the result was found (short: bytes read)
  } cases[] = {
      {"no bad block", nullptr, {}, READBACK_EQUAL, 0, 3 * kBlock + 100},
      {"a bad block inside the range", nullptr, {1}, READBACK_EQUAL, 1, 4 * kBlock + 100},
      {"the first block bad", nullptr, {0}, READBACK_EQUAL, 1, 4 * kBlock + 100},
      {"two bad blocks in a row", nullptr, {1, 2}, READBACK_EQUAL, 2, 5 * kBlock + 100},
      {"a bad block past the range is not read", nullptr, {4}, READBACK_EQUAL, 0, 3 * kBlock + 100},
      {"a bad block holding other bytes is skipped", [](FakeMtd& m) { m.Data[kBlock + 5] ^= 1; }, {1},
       READBACK_EQUAL, 1, 4 * kBlock + 100},
      {"one byte flipped", [](FakeMtd& m) { m.Data[2 * kBlock + 7] ^= 0x10; }, {}, READBACK_DIFFERS, 0,
       3 * kBlock + 100},
      {"the last byte flipped", [](FakeMtd& m) { m.Data[3 * kBlock + 99] ^= 1; }, {}, READBACK_DIFFERS, 0,
       3 * kBlock + 100},
      {"a flipped byte after the range does not count", [](FakeMtd& m) { m.Data[3 * kBlock + 100] ^= 1; }, {},
       READBACK_EQUAL, 0, 3 * kBlock + 100},
      {"an uncorrectable page", [](FakeMtd& m) { m.EccFailAt = 2 * kBlock + 300; }, {}, READBACK_UNCORRECTABLE, 0,
       2 * kBlock},
      {"too many bad blocks for the partition", nullptr, {1, 2, 3, 4, 5}, READBACK_SHORT, 5, 3 * kBlock},
      {"NOR: no bad blocks kept", [](FakeMtd& m) { m.Type = MTD_NORFLASH; m.BadQueryResult = -EOPNOTSUPP; }, {},
       READBACK_EQUAL, 0, 3 * kBlock + 100},
      {"the bad block query fails", [](FakeMtd& m) { m.BadQueryResult = -EIO; }, {}, READBACK_ERROR, 0, 0},
      {"the device cannot be asked", [](FakeMtd& m) { m.InfoResult = -EIO; }, {}, READBACK_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    FakeMtd mtd;
    mtd.Bad = c.bad;
    mtd.Write(image, 8);
    if (c.setup) c.setup(mtd);
    ReadBackReport report;
    EXPECT_EQ(c.result, FLASH_ReadBack(mtd.Ops(), image.size(), Crc(image), &report)) << c.name;
    EXPECT_EQ(c.result, report.Result) << c.name;
    EXPECT_EQ(c.skipped, report.BadBlocks) << c.name;
    EXPECT_EQ(c.offset, report.Offset) << c.name;
    if (c.result == READBACK_EQUAL) {
      EXPECT_EQ(Crc(image), report.Crc) << c.name;
    }
    if (c.result == READBACK_ERROR) {
      EXPECT_EQ(EIO, report.Errno) << c.name;
    }
  }
}

// A NOR device is asked about bad blocks once; a NAND device once per block read.
TEST(ReadBack, BadBlockQueries) {
  const std::string image = Image(3 * kBlock);
  FakeMtd nand;
  nand.Bad = {1};
  nand.Write(image, 8);
  ReadBackReport report;
  ASSERT_EQ(READBACK_EQUAL, FLASH_ReadBack(nand.Ops(), image.size(), Crc(image), &report));
  EXPECT_EQ((std::vector<uint64_t>{0, kBlock, 2 * kBlock, 3 * kBlock}), nand.Queried);
  FakeMtd nor;
  nor.Type = MTD_NORFLASH;
  nor.BadQueryResult = -EOPNOTSUPP;
  nor.Write(image, 8);
  ASSERT_EQ(READBACK_EQUAL, FLASH_ReadBack(nor.Ops(), image.size(), Crc(image), &report));
  EXPECT_EQ(1u, nor.Queried.size());
}

// A UBI volume is no MTD: its bytes are read as they lie, nothing is skipped.
TEST(ReadBack, VolumeIsReadAsItLies) {
  const std::string image = Image(10000);
  FakeMtd volume;
  volume.InfoResult = -ENOTTY;
  volume.Bad = {0};
  volume.Data = image + std::string(5000, '\xff');
  ReadBackReport report;
  EXPECT_EQ(READBACK_EQUAL, FLASH_ReadBack(volume.Ops(), image.size(), Crc(image), &report));
  EXPECT_TRUE(volume.Queried.empty());
  volume.Data = image.substr(0, 9999);
  EXPECT_EQ(READBACK_SHORT, FLASH_ReadBack(volume.Ops(), image.size(), Crc(image), &report));
  EXPECT_EQ(9999u, report.Offset);
  volume.Data = image;
  volume.EccFailAt = 9000;
  EXPECT_EQ(READBACK_UNCORRECTABLE, FLASH_ReadBack(volume.Ops(), image.size(), Crc(image), &report));
}

class VerifyRegionTest : public LoggedScratchTest {};

// On a real descriptor (a file stands for a volume here): one log line per region with
// the device, the bytes and the result.
TEST_F(VerifyRegionTest, LogsOneLinePerRegion) {
  const std::string image = Image(50000);
  const std::string device = dir_.File("ubi0_0");
  ASSERT_TRUE(WriteFile(device, image + "tail"));
  RegionDigest digest = {11, 4096, static_cast<int64_t>(image.size()), 1, Crc(image)};
  EXPECT_EQ(0, FLASH_VerifyRegion(device.c_str(), digest));
  EXPECT_NE(std::string::npos, ReadFile(log_).find("read back " + device + ": 50000 bytes, equal.\n"));
  std::string changed = image;
  changed[20000] ^= 4;
  ASSERT_TRUE(WriteFile(device, changed));
  EXPECT_EQ(-1, FLASH_VerifyRegion(device.c_str(), digest));
  EXPECT_NE(std::string::npos, ReadFile(log_).find("read back " + device + ": 50000 bytes, digest differs"));
  EXPECT_EQ(-1, FLASH_VerifyRegion(dir_.File("none").c_str(), digest));
  EXPECT_NE(std::string::npos, ReadFile(log_).find("read back " + dir_.File("none") + ": 50000 bytes, cannot open"));
}

}  // namespace
