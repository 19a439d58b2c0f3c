#include "flash/flash_room.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include "tests/package_fixture.h"

namespace {

constexpr uint32_t kBlock = 128 * 1024;

// A partition of blocks erase blocks, some bad, or a device that answers otherwise.
struct FakePartition {
  uint64_t Blocks = 0;
  std::set<uint64_t> Bad;
  int InfoResult = 0;
  int BadQueryResult = 0;  // -EOPNOTSUPP: keeps no bad blocks
  int Queries = 0;

  static int Info(void* c, MtdGeometry* g) {
    auto* p = static_cast<FakePartition*>(c);
    if (p->InfoResult != 0) return p->InfoResult;
    g->Size = p->Blocks * kBlock;
    g->EraseSize = kBlock;
    return 0;
  }
  static int BlockIsBad(void* c, uint64_t offset) {
    auto* p = static_cast<FakePartition*>(c);
    ++p->Queries;
    if (p->BadQueryResult != 0) return p->BadQueryResult;
    return p->Bad.count(offset / kBlock) != 0 ? 1 : 0;
  }
  MtdReadOps Ops() { return {this, Info, BlockIsBad, nullptr}; }
};

TEST(FlashRoom, WholeBlocksForAnImage) {
  const struct {
    uint64_t length;
    uint32_t erase;
    uint64_t blocks;
  } cases[] = {
      {0, kBlock, 0},          {1, kBlock, kBlock},         {kBlock, kBlock, kBlock},
      {kBlock + 1, kBlock, 2 * kBlock}, {18874368, kBlock, 18874368}, {5, 0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FLASH_BlocksFor(c.length, c.erase), c.blocks) << c.length << " in blocks of " << c.erase;
  }
}

// An installing run asks only until the image's blocks are found good (counted from the
// start, as the writer skips bad ones); short of that it has counted them all.
TEST(FlashRoom, CountStopsOnceTheImageFits) {
  const struct {
    std::set<uint64_t> bad;
    uint64_t enough;
    int queries;
    uint32_t good;
    int whole;
  } cases[] = {
      {{}, 0, 136, 136, 1},
      {{}, 1, 1, 1, 1 - 1},
      {{}, 12 * uint64_t{kBlock}, 12, 12, 0},
      {{}, 12 * uint64_t{kBlock} + 1, 13, 13, 0},
      {{0, 5}, 12 * uint64_t{kBlock}, 14, 12, 0},
      {{135}, 135 * uint64_t{kBlock}, 135, 135, 0},
      {{135}, 135 * uint64_t{kBlock} + 1, 136, 135, 1},
  };
  for (const auto& c : cases) {
    FakePartition p;
    p.Blocks = 136;
    p.Bad = c.bad;
    FlashRoom room = {};
    ASSERT_EQ(FLASH_MtdRoom(p.Ops(), &room, c.enough), 0);
    EXPECT_EQ(p.Queries, c.queries) << c.enough;
    EXPECT_EQ(room.GoodBlocks, c.good) << c.enough;
    EXPECT_EQ(room.Whole, c.whole) << c.enough;
  }
}

// The room is the good blocks; a device that keeps no bad blocks has all of them good;
// a failing query is an error, never a guess.
TEST(FlashRoom, GoodBlocksOfAPartition) {
  const struct {
    std::set<uint64_t> bad;
    int bad_query;
    int info;
    int result;
    uint32_t good;
  } cases[] = {
      {{}, 0, 0, 0, 136},
      {{0, 7, 135}, 0, 0, 0, 133},
      {{}, -EOPNOTSUPP, 0, 0, 136},
      {{}, -EIO, 0, -EIO, 0},
      {{}, 0, -ENOTTY, -ENOTTY, 0},
  };
  for (const auto& c : cases) {
    FakePartition p;
    p.Blocks = 136;
    p.Bad = c.bad;
    p.BadQueryResult = c.bad_query;
    p.InfoResult = c.info;
    FlashRoom room = {};
    EXPECT_EQ(FLASH_MtdRoom(p.Ops(), &room), c.result);
    if (c.result == 0) {
      EXPECT_EQ(room.GoodBlocks, c.good);
      EXPECT_EQ(room.Bytes, uint64_t{c.good} * kBlock);
      EXPECT_EQ(room.EraseSize, kBlock);
    }
  }
}

TEST(FlashRoom, UbiVolumeFromSysfs) {
  ScratchDir dir;
  std::ofstream(dir.File("reserved_ebs")) << "80\n";
  std::ofstream(dir.File("usable_eb_size")) << "126976\n";
  FlashRoom room = {};
  ASSERT_EQ(FLASH_UbiVolumeRoom(dir.path().c_str(), &room), 0);
  EXPECT_EQ(room.Bytes, 80u * 126976u);
  std::ofstream(dir.File("usable_eb_size")) << "garbage\n";
  EXPECT_EQ(FLASH_UbiVolumeRoom(dir.path().c_str(), &room), -1);
  EXPECT_EQ(FLASH_UbiVolumeRoom(dir.File("none").c_str(), &room), -1);
}

// Where the device cannot be asked (no MTD here), the layout row still bounds the image:
// exactly full fits, one byte over does not; the boot loader's own layout is not judged.
TEST(FlashRoom, LayoutRowBoundsTheImage) {
  ScratchDir dir;
  const std::string device = dir.File("mtd4");
  std::ofstream(device) << "not an MTD";
  const uint32_t row = 0x1100000;
  const struct {
    FitTarget target;
    uint64_t length;
    int result;
  } cases[] = {
      {FIT_NAND_PARTITION, row, 0},
      {FIT_NAND_PARTITION, row + 1ull, -1},
      {FIT_NAND_PARTITION, 1, 0},
      {FIT_UNCHECKED, row * 4ull, 0},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(FLASH_CheckFits("kernel", c.target, device.c_str(), row, c.length, 0), c.result) << c.length;
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.result != 0) {
      EXPECT_NE(out.find("kernel image " + std::to_string(c.length) + " bytes does not fit " + device +
                         ": its partition holds 17825792 bytes."),
                std::string::npos)
          << out;
    }
  }
}

