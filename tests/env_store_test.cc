/*
 * Exercises the boot environment layer at three depths: the checksum, name=value records edited in
 * an image in memory, and images loaded from and stored to a volume that is a plain file in a
 * scratch folder. The path under test is open a handle, load, set, store. A store needs an earlier
 * good load in the same context and a consistent image. It writes two copies, in the last two of
 * eight blocks, and envtest::g_changes counts the block changes.
 */
#include "flash/env_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/env_access.h"
#include "tests/env_fake_ubi.h"

namespace {

using envtest::FakeUbi;
using envtest::MakeImage;
using envtest::Records;

TEST(EnvCrc32, MatchesTheStandardCrcAndContinues) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0xCBF43926 is the standard CRC-32 check value for "123456789". The split call, 4 bytes and
  // then 5 with the first result as seed, must reach the same value.
  EXPECT_EQ(ENV_Crc32(0, check, sizeof(check)), 0xCBF43926u);
  EXPECT_EQ(ENV_Crc32(0, check, 0), 0u);
  EXPECT_EQ(ENV_Crc32(ENV_Crc32(0, check, 4), check + 4, 5), 0xCBF43926u);
  // The checksum of an empty environment covers the whole zero-filled data area.
  std::vector<uint8_t> empty = MakeImage({});
  EXPECT_TRUE(ENV_ImageConsistent(empty.data()));
  empty[ENV_IMAGE_SIZE - 1] = 1;
  EXPECT_FALSE(ENV_ImageConsistent(empty.data()));
}

// Set and get on an image in memory.
class EnvRecords : public testing::Test {
 protected:
  // Members are built in this order: the fake tree, the reference to its context, then the handle
  // opened through it. Restart() would destroy the context env_ refers to, so tests on this
  // fixture must not call it.
  FakeUbi ubi_;
  EnvContext& env_ = ubi_.env();
  int h_ = envtest::OpenNand(env_);
};

// A set takes out each record whose text before "=" equals the name, closes the gaps, appends the
// new record and recomputes the checksum. A record with no "=" has no name to match, so the bare
// text bootargs stays beside bootargs=v.
TEST_F(EnvRecords, SetMovesTheVariableToTheEndAndDropsEveryDuplicate) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    const char* name;
    const char* value;
    std::vector<std::string> after;
  } cases[] = {
      {"duplicates", {"bootargs=a", "x=1", "bootargs=b", "y=2"}, "bootargs", "new",
       {"x=1", "y=2", "bootargs=new"}},
      {"empty environment", {}, "bootdelay", "3", {"bootdelay=3"}},
      {"empty value", {"a=1"}, "b", "", {"a=1", "b="}},
      {"prefixes are other names", {"boot=1", "bootargsx=2", "bootargs"}, "bootargs", "v",
       {"boot=1", "bootargsx=2", "bootargs", "bootargs=v"}},
      {"record without =", {"=odd", "plain"}, "a", "1", {"=odd", "plain", "a=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = MakeImage(c.before);
    ASSERT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), c.name, c.value), ENV_OK);
    EXPECT_EQ(Records(image.data()), c.after);
    EXPECT_TRUE(ENV_ImageConsistent(image.data()));
    EXPECT_EQ(image, MakeImage(c.after));  // the rest of the area is zero
  }
}

