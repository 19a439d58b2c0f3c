/*
 * Checks how boot variables are rewritten in the flash environment, from the table of memory
 * layouts up to the stored bytes. Versions choose a layout number, the number gives the texts, and
 * a write cycle loads the environment, changes it in memory and saves it to a primary and a backup
 * copy. The tests run on a fake volume and compare both the copies and the captured console
 * output. Failure cases matter as much as success: a cycle that cannot finish must leave the
 * volume as it was, except where the write of a copy itself fails.
 */
#include "flash/boot_env_refresh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flash/env_access.h"
#include "package/validity.h"
#include "tests/env_fake_ubi.h"

namespace {

using envtest::FakeUbi;
using envtest::MakeImage;
using envtest::Records;

// The two kernel command lines as firmware engineers wrote them, with the memory size
// of the boot loader's text M (0x9E00000) and text E (0xA500000).
const std::string kTextM =
    "console=ttyS0,115200 LX_MEM=0x9E00000 EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000 mtd"
    "parts=edb64M-nand:768k@3072k(MBOOT),5888k(MBOOTBAK),4096k(UBILD),768K@0xD80000(ENV),2304"
    "K@0xE40000(LOGO),8m@0x1080000(CONFIG),17m@0x1880000(KL),64512k@0x2980000(PROGRAM),768k@0"
    "x6880000(BACKENV),10m@0x6940000(TVCONFIG),768k@0x7340000(CUSTOM),12m@0x7400000(ACTIVEX) "
    "resolution=DACOUT_1080P_60 BOOTLOGO_IN_MBOOT ENV_VAR_OFFSET=0x1B2000 ENV_VAR_SIZE=0x1000"
    "0 ENV=NAND SECURITY=OFF BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0 boot_info.mode=normal boot_inf"
    "o.brand=09";
// Differs from text M in two ways besides LX_MEM: ENV_VAR_OFFSET is 0x2C9000 instead of 0x1B2000,
// and it stands at the very end instead of before ENV_VAR_SIZE. Both texts still have the same
// length.
const std::string kTextE =
    "console=ttyS0,115200 LX_MEM=0xA500000 EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000 mtd"
    "parts=edb64M-nand:768k@3072k(MBOOT),5888k(MBOOTBAK),4096k(UBILD),768K@0xD80000(ENV),2304"
    "K@0xE40000(LOGO),8m@0x1080000(CONFIG),17m@0x1880000(KL),64512k@0x2980000(PROGRAM),768k@0"
    "x6880000(BACKENV),10m@0x6940000(TVCONFIG),768k@0x7340000(CUSTOM),12m@0x7400000(ACTIVEX) "
    "resolution=DACOUT_1080P_60 BOOTLOGO_IN_MBOOT ENV_VAR_SIZE=0x10000 ENV=NAND SECURITY=OFF "
    "BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0 boot_info.mode=normal boot_info.brand=09 ENV_VAR_OFFSE"
    "T=0x2C9000";

// Swaps one LX_MEM value and keeps the rest of the line. The search includes the old value, so a
// base text that does not hold it fails the test.
std::string WithLxMem(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  size_t at = out.find("LX_MEM=" + from);
  EXPECT_NE(at, std::string::npos);
  // The 7 skips "LX_MEM=", so only the value is replaced. The values used here all have nine
  // characters, which keeps every derived line at 538.
  out.replace(at + 7, from.size(), to);
  return out;
}

TEST(EnvLayouts, HoldTheValuesOfEachMemoryLayout) {
  // The command line is kept apart from the short values because it cannot be derived from them:
  // row 4 has 0xA400000 as its memory length but 0xA800000 inside its boot arguments.
  struct Row {
    const char* lx;
    const char* emac;
    std::string bootargs;
  } rows[] = {
      {"0x9E00000", "0xA000000", kTextM},
      {"0xA000000", "0xA200000", WithLxMem(kTextM, "0x9E00000", "0xA000000")},
      {"0xA500000", "0xA700000", kTextE},
      {"0xA400000", "0xA600000", WithLxMem(kTextE, "0xA500000", "0xA800000")},
      {"0xA500000", "0xA700000", WithLxMem(kTextM, "0x9E00000", "0xA500000")},
  };
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const EnvLayout* layout = UPDATE_EnvLayout(n);
    ASSERT_NE(layout, nullptr);
    // Layout numbers start at 1 and the array at 0, so layout 4 is compared with rows[3].
    const Row& row = rows[n - 1];
    EXPECT_STREQ(layout->LxMemLen, row.lx);
    EXPECT_STREQ(layout->EmacMemAdr, row.emac);
    EXPECT_EQ(std::string(layout->MsMem),
              std::string("LX_MEM=") + row.lx + " EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000");
    EXPECT_EQ(std::string(layout->Bootargs), row.bootargs);
    EXPECT_EQ(strlen(layout->Bootargs), 538u);
    // The EMAC area follows 2 MiB after the kernel's memory.
    EXPECT_EQ(strtoul(layout->EmacMemAdr, nullptr, 16), strtoul(layout->LxMemLen, nullptr, 16) + 0x200000);
  }
  EXPECT_EQ(UPDATE_EnvLayout(0), nullptr);
  EXPECT_EQ(UPDATE_EnvLayout(6), nullptr);
  EXPECT_EQ(kTextM.size(), 538u);
  EXPECT_EQ(kTextE.size(), 538u);
}

