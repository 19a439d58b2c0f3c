#include "install/custom_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Le16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Le32(std::string* out, uint32_t v) {
  Le16(out, v & 0xffff);
  Le16(out, v >> 16);
}

struct Member {
  std::string name;
  uint32_t size;                // stored bytes (method 0)
  std::string local_extra;      // extra field of the local header
  std::string central_extra;    // extra field of the central record
  int64_t central_size = -1;    // unpacked size the central record states (-1: size)
};

// A stored zip archive of the members, as the check reads it (no checksums).
std::string Zip(const std::vector<Member>& members) {
  std::string body;
  std::string central;
  for (const Member& m : members) {
    const uint32_t offset = static_cast<uint32_t>(body.size());
    const uint32_t mode = m.name.back() == '/' ? 040755 : 0100644;
    Le32(&body, 0x04034b50);
    Le16(&body, 20);
    Le16(&body, 0);  // flags
    Le16(&body, 0);  // stored
    Le32(&body, 0);  // time, date
    Le32(&body, 0);  // crc
    Le32(&body, m.size);
    Le32(&body, m.size);
    Le16(&body, static_cast<uint32_t>(m.name.size()));
    Le16(&body, static_cast<uint32_t>(m.local_extra.size()));
    body += m.name + m.local_extra + std::string(m.size, 'x');

    Le32(&central, 0x02014b50);
    Le16(&central, 0x031e);
    Le16(&central, 20);
    Le16(&central, 0);
    Le16(&central, 0);
    Le32(&central, 0);
    Le32(&central, 0);
    Le32(&central, m.size);
    Le32(&central, m.central_size >= 0 ? static_cast<uint32_t>(m.central_size) : m.size);
    Le16(&central, static_cast<uint32_t>(m.name.size()));
    Le16(&central, static_cast<uint32_t>(m.central_extra.size()));
    Le16(&central, 0);  // comment
    Le16(&central, 0);  // disk
    Le16(&central, 0);  // internal attributes
    Le32(&central, mode << 16);
    Le32(&central, offset);
    central += m.name + m.central_extra;
  }
  std::string end;
  Le32(&end, 0x06054b50);
  Le32(&end, 0);  // disks
  Le16(&end, static_cast<uint32_t>(members.size()));
  Le16(&end, static_cast<uint32_t>(members.size()));
  Le32(&end, static_cast<uint32_t>(central.size()));
  Le32(&end, static_cast<uint32_t>(body.size()));
  Le16(&end, 0);
  return body + central + end;
}

int Check(const std::string& zip, const char** reason, CustomArchiveMembers* members) {
  return UPDATE_CheckCustomArchiveData(reinterpret_cast<const uint8_t*>(zip.data()), zip.size(), reason, members);
}

// What the "oem/" members take once unpacked, by whole 4 KiB pages; members beside
// "oem/" stay in the archive and take nothing.
TEST(CustomArchive, UnpackedSizeInPages) {
  const std::string zip = Zip({{"oem/", 0, "", ""},
                               {"oem/empty", 0, "", ""},
                               {"oem/one", 1, "", ""},
                               {"oem/page", 4096, "", ""},
                               {"oem/page+1", 4097, "", ""},
                               {"README.txt", 100000, "", ""}});
  const char* reason = "";
  CustomArchiveMembers members = {};
  ASSERT_EQ(Check(zip, &reason, &members), 0) << reason;
  EXPECT_EQ(members.Oem, 5u);
  EXPECT_EQ(members.Other, 1u);
  EXPECT_EQ(members.OemBytes, 6u * 4096);
}

// The sizes and names an unzip uses are the checked ones, whichever header it reads.
TEST(CustomArchive, HeadersMustAgree) {
  // Info-ZIP's Unicode path field (0x7075) with a path of its own; 0x5455 is harmless.
  std::string unicode;
  Le16(&unicode, 0x7075);
  Le16(&unicode, 8);
  unicode += std::string("\x01\0\0\0\0", 5) + "../";
  std::string plain_field;
  Le16(&plain_field, 0x5455);
  Le16(&plain_field, 8);
  plain_field += std::string(8, '\0');
  struct Case {
    const char* what;
    Member member;
    int result;
    const char* reason;
  } cases[] = {
      {"harmless extra field in both", {"oem/a", 10, plain_field, plain_field}, 0, ""},
      {"Unicode path in both", {"oem/a", 10, unicode, unicode}, -1, "member carries a second path"},
      {"Unicode path in the central record only", {"oem/a", 10, plain_field, unicode}, -1,
       "member carries a second path"},
      {"Unicode path in the local header only", {"oem/a", 10, unicode, plain_field}, -1,
       "member carries a second path"},
      {"central record states a smaller size", {"oem/a", 10, "", "", 1}, -1, "local and central sizes differ"},
      {"central record states a larger size", {"oem/a", 10, "", "", 40 << 20}, -1, "local and central sizes differ"},
  };
  for (const Case& c : cases) {
    const char* reason = "";
    EXPECT_EQ(Check(Zip({{"oem/cfginfo.txt", 5, "", ""}, c.member}), &reason, nullptr), c.result) << c.what;
    EXPECT_STREQ(reason, c.reason) << c.what;
  }
}

}  // namespace