TEST_F(EnvRecords, GetCopiesExactlyTheNamedValue) {
  std::vector<uint8_t> image = MakeImage({"bootargs=console=ttyS0", "boot=x", "e=", "plain", "a=b=c"});
  char value[2048];
  ASSERT_EQ(MI_FLASH_GetEnv(env_, h_, image.data(), "bootargs", value), ENV_OK);
  EXPECT_STREQ(value, "console=ttyS0");
  ASSERT_EQ(MI_FLASH_GetEnv(env_, h_, image.data(), "e", value), ENV_OK);
  EXPECT_STREQ(value, "");
  ASSERT_EQ(MI_FLASH_GetEnv(env_, h_, image.data(), "a", value), ENV_OK);
  EXPECT_STREQ(value, "b=c");
  // The name is the whole text before the record's first "=": "a=b" is no prefix match.
  for (const char* absent : {"boo", "bootargsx", "plain", "", "missing", "a=b", "a=", "bootargs=console"}) {
    SCOPED_TRACE(absent);
    // The marker text shows that a failed get leaves the caller's buffer alone, so only the return
    // code tells a missing variable from one with an empty value.
    strcpy(value, "untouched");
    EXPECT_EQ(MI_FLASH_GetEnv(env_, h_, image.data(), absent, value), ENV_FAILED);
    EXPECT_STREQ(value, "untouched");
  }
}

TEST_F(EnvRecords, OverlongRecordsAreNeverStoredSplit) {
  const std::string big(5000, 'v');
  const std::vector<std::string> before = {"a=1", "huge=" + big, "b=2"};
  std::vector<uint8_t> image = MakeImage(before);
  // A new record over 2047 characters is refused and the image kept as it was.
  for (auto [name, value] : {std::pair{std::string("x"), big}, {big, std::string("1")},
                             {std::string(1000, 'n'), std::string(1047, 'v')}}) {
    // The length counts name, "=" and value: 1000 + 1 + 1047 = 2048 is one over the limit. The
    // image must stay equal byte for byte, checksum included.
    EXPECT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), name.c_str(), value.c_str()), ENV_FAILED);
    EXPECT_EQ(image, MakeImage(before));
  }
  // The longest record that is accepted reads back whole.
  std::string longest(2047 - 2, 'w');
  ASSERT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), "L", longest.c_str()), ENV_OK);
  char value[2048];
  ASSERT_EQ(MI_FLASH_GetEnv(env_, h_, image.data(), "L", value), ENV_OK);
  EXPECT_EQ(std::string(value), longest);
  // A long record the boot loader wrote survives other sets whole; reading it is refused.
  EXPECT_EQ(Records(image.data()), (std::vector<std::string>{"a=1", "huge=" + big, "b=2", "L=" + longest}));
  strcpy(value, "untouched");
  // The stored record is 5005 characters long. It is refused instead of cut, so a caller can't
  // take a shortened value for the real one.
  EXPECT_EQ(MI_FLASH_GetEnv(env_, h_, image.data(), "huge", value), ENV_FAILED);
  EXPECT_STREQ(value, "untouched");
}

TEST_F(EnvRecords, BadNamesAndArguments) {
  std::vector<uint8_t> image = MakeImage({"a=1"});
  const std::vector<uint8_t> before = image;
  // Neither name could be read back: "a=b" with value "v" would be found as a with value "b=v".
  EXPECT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), "", "v"), ENV_FAILED);
  EXPECT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), "a=b", "v"), ENV_FAILED);
  EXPECT_EQ(image, before);
  char value[2048];
  EXPECT_EQ(MI_FLASH_SetEnv(env_, h_, nullptr, "a", "v"), ENV_MISSING);
  EXPECT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), nullptr, "v"), ENV_MISSING);
  EXPECT_EQ(MI_FLASH_GetEnv(env_, h_, nullptr, "a", value), ENV_MISSING);
  // The context has one open handle, h_, and none of these numbers is it. The image pointer is
  // valid, so the handle alone causes the refusal.
  for (int bad : {ENV_NO_HANDLE, 0, 2, 3, 1000}) {
    EXPECT_EQ(MI_FLASH_SetEnv(env_, bad, image.data(), "a", "v"), ENV_BAD_HANDLE);
    EXPECT_EQ(MI_FLASH_GetEnv(env_, bad, image.data(), "a", value), ENV_BAD_HANDLE);
    EXPECT_EQ(MI_FLASH_LoadEnv(env_, bad, STORAGE_NAND, image.data()), ENV_BAD_HANDLE);
    EXPECT_EQ(MI_FLASH_StoreEnv(env_, bad, STORAGE_NAND, image.data()), ENV_BAD_HANDLE);
  }
  EXPECT_EQ(image, before);
}

