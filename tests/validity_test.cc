/*
 * Drives UPDATE_CheckValidFrom against a version file and a log in a scratch directory. The head
 * text is split at "$": the first field is the inner version, the third the public version and the
 * fourth the checksum. Run loads both regions, captures the console and leaves the version texts
 * in the fixture, where the tests read them after the call. SetUp opens the log and writes the
 * installed versions before a test body runs.
 */
#include "package/validity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "package/package_reader.h"
#include "package_fixture.h"

namespace {

class Validity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    version_ = dir_.File("version");
    log_ = dir_.File("update.log");
    ASSERT_EQ(UPDATE_OpenLogAt(log_.c_str()), 0);
    Installed("B3205P09", "INNER-OLD");
  }
  void TearDown() override { UPDATE_CloseLog(); }

  void Installed(const std::string& pub, const std::string& inner) {
    ASSERT_TRUE(WriteFile(version_, "PUB:" + pub + "\nINN:" + inner + "\nBUILD:2024-01-01 10:00:00\n"));
  }
  // Runs the check on 256/1792-byte regions; head_out receives the head region's text.
  int Run(int force, const std::string& head_text, const std::string& compat_text, uint32_t* crc,
          const char* board = "KV820-A2", std::string* head_out = nullptr) {
    // The byte after the region is not the reader's: the check must end the text there.
    memset(head_, 'Z', sizeof head_);
    memset(head_, 0, HEAD_TEXT_SIZE);
    compat_.assign(COMPAT_LIST_SIZE, '\0');
    // A text of 256 bytes or more fills the region and leaves no NUL in it; a shorter one is
    // followed by the zeros set above.
    memcpy(head_, head_text.data(), std::min<size_t>(head_text.size(), HEAD_TEXT_SIZE));
    memcpy(compat_.data(), compat_text.data(), std::min<size_t>(compat_text.size(), COMPAT_LIST_SIZE));
    // Captured around the check alone, so console_ holds its output and is replaced on the next
    // run.
    testing::internal::CaptureStdout();
    int r = UPDATE_CheckValidFrom(force, head_, compat_.data(), crc, version_.c_str(), board, &versions_);
    console_ = testing::internal::GetCapturedStdout();
    // strnlen stops at the end of the buffer: a head the check left unterminated comes back with
    // the Z attached, and the comparison fails.
    if (head_out != nullptr) *head_out = std::string(head_, strnlen(head_, sizeof head_));
    return r;
  }
  std::string Log() { return ReadFile(log_); }

  ScratchDir dir_;
  std::string version_;
  std::string log_;
  std::string console_;
  HeadBuffer head_;
  std::vector<char> compat_;
  VersionTexts versions_ = {};
};

TEST_F(Validity, AcceptsNewerAndRecordsVersions) {
  // Starting at 7 tells a checksum that was written from one left alone.
  uint32_t crc = 7;
  std::string head;
  EXPECT_EQ(Run(0, "INNER-NEW$x$B3205P10$123$extra", "KV820-A2", &crc, "KV820-A2", &head), 0);
  EXPECT_EQ(crc, 123u);
  EXPECT_EQ(head, "INNER-NEW");
  EXPECT_STREQ(versions_.PackagePub, "B3205P10");
  EXPECT_STREQ(versions_.InstalledPub, "B3205P09");
  EXPECT_STREQ(versions_.InstalledInner, "INNER-OLD");
  std::string log = Log();
  EXPECT_NE(log.find("]crcSum:123, *puCrcNum:123\n"), std::string::npos);
  EXPECT_NE(log.find("]BoardType:KV820-A2, \nLocal InnerVersion: INNER-OLD, \nImage InnerVersion: "
                     "INNER-NEW, \nLocal PubVersion: B3205P09, \nImage PubVersion: B3205P10\n"),
            std::string::npos);
}