// A NOR image goes to the one device at its flash offset: the region from the offset on
// must end inside the device, whatever the length alone would allow. The same bounds for
// a NAND partition, whose images start at its first good block.
TEST(FlashRoom, RegionFromTheFlashOffsetEndsInsideTheDevice) {
  constexpr uint64_t kSize = 16 * uint64_t{kBlock};
  const struct {
    const char* name;
    FitTarget target;
    uint32_t offset;
    uint64_t length;
    int result;
  } cases[] = {
      {"whole device", FIT_NOR, 0, kSize, 0},
      {"ends exactly at the end", FIT_NOR, 3 * kBlock + 5, kSize - (3 * kBlock + 5), 0},
      {"one byte over the end", FIT_NOR, 3 * kBlock + 5, kSize - (3 * kBlock + 5) + 1, -1},
      {"length fits alone, not from its offset", FIT_NOR, 8 * kBlock, 8 * uint64_t{kBlock} + 1, -1},
      {"length fits alone, offset at the end", FIT_NOR, static_cast<uint32_t>(kSize), 1, -1},
      {"offset alone past the end", FIT_NOR, static_cast<uint32_t>(kSize) + kBlock, 1, -1},
      {"offset near 4 GiB", FIT_NOR, 0xffffffffu, 2, -1},
      {"NAND: every block", FIT_NAND_PARTITION, 0, kSize, 0},
      {"NAND: one byte over", FIT_NAND_PARTITION, 0, kSize + 1, -1},
  };
  for (const auto& c : cases) {
    FakePartition p;
    p.Blocks = kSize / kBlock;
    if (c.target == FIT_NOR) p.BadQueryResult = -EOPNOTSUPP;
    const MtdReadOps ops = p.Ops();
    FlashFit fit = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(FLASH_CheckFits("kernel", c.target, "/dev/mtd2", 0, c.length, c.offset, &fit, 1, &ops), c.result)
        << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fit.Known, 1) << c.name;
    EXPECT_EQ(fit.Room, kSize) << c.name;
    if (c.target == FIT_NOR) {
      EXPECT_EQ(fit.Need, c.offset + c.length) << c.name;
    }
    if (c.result == 0) {
      EXPECT_EQ(out, "") << c.name;
    } else if (c.target == FIT_NOR) {
      EXPECT_NE(out.find("kernel image " + std::to_string(c.length) + " bytes at " + std::to_string(c.offset) +
                         " does not fit /dev/mtd2: " + std::to_string(kSize) + " bytes.\n"),
                std::string::npos)
          << c.name << ": " << out;
    } else {
      EXPECT_NE(out.find("does not fit /dev/mtd2: "), std::string::npos) << c.name;
    }
  }
}

}  // namespace