TEST(EnvLayouts, ChosenByInstalledAndPackageVersions) {
  // For GNVRV300R004B01 the lower bounds are 06.05 for layout 1, 05.05 for layout 2 and 03.16 for
  // layout 3; whatever is below, an empty text included, gets layout 4. For ENVRV300R002B16 layout
  // 5 starts at 02.01 and anything below gets 0, meaning no layout. Rows on both sides of each
  // bound hold it in place. Text after the inner version, as in "SP2", is accepted, but one
  // character less is not.
  struct Case {
    const char* inner;
    const char* pub;  // fields A at 3-4, B at 6-7
    int layout;
  } cases[] = {
      {"GNVRV300R004B01", "V4.06.05.x", 1},
      {"GNVRV300R004B01SP2", "V4.07.00", 1},
      {"GNVRV300R004B01", "V4.06.04", 2},
      {"GNVRV300R004B01", "V4.05.05", 2},
      {"GNVRV300R004B01", "V4.05.04", 3},
      {"GNVRV300R004B01", "V4.04.00", 3},
      {"GNVRV300R004B01", "V4.03.16", 3},
      {"GNVRV300R004B01", "V4.03.15", 4},
      {"GNVRV300R004B01", "V4.02.99", 4},
      {"GNVRV300R004B01", "", 4},
      {"ENVRV300R002B16", "V4.02.01", 5},
      {"ENVRV300R002B16", "V4.03.00", 5},
      {"ENVRV300R002B16", "V4.02.00", 0},
      {"ENVRV300R002B16", "V4.01.99", 0},
      {"ENVRV300R002B06", "V4.09.09", 0},
      {"GNVRV300R004B0", "V4.09.09", 0},
      {"", "V4.09.09", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UPDATE_ChooseEnvLayout(c.inner, c.pub), c.layout) << c.inner << " " << c.pub;
  }
}