TEST_F(Validity, Outcomes) {
  struct Case {
    const char* what;
    int force;
    std::string head;
    std::string compat;
    int result;
    uint32_t crc;  // expected value of the out-parameter, which starts at 7
    const char* console;
  };
  const std::string not_newer =
      "Local version bigger than or equal as update version, not need update!\n";
  // Force lifts the newer-version rule (B3205P08 over B3205P09 passes) but not the board check,
  // which still gives -3. The checksum is delivered on refusal too: rows with -2 and -3 expect the
  // 5 from the head. With fewer than four fields it keeps its 7. Numbers wrap to 32 bits, so
  // 4294967301 gives 5 and -1 gives 0xFFFFFFFF.
  const Case cases[] = {
      {"equal", 0, "I$x$B3205P09$5", "KV820-A2", -2, 5, nullptr},
      {"older", 0, "I$x$B3205P08$5", "KV820-A2", -2, 5, nullptr},
      {"forced older", 1, "I$x$B3205P08$5", "KV820-A2", 0, 5, ""},
      {"incompatible", 0, "I$x$B3205P10$5", "KV810", -3, 5, "Board type is not compatible.\n"},
      {"forced incompatible", 1, "I$x$B3205P10$5", "KV810", -3, 5, nullptr},
      {"test build", 0, "I$x$B3201T$5", "KV820-A2", 0, 5, ""},
      {"invalid package version", 0, "I$x$G3205$5", "KV820-A2", -2, 5, nullptr},
      {"three fields", 0, "V1$x$B3205P10", "KV820-A2", 0, 7, nullptr},
      {"no $ at all", 0, "V1", "KV820-A2", -2, 7, nullptr},
      {"empty head", 0, "", "KV820-A2", -2, 7, nullptr},
      {"crcSum -1", 0, "I$x$B3205P10$-1", "KV820-A2", 0, 0xFFFFFFFFu, nullptr},
      {"crcSum not a number", 0, "I$x$B3205P10$abc", "KV820-A2", 0, 0, nullptr},
      {"crcSum with blanks and sign", 0, "I$x$B3205P10$  +42x", "KV820-A2", 0, 42, nullptr},
      // 100 digits: cut to 16, 9999999999999999 mod 2^32.
      {"crcSum of 100 digits", 0, "I$x$B3205P10$" + std::string(100, '9'), "KV820-A2", 0,
       static_cast<uint32_t>(9999999999999999ull), nullptr},
      {"crcSum 2^32 + 5", 0, "I$x$B3205P10$4294967301", "KV820-A2", 0, 5, nullptr},
      {"compat of 1792 $", 0, "I$x$B3205P10$1", std::string(1792, '$'), -3, 1, nullptr},
  };
  for (const Case& c : cases) {
    uint32_t crc = 7;
    EXPECT_EQ(Run(c.force, c.head, c.compat, &crc), c.result) << c.what;
    EXPECT_EQ(crc, c.crc) << c.what;
    // A null console skips the exact comparison, but a -2 must still print the not-newer message;
    // an empty string demands silence.
    if (c.console != nullptr) {
      EXPECT_EQ(console_, c.console) << c.what;
    } else if (c.result == -2) {
      EXPECT_NE(console_.find(not_newer), std::string::npos) << c.what;
    }
  }
}

TEST_F(Validity, FieldLengths) {
  struct Case {
    size_t pub_chars;
    size_t kept;
  };
  // Public version texts of 0, 1, 16 and 200 characters: kept up to 128.
  const Case cases[] = {{0, 0}, {1, 1}, {16, 16}, {200, 128}};
  for (const Case& c : cases) {
    // Zero is handled apart because pub_chars - 1 would wrap around as a size_t.
    std::string pub = c.pub_chars == 0 ? "" : "B" + std::string(c.pub_chars - 1, '3');
    uint32_t crc = 7;
    std::string head;
    // Forced, since texts such as "" or "B" would not count as newer than B3205P09. A checksum of
    // 9 after the 200-character text shows that cutting it to 128 does not shift the next field.
    int r = Run(1, "I$x$" + pub + "$9", "KV820-A2", &crc, "KV820-A2", &head);
    EXPECT_EQ(r, 0) << c.pub_chars;
    EXPECT_EQ(strlen(versions_.PackagePub), c.kept) << c.pub_chars;
    EXPECT_EQ(head, "I");
    EXPECT_EQ(crc, 9u) << c.pub_chars;
  }
  // A head filling all 256 bytes without NUL or "$": the text ends after its last byte.
  uint32_t crc = 7;
  std::string head;
  EXPECT_EQ(Run(1, std::string(256, 'I'), "KV820-A2", &crc, "KV820-A2", &head), 0);
  EXPECT_EQ(head, std::string(256, 'I'));
  EXPECT_EQ(crc, 7u);
  // A crcSum that runs to byte 255 keeps its last digit.
  const std::string fields = "$x$B3205P10$1234567899";
  // The fields take 22 bytes, so 107 I's and 127 J's bring the head to exactly 256, with the final
  // 9 in byte 255.
  const std::string full = std::string(HEAD_TEXT_SIZE - 127 - fields.size(), 'I') + std::string(127, 'J') + fields;
  ASSERT_EQ(full.size(), static_cast<size_t>(HEAD_TEXT_SIZE));
  EXPECT_EQ(Run(0, full, "KV820-A2", &crc), 0);
  EXPECT_EQ(crc, 1234567899u);
  EXPECT_STREQ(versions_.PackagePub, "B3205P10");
  // A long inner version does not spill into the public version.
  EXPECT_EQ(Run(1, std::string(150, 'I') + "$x$B3205$3", "KV820-A2", &crc), 0);
  EXPECT_STREQ(versions_.PackagePub, "B3205");
  EXPECT_EQ(crc, 3u);
}

TEST_F(Validity, MissingVersionFile) {
    // Removes the file SetUp wrote. Force does not make up for it: the result is -2, and the
    // checksum and head come back as they were passed in.
    ASSERT_EQ(unlink(version_.c_str()), 0);
  uint32_t crc = 7;
  std::string head;
  EXPECT_EQ(Run(1, "I$x$B3205P10$5", "KV820-A2", &crc, "KV820-A2", &head), -2);
  EXPECT_EQ(crc, 7u);
  EXPECT_EQ(head, "I$x$B3205P10$5");  // untouched
  EXPECT_STREQ(versions_.PackagePub, "");
  EXPECT_NE(Log().find("]get Currentversion failed!\n"), std::string::npos);
}

}  // namespace
