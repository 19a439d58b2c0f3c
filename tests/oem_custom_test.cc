/*
 * Checks two separate steps of a customization: merging device values into a text of KEY:value
 * lines, and deciding whether an archive has room to be unpacked. The merge tests write a source
 * and a listing into a scratch folder, run the merge through Adapt and compare the output file
 * byte for byte. The room test is plain arithmetic on byte counts and touches no file.
 */
#include "install/oem_custom.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scratch_dir.h"

namespace {

class AdaptManuInfoTest : public ::testing::Test {
 protected:
  // Only names are set here. The tests for a missing listing, source or output rely on no file
  // being there yet.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    source_ = dir_ + "/manuinfo.txt";
    output_ = dir_ + "/manuinfoTmp.txt";
    listing_ = dir_ + "/nvram listing";  // a blank in the name: the query quotes it
  }
  int Adapt() { return UPDATE_AdaptManuInfo(source_.c_str(), output_.c_str(), listing_.c_str()); }
  static void Write(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  static std::string Read(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return "<none>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
  }
  ScratchDir scratch_;
  std::string dir_, source_, output_, listing_;
};

// The order differs from that of the source lines, so values must be found by key, not by
// position. BOOT appears in no source and must not be added to the output.
const std::string kListing =
    "BOOT:1\nDEVICE_SERIAL_NUMBER:D-1\nMAC_ADDRESS:02:00:00:00:00:01\nBOARD_SERIAL_NUMBER:B-2\n";

TEST_F(AdaptManuInfoTest, Merges) {
  std::string a500(500, 'a');
  std::string b5000(5000, 'b');
  // A source line is replaced by the whole listing line when its text before the colon starts with
  // the key, so MAC_ADDRESS_2:y becomes the MAC_ADDRESS line. In the row with a key inside a long
  // line, "L:" plus 500 plus 9 characters put MAC_ADDRESS at offset 511, where a second
  // 511-character fgets piece would begin. The cut listing line keeps 12 + 498 = 510 characters
  // and its newline.
  struct Case {
    const char* name;
    std::string listing;
    std::string source;
    std::string output;
  } cases[] = {
      {"three keys", kListing,
       "P:1\nBOARD_SERIAL_NUMBER:x\nMAC_ADDRESS:y\nDEVICE_SERIAL_NUMBER:z\nQ:2\n",
       "P:1\nBOARD_SERIAL_NUMBER:B-2\nMAC_ADDRESS:02:00:00:00:00:01\nDEVICE_SERIAL_NUMBER:D-1\nQ:2\n"},
      {"prefix match and no-colon lines", kListing,
       "MAC_ADDRESS_2:y\nMAC_ADDRESS y\nMAC:z\n:MAC_ADDRESS\n",
       "MAC_ADDRESS:02:00:00:00:00:01\nMAC_ADDRESS y\nMAC:z\n:MAC_ADDRESS\n"},
      {"last line without newline", kListing, "A:1\nMAC_ADDRESS:y", "A:1\nMAC_ADDRESS:02:00:00:00:00:01\n"},
      {"listing without newline", "MAC_ADDRESS:9", "MAC_ADDRESS:y\nZ:1\n", "MAC_ADDRESS:9\nZ:1\n"},
      {"empty listing", "", "MAC_ADDRESS:y\nZ:1\n", "MAC_ADDRESS:y\nZ:1\n"},
      {"key inside a long line is no key", kListing,
       "L:" + a500 + std::string(9, 'c') + "MAC_ADDRESS:q\nZ:1\n",
       "L:" + a500 + std::string(9, 'c') + "MAC_ADDRESS:q\nZ:1\n"},
      {"long key line replaced whole", kListing, "MAC_ADDRESS:" + b5000 + "\nZ:1\n",
       "MAC_ADDRESS:02:00:00:00:00:01\nZ:1\n"},
      {"long lines copied", kListing, b5000 + "\n" + "K:" + b5000 + "\n", b5000 + "\n" + "K:" + b5000 + "\n"},
      {"long listing line cut and ended", "MAC_ADDRESS:" + b5000 + "\n", "MAC_ADDRESS:y\nZ:1\n",
       "MAC_ADDRESS:" + std::string(498, 'b') + "\nZ:1\n"},
      {"NUL bytes kept", kListing, std::string("A:\0x\nB\n", 7), std::string("A:\0x\nB\n", 7)},
      {"empty source", kListing, "", ""},
  };
  for (const Case& c : cases) {
    Write(listing_, c.listing);
    Write(source_, c.source);
    EXPECT_EQ(Adapt(), 0) << c.name;
    EXPECT_EQ(Read(output_), c.output) << c.name;
  }
}

// A listing that cannot be read is no failure: the source is copied with its own values.
TEST_F(AdaptManuInfoTest, MissingListingKeepsLines) {
  Write(source_, "MAC_ADDRESS:y\n");
  EXPECT_EQ(Adapt(), 0);
  EXPECT_EQ(Read(output_), "MAC_ADDRESS:y\n");
}

TEST_F(AdaptManuInfoTest, Failures) {
  EXPECT_EQ(UPDATE_AdaptManuInfo((dir_ + "/none").c_str(), output_.c_str(), listing_.c_str()), -1);
  // A missing source must not leave even an empty output behind.
  EXPECT_EQ(Read(output_), "<none>");
  Write(source_, "A:1\n");
  EXPECT_EQ(UPDATE_AdaptManuInfo(source_.c_str(), (dir_ + "/no/such/dir").c_str(), listing_.c_str()), -1);
}

TEST_F(AdaptManuInfoTest, OutputReplacedNotFollowed) {
  // A link at the output's place is removed, not written through.
  std::string target = dir_ + "/target";
  Write(target, "keep");
  ASSERT_EQ(symlink("target", output_.c_str()), 0);
  Write(source_, "A:1\n");
  EXPECT_EQ(Adapt(), 0);
  EXPECT_EQ(Read(target), "keep");
  // Read follows links, so a link still in place would give the same text for both names. Two
  // different texts show that the output is now a file of its own.
  EXPECT_EQ(Read(output_), "A:1\n");
}

// The members unpacked plus the archive itself against the free space of /tmp, each
// bound from both sides, and the 32 MiB the members may take at most, however much is free.
TEST(CustomArchiveRoom, UnpackedMembersPlusTheArchiveFitTheFreeSpace) {
  const uint64_t limit = 32ull << 20;
  const uint64_t lots = 1ull << 40;
  // Members and archive are added and compared with the free bytes: 3145728 + 5000 = 3150728 fits
  // when exactly that much is free and fails with one byte less. The rows above the limit have
  // ample space, so only the limit can refuse them.
  struct Case {
    const char* what;
    uint64_t unpacked;
    uint64_t archive;
    uint64_t free_bytes;
    int result;
  } cases[] = {
      {"fits exactly", 3 << 20, 5000, (3 << 20) + 5000, 0},
      {"one byte over", 3 << 20, 5000, (3 << 20) + 4999, -1},
      // Twice the unpacked size need not be free.
      {"less than twice the members free", 3 << 20, 5000, (4 << 20), 0},
      {"the archive alone fills /tmp", 4096, lots, lots, -1},
      {"nothing to unpack, nothing free", 0, 0, 0, 0},
      {"nothing to unpack, an archive", 0, 1, 0, -1},
      {"at the limit, fits exactly", limit, 1 << 20, limit + (1 << 20), 0},
      {"at the limit, one byte over", limit, 1 << 20, limit + (1 << 20) - 1, -1},
      {"one page above the limit", limit + 4096, 4096, lots, -1},
      {"far above the limit", lots, 4096, ~0ull, -1},
  };
  for (const Case& c : cases) {
    // The reason must be set to an empty string on success; left at "unset", it would fail the
    // rows that fit.
    const char* reason = "unset";
    EXPECT_EQ(UPDATE_CustomArchiveRoom(c.unpacked, c.archive, c.free_bytes, &reason), c.result) << c.what;
    EXPECT_EQ(reason[0] != '\0', c.result != 0) << c.what << ": " << reason;
  }
}

}  // namespace