TEST_F(EnvRecords, FullImageToTheLastByte) {
  // One filler record sized so that "k=v", its NUL and the end NUL end exactly at the
  // last byte of the data area.
  const size_t filler_len = ENV_DATA_SIZE - 1 - 3 - 2;
  std::string filler = "f=" + std::string(filler_len - 2, 'x');
  std::vector<uint8_t> image = MakeImage({filler});
  // The filler has ENV_DATA_SIZE - 6 characters and a NUL, which leaves 5 bytes: three for k=v,
  // one for its NUL and one for the empty record at the end. The filler is over the limit for new
  // records but is kept, since it is not the one being set.
  ASSERT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), "k", "v"), ENV_OK);
  EXPECT_EQ(Records(image.data()), (std::vector<std::string>{filler, "k=v"}));
  EXPECT_EQ(image[ENV_IMAGE_SIZE - 1], 0);
  EXPECT_EQ(image[ENV_IMAGE_SIZE - 2], 0);
  EXPECT_EQ(image[ENV_IMAGE_SIZE - 3], 'v');
  // One character more does not fit: 3, and the store refuses the image.
  ASSERT_EQ(MI_FLASH_LoadEnv(env_, h_, STORAGE_NAND, std::vector<uint8_t>(ENV_IMAGE_SIZE).data()),
            ENV_FAILED);  // volume still erased: no good copy
  // A good load has to come first: without one the store below would be refused for that reason
  // and would say nothing about the overfull image.
  ubi_.Put(ubi_.Primary(), MakeImage({"a=1"}));
  std::vector<uint8_t> loaded(ENV_IMAGE_SIZE);
  ASSERT_EQ(MI_FLASH_LoadEnv(env_, h_, STORAGE_NAND, loaded.data()), ENV_OK);
  const std::string volume = ubi_.Volume();
  EXPECT_EQ(MI_FLASH_SetEnv(env_, h_, image.data(), "k", "vv"), ENV_FAILED);
  // Unlike a refused overlong record, a set that runs out of room leaves the image without a valid
  // checksum, and that is what keeps the store from writing it.
  EXPECT_FALSE(ENV_ImageConsistent(image.data()));
  EXPECT_EQ(MI_FLASH_StoreEnv(env_, h_, STORAGE_NAND, image.data()), ENV_FAILED);
  EXPECT_EQ(ubi_.Volume(), volume);
  EXPECT_EQ(envtest::g_changes, 0);
}

// Load and store on a volume.
class EnvVolume : public testing::Test {
 protected:
  FakeUbi ubi_;
};

TEST_F(EnvVolume, LoadsThePrimaryAndStoresBothCopies) {
  ubi_.Put(ubi_.Primary(), MakeImage({"bootargs=old", "bootdelay=1"}));
  ubi_.Put(ubi_.Backup(), MakeImage({"bootargs=old", "bootdelay=1"}));
  const std::string before = ubi_.Volume();
  EnvContext& env = ubi_.env();
  int h = envtest::OpenNand(env);
  std::vector<uint8_t> image(ENV_IMAGE_SIZE);
  ASSERT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), ENV_OK);
  EXPECT_EQ(Records(image.data()), (std::vector<std::string>{"bootargs=old", "bootdelay=1"}));
  ASSERT_EQ(MI_FLASH_SetEnv(env, h, image.data(), "bootargs", "new"), ENV_OK);
  ASSERT_EQ(MI_FLASH_StoreEnv(env, h, 99, image.data()), ENV_OK);  // kind argument ignored
  // Each copy starts on a block boundary (6 * 131072 and 7 * 131072) and its 65536 bytes fit in
  // one block, so a store asks for one change per copy.
  EXPECT_EQ(envtest::g_changes, 2);
  EXPECT_EQ(ubi_.Get(ubi_.Primary()), image);
  EXPECT_EQ(ubi_.Get(ubi_.Backup()), image);
  // Only the two images changed; the rest of their blocks and the volume are as before.
  std::string after = ubi_.Volume();
  for (uint64_t copy : {ubi_.Primary(), ubi_.Backup()}) {
    after.replace(copy, ENV_IMAGE_SIZE, before, copy, ENV_IMAGE_SIZE);
  }
  EXPECT_TRUE(after == before);
}

