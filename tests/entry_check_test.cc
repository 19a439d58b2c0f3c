#include "package/entry_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "package_fixture.h"

namespace {

SubImageEntry Entry(uint32_t length, uint32_t offset) {
  SubImageEntry e{};
  e.FileLength = static_cast<int32_t>(length);
  e.FileOffset = static_cast<int32_t>(offset);
  return e;
}

// Each rule at its edge, for a file of 10000 bytes. Values are the 32-bit fields as the
// table holds them.
TEST(EntryFault, EveryRuleAtItsEdge) {
  struct Case {
    const char* what;
    uint32_t length;
    uint32_t offset;
    EntryFault fault;
  } cases[] = {
      {"whole payload", 5904, 4096, ENTRY_OK},
      {"one byte at the end", 1, 9999, ENTRY_OK},
      {"one byte past the end", 5905, 4096, ENTRY_PAST_END},
      {"starts at the end", 1, 10000, ENTRY_PAST_END},
      {"last header byte", 10, 4095, ENTRY_IN_HEADER},
      {"offset 0", 10, 0, ENTRY_IN_HEADER},
      {"length 0", 0, 4096, ENTRY_NO_LENGTH},
      {"length 0xFFFFFFFF", 0xFFFFFFFFu, 4096, ENTRY_NO_LENGTH},
      {"length 2^31", 0x80000000u, 4096, ENTRY_NO_LENGTH},
      {"offset 2^31", 10, 0x80000000u, ENTRY_FAR_OFFSET},
      {"offset 0xFFFFFFFF", 10, 0xFFFFFFFFu, ENTRY_FAR_OFFSET},
      // Would wrap in 32 bits to a small end; in 64 bits it is far past the file.
      {"sum past 2^31", 0x7FFFFFFFu, 0x7FFFFF00u, ENTRY_PAST_END},
      {"offset near 2^31", 0x100, 0x7FFFFF00u, ENTRY_PAST_END},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UPDATE_EntryFault(Entry(c.length, c.offset), 10000), c.fault) << c.what;
  }
  // A file of 2^32 + 100 bytes holds an entry that ends past 2^32 in 64 bits.
  EXPECT_EQ(UPDATE_EntryFault(Entry(0x7FFFFFFFu, 0x7FFFFFFFu), (int64_t{1} << 32) + 100), ENTRY_OK);
}

class EntryFiles : public LoggedScratchTest {};

// The first entry outside the file is named with its values; an index past the table is
// refused with the table's count; entries not asked for are not looked at.
TEST_F(EntryFiles, NamesTheFirstBadEntry) {
  std::string pkg = RawHeader("V1$x$B3205$0", "KV820-A2", 4);
  PutEntry(&pkg, 0, "uboot", 100, 4096, 0);
  PutEntry(&pkg, 1, "bad", 0xFFFFFFFFu, 0x7FFFFF00u, 0);
  PutEntry(&pkg, 2, "kernel", 1000, 4196, 0);
  PutEntry(&pkg, 3, "long", 1001, 4196, 0);
  pkg.resize(5196, 'k');
  const std::string path = dir_.File("Program.bin");
  ASSERT_TRUE(WriteFile(path, pkg));
  SubImageTable* table = UPDATE_ReadSubImages(path.c_str());
  ASSERT_NE(table, nullptr);

  struct Case {
    std::vector<int> indices;
    int result;
    std::string message;
  } cases[] = {
      {{0, 2}, 0, ""},
      {{}, 0, ""},
      {{0, 3}, -1,
       "sub image 3 (long) refused: FileOffset 4196 (0x00001064), FileLength 1001 (0x000003e9), package 5196 "
       "bytes: it ends past the end of the file.\n"},
      {{1, 3}, -1,
       "sub image 1 (bad) refused: FileOffset 2147483392 (0x7fffff00), FileLength -1 (0xffffffff), package 5196 "
       "bytes: the length is not above 0.\n"},
      {{2, 4}, -1, "sub image 4 refused: not in the table (4 entries).\n"},
      {{-1}, -1, "sub image -1 refused: not in the table (4 entries).\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_CheckEntries(path.c_str(), table, c.indices.data(), static_cast<int>(c.indices.size())),
              c.result)
        << c.message;
    const std::string out = testing::internal::GetCapturedStdout();
    // Sub-image count lines come from the reader only; the check prints its refusal.
    EXPECT_EQ(out, c.message);
  }
  UPDATE_FreeSubImages(table);

  const int first = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_CheckEntries(dir_.File("none.bin").c_str(), nullptr, &first, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("update check sub images of "), std::string::npos);
}

}  // namespace
