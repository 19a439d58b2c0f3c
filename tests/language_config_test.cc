/*
 * Checks the way from a device's capability document to its language configuration text. The steps
 * are tested one by one: id to code, text to four 32-bit words, text to a default id, and both
 * values to the finished lines. The last tests run the reading side on a real XML file under a
 * scratch folder. Cases are table rows, and outputs of the parsers and the reader are filled with
 * 9 or 7 beforehand, so a value left alone differs from a zero written.
 */
#include "install/language_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scratch_dir.h"

namespace {

// Ids 0 to 35 have a code and 36 is the first without one. 0xffffffff would be -1 as a signed
// number and pass a check of the upper bound alone.
TEST(LanguageCode, TableEndsAfterThirtySixCodes) {
  struct Case {
    uint32_t id;
    const char* code;
  } cases[] = {{0, "ZH"},     {1, "EN"},     {2, "ZH_TW"},  {3, "JA"},     {4, "KO"},     {5, "FR"},
               {6, "ES"},     {7, "RU"},     {8, "DE"},     {9, "FA"},     {10, "PL"},    {11, "ID"},
               {12, "TH"},    {13, "PT"},    {14, "AR"},    {15, "IW"},    {16, "IT"},    {17, "EL"},
               {18, "CS"},    {19, "TR"},    {20, "DA"},    {21, "NO"},    {22, "RO"},    {23, "DU"},
               {24, "SK"},    {25, "HU"},    {26, "BUL"},   {27, "CRO"},   {28, "LV"},    {29, "UK"},
               {30, "SER"},   {31, "VN"},    {32, "UZ"},    {33, "KK"},    {34, "ES_MX"}, {35, "PT_BR"},
               {36, nullptr}, {37, nullptr}, {127, nullptr}, {128, nullptr}, {255, nullptr},
               {0xffffffffu, nullptr}};
  for (const Case& c : cases) {
    const char* code = UPDATE_LanguageCode(c.id);
    if (c.code == nullptr) {
      EXPECT_EQ(code, nullptr) << c.id;
    } else {
      ASSERT_NE(code, nullptr) << c.id;
      EXPECT_STREQ(code, c.code) << c.id;
    }
  }
}

// Each piece converts as the standard unsigned conversion does on a 32-bit device.
TEST(ParseLanguageSet, Words) {
  // A result of 1 reports a piece above 32 bits, yet the words are filled all the same. The sign
  // is applied after the range check: "-4294967295" negates modulo 2^32 to 1 with result 0, while
  // the digits of "-4294967296" are already too large and give 0xffffffff with result 1.
  // Conversion stops at the first character that is no digit, so "1 2,5" gives 1 and 5.
  struct Case {
    const char* text;
    int result;
    uint32_t w[4];
  } cases[] = {
      {"3,0,0,0", 0, {3, 0, 0, 0}},
      {"4294967295,0,0,0", 0, {0xffffffffu, 0, 0, 0}},
      {"1,2", 0, {1, 2, 0, 0}},
      {"", 0, {0, 0, 0, 0}},
      {" 7 , 8 ,9,10", 0, {7, 8, 9, 10}},
      {"\t\n 7,\v\f\r8", 0, {7, 8, 0, 0}},
      {"1,,3", 0, {1, 0, 3, 0}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", 0, {1, 2, 3, 4}},
      {"1,2,3,4,not,a,number,99999999999", 0, {1, 2, 3, 4}},  // pieces after the fourth are ignored
      {"3abc,0,0,0", 0, {3, 0, 0, 0}},
      {"a,b", 0, {0, 0, 0, 0}},
      {"1 2,5", 0, {1, 5, 0, 0}},
      {"0x10", 0, {0, 0, 0, 0}},
      {"+5,-1,-0,- 3", 0, {5, 0xffffffffu, 0, 0}},
      {"-4294967295", 0, {1, 0, 0, 0}},
      {"007,0000000000000000000000000009", 0, {7, 9, 0, 0}},
      // Above 32 bits: 4294967295, reported; a wider unsigned long would wrap to 0 and 1.
      {"4294967296,4294967297", 1, {0xffffffffu, 0xffffffffu, 0, 0}},
      {"1,99999999999999999999999999", 1, {1, 0xffffffffu, 0, 0}},
      {"-4294967296", 1, {0xffffffffu, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Missing pieces must be written as 0, not skipped: "1,2" has to turn 9,9,9,9 into 1,2,0,0.
    uint32_t set[4] = {9, 9, 9, 9};
    EXPECT_EQ(UPDATE_ParseLanguageSet(c.text, set), c.result) << c.text;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(set[i], c.w[i]) << c.text << " word " << i;
  }
}

// The number is converted to 32 bits first and cut to its low byte afterwards. So 257 (0x101)
// gives 1, but 4294967297 is held at 0xffffffff before the cut and gives 255 with result 1.
TEST(ParseDefaultLanguage, LowByte) {
  struct Case {
    const char* text;
    int result;
    unsigned value;
  } cases[] = {{"1", 0, 1}, {"257", 0, 1}, {"255", 0, 255}, {" 35\n", 0, 35},
               {"4294967295", 0, 255}, {"3abc", 0, 3}, {"", 0, 0}, {"x", 0, 0}, {"-1", 0, 255},
               {"4294967296", 1, 255}, {"4294967297", 1, 255}, {"99999999999999999999", 1, 255}};
  for (const Case& c : cases) {
    uint8_t value = 9;
    EXPECT_EQ(UPDATE_ParseDefaultLanguage(c.text, &value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(FormatLanguageCfg, Lines) {
  // The words are printed in lower-case hex without leading zeros. Id 99 is bit 3 of word 3 (99 =
  // 3 * 32 + 3), hence the 8 in its row. With id 255 and an empty set both language lines are left
  // out.
  struct Case {
    uint8_t def;
    uint32_t set[4];
    const char* text;
  } cases[] = {
      {1, {3, 0, 0, 0}, "@@\r\nE_CONFIG_VER:1.00\r\nDEFAULT_LANGUAGE:EN\r\nSUPPORT_LANGUAGE:3,0,0,0\r\n$$\r\n"},
      {0, {0xffffffffu, 0xabcdef, 0, 1}, "@@\r\nE_CONFIG_VER:1.00\r\nDEFAULT_LANGUAGE:ZH\r\nSUPPORT_LANGUAGE:ffffffff,abcdef,0,1\r\n$$\r\n"},
      // A supported id without a code: no DEFAULT_LANGUAGE line.
      {99, {0, 0, 0, 8}, "@@\r\nE_CONFIG_VER:1.00\r\nSUPPORT_LANGUAGE:0,0,0,8\r\n$$\r\n"},
      {255, {0, 0, 0, 0}, "@@\r\nE_CONFIG_VER:1.00\r\n$$\r\n"},
  };
  for (const Case& c : cases) {
    char out[256];
    int n = UPDATE_FormatLanguageCfg(c.def, c.set, out, sizeof out);
    EXPECT_EQ(std::string(out), c.text);
    // The result counts the characters without the terminating NUL.
    EXPECT_EQ(n, static_cast<int>(strlen(c.text)));
  }
  uint32_t set[4] = {3, 0, 0, 0};
  // The first two lines alone take 23 characters, so 20 bytes cannot hold the text. The buffer
  // must then come back as an empty string, not as a cut configuration.
  char small[20];
  EXPECT_EQ(UPDATE_FormatLanguageCfg(1, set, small, sizeof small), -1);
  EXPECT_STREQ(small, "");
}

// SetUp only chooses the name and creates no file, which MissingFile depends on.
class ReadLanguageCapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    path_ = scratch_.File("devcap.xml");
  }
  // Mode "w" empties the file, so nothing of a longer earlier document remains. The ASSERT here
  // leaves only this helper; the calling test goes on.
  void Write(const std::string& text) {
    FILE* f = fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  ScratchDir scratch_;
  std::string path_;
};

TEST_F(ReadLanguageCapsTest, Documents) {
  // The default must be in the supported set: "3" holds bits 0 and 1, so 1 is accepted and 2
  // refused, and 96 needs bit 0 of word 3. An empty CurLanguage is refused too, although the
  // parser alone reads empty text as 0 and bit 0 is set there.
  struct Case {
    const char* xml;
    int result;
    unsigned def;
    uint32_t w[4];
  } cases[] = {
      {"<DevCap><ACustomCfg SupportLanguage=\"3,0,0,0\"/><CurLanguage>1</CurLanguage></DevCap>", 0, 1, {3, 0, 0, 0}},
      // Elements found anywhere in the tree, CurLanguage before ACustomCfg.
      {"<?xml version=\"1.0\"?><a><b><c><CurLanguage> 257 </CurLanguage></c></b>"
       "<d><ACustomCfg Other=\"x\" SupportLanguage=\"3\"></ACustomCfg></d></a>", 0, 1, {3, 0, 0, 0}},
      // Only the first element of each name counts.
      {"<a><ACustomCfg SupportLanguage=\"0,0,0,1\"/><ACustomCfg SupportLanguage=\"3\"/>"
       "<CurLanguage>96</CurLanguage><CurLanguage>1</CurLanguage></a>", 0, 96, {0, 0, 0, 1}},
      {"<a><ACustomCfg SupportLanguage=\"3,0,0,0\"/><CurLanguage>2</CurLanguage></a>", -1, 7, {7, 7, 7, 7}},
      {"<a><ACustomCfg SupportLanguage=\"3,0,0,0\"/></a>", -1, 7, {7, 7, 7, 7}},
      {"<a><CurLanguage>1</CurLanguage></a>", -1, 7, {7, 7, 7, 7}},
      {"<a></a>", -1, 7, {7, 7, 7, 7}},
      {"<a><ACustomCfg SupportLanguage=\"3\"><CurLanguage>1</a>", -1, 7, {7, 7, 7, 7}},
      {"", -1, 7, {7, 7, 7, 7}},
      {"<a><ACustomCfg SupportLanguage=\"3,x\"/><CurLanguage>1</CurLanguage></a>", 0, 1, {3, 0, 0, 0}},
      {"<a><ACustomCfg SupportLanguage=\"3abc\"/><CurLanguage>1st</CurLanguage></a>", 0, 1, {3, 0, 0, 0}},
      {"<a><ACustomCfg SupportLanguage=\"3\"/><CurLanguage>4294967297</CurLanguage></a>", -1, 7, {7, 7, 7, 7}},
      {"<a><ACustomCfg SupportLanguage=\"3\"/><CurLanguage></CurLanguage></a>", -1, 7, {7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    Write(c.xml);
    // A refused document must leave both outputs as they were, which the rows with result -1 show
    // by their 7s.
    uint32_t set[4] = {7, 7, 7, 7};
    uint8_t def = 7;
    EXPECT_EQ(UPDATE_ReadLanguageCapsFrom(path_.c_str(), set, &def), c.result) << c.xml;
    EXPECT_EQ(def, c.def) << c.xml;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(set[i], c.w[i]) << c.xml << " word " << i;
  }
}

TEST_F(ReadLanguageCapsTest, MissingFile) {
  uint32_t set[4] = {7, 7, 7, 7};
  uint8_t def = 7;
  EXPECT_EQ(UPDATE_ReadLanguageCapsFrom(path_.c_str(), set, &def), -1);
  EXPECT_EQ(def, 7);
}

}  // namespace