TEST_F(EnvVolume, ABadPrimaryFailsTheLoadEvenWithAGoodBackup) {
  std::vector<uint8_t> bad = MakeImage({"bootargs=primary"});
  bad[0] ^= 1;
  ubi_.Put(ubi_.Primary(), bad);
  ubi_.Put(ubi_.Backup(), MakeImage({"bootargs=backup"}));
  EnvContext& env = ubi_.env();
  int h = envtest::OpenNand(env);
  std::vector<uint8_t> image(ENV_IMAGE_SIZE);
  // The load does not fall back to the backup, though that copy is consistent. The buffer is
  // filled even so, and the return code is the only sign that its content is bad.
  EXPECT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), ENV_FAILED);
  EXPECT_EQ(image, bad);  // the data as read
  // Even a consistent image is not stored without a good load first.
  std::vector<uint8_t> fresh = MakeImage({"bootargs=x"});
  const std::string before = ubi_.Volume();
  EXPECT_EQ(MI_FLASH_StoreEnv(env, h, STORAGE_NAND, fresh.data()), ENV_FAILED);
  EXPECT_EQ(ubi_.Volume(), before);
}

TEST_F(EnvVolume, AnInconsistentImageIsNotStored) {
  ubi_.Put(ubi_.Primary(), MakeImage({"a=1"}));
  EnvContext& env = ubi_.env();
  int h = envtest::OpenNand(env);
  std::vector<uint8_t> image(ENV_IMAGE_SIZE);
  ASSERT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), ENV_OK);
  // Changes a byte without recomputing the checksum. The good load above leaves the image as the
  // only ground for refusing the store.
  image[100] = 'z';
  const std::string before = ubi_.Volume();
  EXPECT_EQ(MI_FLASH_StoreEnv(env, h, STORAGE_NAND, image.data()), ENV_FAILED);
  EXPECT_EQ(ubi_.Volume(), before);
  EXPECT_EQ(envtest::g_changes, 0);
}

TEST_F(EnvVolume, StorageKindsOfTheHandle) {
  ubi_.Put(ubi_.Primary(), MakeImage({"a=1"}));
  EnvContext& env = ubi_.env();
  int h = envtest::OpenNand(env);
  std::vector<uint8_t> image = MakeImage({"a=1"});
  const std::pair<uint32_t, int> kinds[] = {{STORAGE_SERIAL, ENV_NOT_AVAILABLE},
                                            {STORAGE_EMMC, ENV_NOT_SUPPORTED},
                                            {STORAGE_UNKNOWN, ENV_FAILED},
                                            {77, ENV_FAILED}};
  for (auto [kind, code] : kinds) {
    // The result follows the kind in the open slot, not the STORAGE_NAND argument. The store
    // returns the serial and eMMC codes with no load done before, so the kind is judged ahead of
    // the need for a good load.
    ENV_HandleSlot(env, h)->Kind = kind;
    EXPECT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), code) << kind;
    EXPECT_EQ(MI_FLASH_StoreEnv(env, h, STORAGE_NAND, image.data()), code) << kind;
  }
  ENV_HandleSlot(env, h)->Kind = STORAGE_NAND;
  EXPECT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_SERIAL, nullptr), ENV_MISSING);
  EXPECT_EQ(MI_FLASH_StoreEnv(env, h, STORAGE_SERIAL, nullptr), ENV_MISSING);
}

