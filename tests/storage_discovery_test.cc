#include "flash/storage_discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flash/env_access.h"
#include "tests/env_fake_ubi.h"

namespace {

using envtest::FakeUbi;
using envtest::WriteFile;

TEST(StorageKind, FromTheKernelCommandLine) {
  FakeUbi ubi;
  struct Case {
    const char* cmdline;
    uint32_t kind;  // starting from 2, as the open does
  } cases[] = {
      {"console=ttyS0 ENV=NAND quiet", 1},
      {"ENV=NANDFLASH", 1},
      {"ENV=SERIAL", 0},
      {"ENV=SERIALNOR root=/dev/mtdblock2", 0},
      {"ENV=EMMC", 2},
      {"ENV=nand", 3},
      {"ENV=", 3},
      {"console=ttyS0 quiet", 2},
      {"", 2},
      {"BOOTENV=SERIAL ENV=NAND", 0},  // a longer word ending in ENV= comes first
      {"ENV=NAND ENV=EMMC", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmdline);
    ubi.SetCmdLine(c.cmdline);
    uint32_t kind = 2;
    ENV_ReadStorageKind(ubi.Paths(), &kind);
    EXPECT_EQ(kind, c.kind);
  }
  envtest::fs::remove(ubi.root() / "cmdline");
  uint32_t kind = 7;
  ENV_ReadStorageKind(ubi.Paths(), &kind);
  EXPECT_EQ(kind, 7u);
}

TEST(StorageKind, FacadeLookupPrintsWhyAndCachesAKnownKind) {
  FakeUbi ubi;
  struct Case {
    const char* cmdline;
    uint32_t kind;
    const char* printed;
  } cases[] = {
      {"quiet", 3, "none ENV_CFG_PREFIX in PROC_CMD_LINE!\n"},
      {"quiet ENV=", 3, "PROC_CMD_LINE format wrong!\n"},
      {"ENV=FOO", 3, ""},
      {"ENV=SERIAL", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmdline);
    ubi.SetCmdLine(c.cmdline);
    uint32_t kind = 3;
    testing::internal::CaptureStdout();
    _MW_FLASH_GetType(ubi.env(), &kind);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(kind, c.kind);
  }
  // SERIAL is cached: a changed command line no longer counts.
  ubi.SetCmdLine("ENV=NAND");
  uint32_t kind = 3;
  _MW_FLASH_GetType(ubi.env(), &kind);
  EXPECT_EQ(kind, 0u);
  testing::internal::CaptureStdout();
  _MW_FLASH_GetType(ubi.env(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "peType is null\n");
}

TEST(UbiNumbers, ParseLikeSysfsText) {
  struct Case {
    const char* text;
    uint64_t max;
    uint64_t value;
  } cases[] = {
      {"126976\n", UINT32_MAX, 126976},
      {"  42 extra", UINT32_MAX, 42},
      {"4294967295", UINT32_MAX, 4294967295u},
      {"4294967296", UINT32_MAX, 0},
      {"99999999999999999999999", UINT64_MAX, 0},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"-1", UINT32_MAX, 0},
      {"garbage", UINT32_MAX, 0},
      {"", UINT32_MAX, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UBI_ParseNumber(c.text, c.max), c.value) << c.text;
  }
}

TEST(UbiScan, ReadsDevicesAndVolumesAndSkipsWhatCannotBeRead) {
  FakeUbi ubi;
  // ubi0 (from the fixture): one volume, complete.
  // ubi1: two volumes announced, one readable; garbage and huge numbers read as 0.
  ubi.AddDevice(1, "2", "garbage", "4294967295", "99999999999", "7");
  ubi.AddVolume(1, 0, "a-very-long-volume-name-that-goes-on-and-on\n", 4096, 8192);
  ubi.AddVolume(1, 1, "broken\n", 4096, 8192);
  envtest::fs::remove(ubi.VolumeDir(1, 1) / "reserved_ebs");
  // ubi2: a device file missing, so the device is skipped.
  ubi.AddDevice(2, "1", "131072", "10", "2048", "");
  ubi.AddVolume(2, 0, "X\n", 131072, 131072);
  const std::string node_before = envtest::ReadFile(ubi.Node(0, 0));

  UbiDeviceTable t;
  memset(&t, 0x5a, sizeof(t));  // whatever the table held before: every entry is rewritten
  UBI_ScanDevices(ubi.Paths(), &t);
  const UbiDevice& d0 = t.Devices[0];
  EXPECT_EQ(d0.Present, 1);
  EXPECT_EQ(d0.VolumeCount, 1u);
  EXPECT_EQ(d0.EraseBlockSize, FakeUbi::kLeb);
  EXPECT_EQ(d0.TotalBytes, 1024ull * FakeUbi::kLeb);
  EXPECT_EQ(d0.MinIoSize, 2048u);
  EXPECT_EQ(d0.MtdNumber, 3u);
  EXPECT_STREQ(d0.Volumes[0].Name, "MPOOL");
  EXPECT_EQ(d0.Volumes[0].DataBytes, 8 * FakeUbi::kLeb);
  EXPECT_EQ(d0.Volumes[0].UsableEbSize, FakeUbi::kLeb);
  EXPECT_EQ(d0.Volumes[0].ReservedEbs, 8u);
  EXPECT_EQ(d0.Volumes[0].Descriptor, -1);

  const UbiDevice& d1 = t.Devices[1];
  EXPECT_EQ(d1.Present, 0);  // one of two volumes read
  EXPECT_EQ(d1.EraseBlockSize, 0u);
  EXPECT_EQ(d1.MinIoSize, 0u);
  EXPECT_EQ(d1.MtdNumber, 7u);
  EXPECT_STREQ(d1.Volumes[0].Name, "a-very-long-volume-name-that-go");  // 31 characters
  EXPECT_STREQ(d1.Volumes[1].Name, "");

  EXPECT_EQ(t.Devices[2].Present, 0);
  EXPECT_EQ(t.Devices[2].VolumeCount, 0u);
  for (int d = 3; d < UBI_MAX_DEVICES; ++d) EXPECT_EQ(t.Devices[d].Present, 0);
  // An existing node is left alone, whatever sysfs says about it.
  EXPECT_TRUE(envtest::ReadFile(ubi.Node(0, 0)) == node_before);
}

TEST(UbiEnvVolume, FindsTheFirstVolumeNamedMpool) {
  struct Case {
    const char* what;
    const char* name;
    bool found;
  } cases[] = {
      {"exact", "MPOOL\n", true},
      {"longer name", "MPOOLX\n", true},
      {"no newline", "MPOOL", true},
      {"shorter", "MPOO\n", false},
      {"lower case", "mpool\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUbi ubi;
    ubi.AddDevice(3, "1", "131072", "10", "2048", "4");
    ubi.AddVolume(3, 5, c.name, 131072, 4 * 131072);
    WriteFile(ubi.VolumeDir(0, 0) / "name", "OTHER\n");
    EXPECT_TRUE(UBI_ClassPresent(ubi.Paths()));
    UbiEnvVolume volume = {};
    ASSERT_EQ(UBI_FindEnvVolume(ubi.Paths(), &volume), c.found);
    if (!c.found) continue;
    EXPECT_EQ(volume.Device, 3u);
    EXPECT_EQ(volume.Volume, 5u);
    ASSERT_TRUE(UBI_ReadVolumeSize(ubi.Paths(), &volume));
    EXPECT_EQ(volume.DataBytes, 4 * 131072u);
    EXPECT_EQ(volume.LebSize, 131072u);
  }
}

TEST(UbiEnvVolume, MissingFilesAndOddEntries) {
  {
    FakeUbi ubi;
    envtest::fs::remove_all(ubi.klass());
    UbiEnvVolume volume = {};
    EXPECT_FALSE(UBI_ClassPresent(ubi.Paths()));
    EXPECT_FALSE(UBI_FindEnvVolume(ubi.Paths(), &volume));
  }
  {
    // An entry that matches by name but is not called ubiD_V decides, and fails.
    FakeUbi ubi;
    envtest::fs::remove(envtest::fs::path(ubi.klass()) / "ubi0_0");
    WriteFile(envtest::fs::path(ubi.klass()) / "mpool-link" / "name", "MPOOL\n");
    UbiEnvVolume volume = {};
    EXPECT_FALSE(UBI_FindEnvVolume(ubi.Paths(), &volume));
  }
  {
    FakeUbi ubi;
    UbiEnvVolume volume = {};
    ASSERT_TRUE(UBI_FindEnvVolume(ubi.Paths(), &volume));
    WriteFile(ubi.VolumeDir(0, 0) / "data_bytes", "18446744073709551615\n");
    ASSERT_TRUE(UBI_ReadVolumeSize(ubi.Paths(), &volume));
    EXPECT_EQ(volume.DataBytes, UINT64_MAX);
    envtest::fs::remove(ubi.VolumeDir(0, 0) / "usable_eb_size");
    EXPECT_FALSE(UBI_ReadVolumeSize(ubi.Paths(), &volume));
  }
}

}  // namespace