// The whole cycle of one variable on a fake volume: old value printed, new value stored
// in both copies, other variables kept.
TEST(SetBootEnv, OneCycleStoresBothCopies) {
  FakeUbi ubi;
  const std::vector<uint8_t> old = MakeImage({"bootargs=old", "bootdelay=1"});
  ubi.Put(ubi.Primary(), old);
  ubi.Put(ubi.Backup(), old);
  const EnvLayout* layout = UPDATE_EnvLayout(4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_SetBootEnv("bootargs", layout->Bootargs, ubi.env()), 0);
  // This second cycle can open the flash only because the first one closed it: an open while the
  // handle is still out fails, as the EnvAccess test shows.
  EXPECT_EQ(UPDATE_SetBootEnv("E_LX_MEM_LEN", layout->LxMemLen, ubi.env()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("the get env name:old\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("the set env name:") + layout->Bootargs + "\n"), std::string::npos);
  // E_LX_MEM_LEN does not exist yet, so its old value is printed as empty and the cycle goes on.
  EXPECT_NE(out.find("the get env name:\n"), std::string::npos);
  EXPECT_NE(out.find(" _MW_FLASH_GetType _MW_VO_InitFlash,line=117 eType is 1\n"), std::string::npos);
  EXPECT_EQ(out.find("Need To Init"), std::string::npos);
  // A changed variable moves to the end: bootargs stood first and now follows bootdelay. The
  // comparison is by order, so a change that edits records in place would fail here.
  const std::vector<std::string> expected = {"bootdelay=1", std::string("bootargs=") + layout->Bootargs,
                                             "E_LX_MEM_LEN=0xA400000"};
  EXPECT_EQ(Records(ubi.Get(ubi.Primary()).data()), expected);
  EXPECT_EQ(ubi.Get(ubi.Backup()), ubi.Get(ubi.Primary()));
  // Consistency is checked on the primary alone; the equality just above carries it over to the
  // backup.
  EXPECT_TRUE(ENV_ImageConsistent(ubi.Get(ubi.Primary()).data()));
}

// A copy that cannot be written makes the cycle fail, whichever of the two it is.
TEST(SetBootEnv, FailsWhenACopyIsNotWritten) {
  for (int fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    FakeUbi ubi;
    const std::vector<uint8_t> old = MakeImage({"bootargs=old"});
    ubi.Put(ubi.Primary(), old);
    ubi.Put(ubi.Backup(), old);
    // Set after both copies are in place, so the failure hits the cycle's own writes: once for
    // each of the two copies.
    envtest::g_fail_at = fail_at;
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_SetBootEnv("bootargs", "new", ubi.env()), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("error store env flash _MW_VO_SaveEnv"), std::string::npos) << out;
  }
}

// Nothing is stored when the load fails or no handle is given out; every later call says
// so, and the cycle reports the failure.
TEST(SetBootEnv, NothingStoredWithoutAGoodLoad) {
  // The rows fail at different steps. The bad checksum and the serial type get past the open and
  // fail at the load, hence the same message, while eMMC already fails at the open. Without ENV=
  // the type itself is unknown.
  struct Case {
    const char* what;
    const char* cmdline;
    bool bad_primary;
    const char* printed;
  } cases[] = {
      {"bad primary checksum", "ENV=NAND", true, "error load flash _MW_VO_InitFlash,line=160\n"},
      {"serial NOR", "ENV=SERIAL", false, "error load flash _MW_VO_InitFlash,line=160\n"},
      {"eMMC", "ENV=EMMC", false, "error open flash handle _MW_VO_InitFlash,line=138\n"},
      {"no ENV=", "quiet", false, "Warning: unknown flash type!!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUbi ubi;
    ubi.SetCmdLine(c.cmdline);
    std::vector<uint8_t> primary = MakeImage({"bootargs=primary"});
    // One flipped bit is enough to break the checksum. The backup stays good and holds another
    // value, yet the cycle must fail: the load does not fall back to it.
    if (c.bad_primary) primary[10] ^= 0x40;
    ubi.Put(ubi.Primary(), primary);
    ubi.Put(ubi.Backup(), MakeImage({"bootargs=good backup"}));
    const std::string before = ubi.Volume();
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_SetBootEnv("bootargs", "new", ubi.env()), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    EXPECT_NE(out.find("Need To Init Flash First\n"), std::string::npos) << out;
    // A failed initialisation does not end the cycle. The get prints an empty value, and the
    // message right after it comes from the next call, which also finds no open flash.
    EXPECT_NE(out.find("the get env name:\nNeed To Init Flash First\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the set env name:\n"), std::string::npos) << out;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both volumes on a mismatch.
    EXPECT_TRUE(ubi.Volume() == before);
    EXPECT_EQ(envtest::g_changes, 0);
  }
}

// A layout is stored whole or not at all. The environment holds a short "bootargs" and
// a filler that leaves room for the three short variables (same lengths as before) and
// for the 538-character boot arguments only when slack is 0.
TEST(WriteEnvLayout, StoresTheWholeLayoutOrNothing) {
  const EnvLayout* layout = UPDATE_EnvLayout(4);
  for (int slack : {1, 0}) {
    SCOPED_TRACE(slack);
    const std::vector<std::string> others = {"E_LX_MEM_LEN=0x9000000", "E_EMAC_MEM_ADR=0x9200000",
                                             "MS_MEM=LX_MEM=0x9000000 EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000"};
    // Room is there when the records after the refresh, each with its NUL, and the end
    // NUL fill at most the data area.
    size_t after = 1 + 9 + strlen(layout->Bootargs) + 1 + 7 + 1;
    // With the 538-character boot arguments the sum starts at 1 + 9 + 538 + 1 + 7 + 1 = 557, where
    // 9 is "bootargs=" and 7 is "filler=". The three other records add 23, 25 and 71, which gives
    // 676.
    for (const std::string& r : others) after += r.size() + 1;
    // The filler takes what is left of the data area, so slack 0 fills it to the last byte and
    // slack 1 is one byte too long. The old image fits either way, since "bootargs=old" is far
    // shorter than its replacement.
    std::vector<std::string> records = {"filler=" + std::string(ENV_DATA_SIZE - after + slack, 'f')};
    records.insert(records.end(), others.begin(), others.end());
    records.push_back("bootargs=old");
    const std::vector<uint8_t> old = MakeImage(records);
    FakeUbi ubi;
    ubi.Put(ubi.Primary(), old);
    ubi.Put(ubi.Backup(), old);
    const std::string before = ubi.Volume();
    testing::internal::CaptureStdout();
    const int result = UPDATE_WriteEnvLayout(4, ubi.env());
    std::string out = testing::internal::GetCapturedStdout();
    if (slack != 0) {
      // The three short variables would still fit; only bootargs does not. Their old values must
      // survive as well, since a mix of two memory layouts must not reach the flash.
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(ubi.Volume() == before) << "a copy changed";
      EXPECT_EQ(envtest::g_changes, 0);
      EXPECT_NE(out.find("error set env var flash _MW_VO_SetEnv,line=205\n"), std::string::npos) << out;
      // After the cycle the old values are shown: that is what the flash holds.
      EXPECT_NE(out.find("the set env name:0x9000000\n"), std::string::npos) << out;
      EXPECT_NE(out.find("the set env name:old\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(result, 0);
      for (uint64_t copy : {ubi.Primary(), ubi.Backup()}) {
        const std::vector<std::string> got = Records(ubi.Get(copy).data());
        // The filler was never set and stays first. The others follow in the order they were set,
        // which is why MS_MEM now comes before E_EMAC_MEM_ADR although the old image had them the
        // other way round.
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[1], "E_LX_MEM_LEN=0xA400000");
        EXPECT_EQ(got[2], std::string("MS_MEM=") + layout->MsMem);
        EXPECT_EQ(got[3], "E_EMAC_MEM_ADR=0xA600000");
        EXPECT_EQ(got[4], std::string("bootargs=") + layout->Bootargs);
      }
      // One write for each copy. Storing after every variable would make eight changes and could
      // leave a layout half written.
      EXPECT_EQ(envtest::g_changes, 2) << "one store of both copies";
      EXPECT_NE(out.find(std::string("the set env name:") + layout->Bootargs + "\n"), std::string::npos);
    }
  }
}

// The _MW_VO_ calls return 1 for success and 0 for failure, the opposite sense of
// UPDATE_SetBootEnv, which returns 0 or -1. The MI_FLASH_ calls below them return ENV_ codes.
TEST(EnvAccess, HandlesAndTheFacadeOrder) {
  FakeUbi ubi;
  EnvContext& env = ubi.env();
  ubi.Put(ubi.Primary(), MakeImage({"a=1"}));
  // Without initialisation every call says so and fails.
  testing::internal::CaptureStdout();
  char value[2048] = {};
  EXPECT_EQ(_MW_VO_GetEnv(env, "a", value), 0);
  EXPECT_EQ(_MW_VO_SetEnv(env, "a", "2"), 0);
  EXPECT_EQ(_MW_VO_SaveEnv(env), 0);
  EXPECT_EQ(_MW_VO_DeinitFlash(env), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Need To Init Flash First\nNeed To Init Flash First\n"
                "Need To Init Flash First\nNeed To Init Flash First\n"));
  // A second open without a close finds the slot taken.
  testing::internal::CaptureStdout();
  ASSERT_EQ(_MW_VO_InitFlash(env), 1);
  // The refused second open must not disturb the first: the calls after it still work on the
  // loaded environment.
  EXPECT_EQ(_MW_VO_InitFlash(env), 0);
  // A value that is refused leaves the old one in memory, so the get that follows still yields
  // "1".
  EXPECT_EQ(_MW_VO_SetEnv(env, "a", std::string(3000, 'v').c_str()), 0);
  EXPECT_EQ(_MW_VO_GetEnv(env, "a", value), 1);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(_MW_VO_DeinitFlash(env), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("error open flash handle _MW_VO_InitFlash,line=138\n"), std::string::npos);
  EXPECT_NE(out.find("error set env var flash _MW_VO_SetEnv,line=205\n"), std::string::npos);

  MiFlashOpenParams params = {};
  int handle = 5;
  EXPECT_EQ(MI_FLASH_Open(env, nullptr, &handle), ENV_MISSING);
  // The size is settled before the missing handle pointer is noticed, so params is changed even
  // though the call fails.
  EXPECT_EQ(MI_FLASH_Open(env, &params, nullptr), ENV_BAD_HANDLE);
  EXPECT_EQ(params.Size, 12);  // 0 counts as 12
  params.Size = 40;
  ASSERT_EQ(MI_FLASH_Open(env, &params, &handle), ENV_OK);
  // A size above 12 is cut to 12, while a smaller one such as the 8 used below is kept.
  EXPECT_EQ(params.Size, 12);
  EXPECT_EQ(params.Kind, STORAGE_NAND);
  EXPECT_EQ(MI_FLASH_Close(env, handle), ENV_OK);
  // The first close gave the slot back, so the same number is no longer a valid handle.
  EXPECT_EQ(MI_FLASH_Close(env, handle), ENV_BAD_HANDLE);
  ubi.SetCmdLine("ENV=SERIAL");
  params.Size = 8;
  EXPECT_EQ(MI_FLASH_Open(env, &params, &handle), ENV_OK);
  // For serial flash the open reports ENV_OK without giving out a handle, so a caller has to look
  // at the handle as well as the result. This is why the serial row above fails only at the load.
  EXPECT_EQ(handle, ENV_NO_HANDLE);
  EXPECT_EQ(params.Kind, STORAGE_SERIAL);
  EXPECT_EQ(params.Size, 8);
}

}  // namespace