TEST_F(EnvVolume, SizesThatCannotHoldTwoSeparateCopies) {
  struct Case {
    const char* what;
    uint32_t leb;
    uint64_t data_bytes;
    // With 32768-byte blocks, 6 * 32768 = 196608 plus 65536 ends at 262144, exactly the end of the
    // volume. The image fits but covers two blocks, so a backup at block 7 would overlap the
    // primary.
    uint64_t image_at;  // where a consistent image is put
    int result = ENV_FAILED;
  } cases[] = {
      {"smaller than two blocks", FakeUbi::kLeb, FakeUbi::kLeb + 100, 0},
      {"zero block size", 0, 8 * uint64_t{FakeUbi::kLeb}, 0},
      {"block smaller than an image", 32768, 8 * 32768, 0},
      // The size rule, not the checksum, refuses these: the primary position holds a
      // consistent image, but a copy would run into the next block.
      {"block of half an image, image at the primary position", 32768, 8 * 32768, 6 * 32768},
      {"block one byte short of an image, image at the primary position", 65535, 8 * 65535, 6 * 65535},
      {"block of exactly an image loads", 65536, 8 * 65536, 6 * 65536, ENV_OK},
      {"no data", FakeUbi::kLeb, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    envtest::WriteFile(ubi_.VolumeDir(0, 0) / "usable_eb_size", std::to_string(c.leb) + "\n");
    envtest::WriteFile(ubi_.VolumeDir(0, 0) / "data_bytes", std::to_string(c.data_bytes) + "\n");
    envtest::WriteFile(ubi_.Node(), std::string(c.data_bytes, '\0'));
    const std::vector<uint8_t> stored = MakeImage({"a=1"});
    if (c.data_bytes >= c.image_at + ENV_IMAGE_SIZE) ubi_.Put(c.image_at, stored);
    // A context keeps what it has scanned, so each case needs a new one to see the sizes just
    // written.
    EnvContext& env = ubi_.Restart();
    int h = envtest::OpenNand(env);
    std::vector<uint8_t> image(ENV_IMAGE_SIZE);
    EXPECT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), c.result);
    if (c.result == ENV_OK) {
      EXPECT_EQ(image, stored);
    }
  }
}

TEST_F(EnvVolume, BlockUpdateAcrossABoundaryTouchesOnlyItsBytes) {
  const uint32_t leb = 65536;
  std::string pattern(3 * leb, '\0');
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7);
  envtest::WriteFile(ubi_.Node(), pattern);
  const std::vector<uint8_t> image = MakeImage({"a=1", "b=2"});
  // The image starts at 64536, 1000 bytes before the end of block 0, and ends at 130072 in block
  // 1, which makes two block changes.
  const uint64_t pos = leb - 1000;
  const EnvLebChangeFn change = envtest::CountingLebChange;
  ASSERT_EQ(ENV_WriteVolume(ubi_.Node().c_str(), pos, image.data(), image.size(), leb, change), 0);
  EXPECT_EQ(envtest::g_changes, 2);
  std::string expected = pattern;
  expected.replace(pos, image.size(), reinterpret_cast<const char*>(image.data()), image.size());
  EXPECT_TRUE(ubi_.Volume() == expected);
  // A block that cannot be read whole is not written back.
  EXPECT_EQ(ENV_WriteVolume(ubi_.Node().c_str(), 2 * leb + 10, image.data(), image.size(), leb + 1,
                            change),
            -1);
  EXPECT_EQ(ENV_WriteVolume(ubi_.Node().c_str(), 0, image.data(), image.size(), 0, change), -1);
  // In the first refused call, blocks of 65537 bytes put position 131082 in block 2, which runs
  // from 131074 to 196611, 3 bytes past the end of the 196608-byte file. Neither refused call may
  // change a byte.
  EXPECT_TRUE(ubi_.Volume() == expected);
}

TEST_F(EnvVolume, AFailedBlockChangeLeavesEachCopyWholeOldOrNew) {
  const std::vector<uint8_t> old = MakeImage({"bootargs=old"});
  ubi_.Put(ubi_.Primary(), old);
  ubi_.Put(ubi_.Backup(), old);
  for (int fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    ubi_.Put(ubi_.Primary(), old);
    ubi_.Put(ubi_.Backup(), old);
    EnvContext& env = ubi_.Restart();
    int h = envtest::OpenNand(env);
    std::vector<uint8_t> image(ENV_IMAGE_SIZE);
    ASSERT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), ENV_OK);
    ASSERT_EQ(MI_FLASH_SetEnv(env, h, image.data(), "bootargs", "new"), ENV_OK);
    // The change that fails is the one whose number equals g_fail_at, so the count must start from
    // 0 in each pass. Left at 2 by the first pass, it would go on to 3 and 4, and the failure
    // asked for at 2 would not happen.
    envtest::g_changes = 0;
    envtest::g_fail_at = fail_at;
    EXPECT_EQ(MI_FLASH_StoreEnv(env, h, STORAGE_NAND, image.data()), ENV_FAILED);
    // The other copy is still written.
    EXPECT_EQ(envtest::g_changes, 2);
    // Change 1 belongs to the primary and change 2 to the backup. A block whose change fails is
    // not written, so that copy stays wholly old while the other is wholly new.
    EXPECT_EQ(ubi_.Get(ubi_.Primary()), fail_at == 1 ? old : image);
    EXPECT_EQ(ubi_.Get(ubi_.Backup()), fail_at == 2 ? old : image);
  }
}

TEST_F(EnvVolume, WithoutTheVolumeTheLoadFails) {
  struct Case {
    const char* what;
    void (*spoil)(FakeUbi&);
  } cases[] = {
      {"no class directory", [](FakeUbi& u) { envtest::fs::remove_all(u.klass()); }},
      {"no MPOOL volume", [](FakeUbi& u) { envtest::WriteFile(u.VolumeDir(0, 0) / "name", "MPOO\n"); }},
      {"no node", [](FakeUbi& u) {
         // Without its "dev" file no node is made, and the host's devices stay untouched.
         envtest::fs::remove(u.VolumeDir(0, 0) / "dev");
         envtest::fs::remove(u.Node());
       }},
      {"no size", [](FakeUbi& u) { envtest::fs::remove(u.VolumeDir(0, 0) / "data_bytes"); }},
      {"garbage block size", [](FakeUbi& u) {
         envtest::WriteFile(u.VolumeDir(0, 0) / "usable_eb_size", "lots\n");
       }},
      {"huge block size", [](FakeUbi& u) {
         // This is the largest 32-bit value, far above the 1048576 bytes of the volume, so not
         // even one block fits.
         envtest::WriteFile(u.VolumeDir(0, 0) / "usable_eb_size", "4294967295\n");
       }},
      {"huge data size", [](FakeUbi& u) {
         envtest::WriteFile(u.VolumeDir(0, 0) / "data_bytes", "18446744073709551615\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUbi ubi;
    // A consistent image is in place before the damage, so a failed load is due to the damage and
    // not to a missing image.
    ubi.Put(ubi.Primary(), MakeImage({"a=1"}));
    c.spoil(ubi);
    EnvContext& env = ubi.env();
    // The open succeeds even without a usable volume, which OpenNand itself checks; the damage
    // shows only at the load.
    int h = envtest::OpenNand(env);
    std::vector<uint8_t> image(ENV_IMAGE_SIZE);
    EXPECT_EQ(MI_FLASH_LoadEnv(env, h, STORAGE_NAND, image.data()), ENV_FAILED);
  }
}

}  // namespace
