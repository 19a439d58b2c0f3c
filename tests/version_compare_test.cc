#include "package/version_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VersionParse, Grammar) {
  struct Case {
    const char* text;
    int valid;
    const char* type;
    const char* value;  // up to its first NUL
    int c;
  };
  const Case cases[] = {
      {"B3205", 1, "32000", "405000000", 0},
      {"A3205", 1, "32000", "105000000", 0},
      {"C3205", 1, "32000", "305000000", 0},
      {"D3205", 1, "32000", "005000000", 0},
      {"E3205", 1, "32000", "505000000", 0},
      {"F3205", 1, "32000", "505000000", 0},
      {"R3205", 1, "32000", "405000000", 0},
      {"T3205", 1, "32000", "205000000", 0},
      {"B3205P10", 1, "32000", "405100000", 0},
      {"B3205C00107", 1, "32001", "405000007", 1},
      {"B3205P10C00107", 1, "32001", "405100007", 1},
      {"B3205P10L03", 1, "32000", "405100300", 0},
      {"B3205P10L03C00107", 1, "32001", "405100307", 0},
      {"B3205L03", 1, "32000", "405000300", 0},
      {"B3205L01C00107", 1, "32001", "405000107", 0},
      // Whatever follows a C section is ignored; section characters are not checked.
      {"B3205C00107junk", 1, "32001", "405000007", 1},
      {"BxyzwPabLcd", 1, "xy000", "4zwabcd00", 0},
      // A P with nothing after it: NUL characters in the P value.
      {"B3205P", 1, "32000", "405", 0},
      {"B3", 1, "3", "4", 0},
      {"B", 1, "", "4", 0},
      {"G3205", 0, "", "", 0},
      {"b3205", 0, "", "", 0},
      {"", 0, "", "", 0},
      {"B3205X", 0, "", "", 0},
      {"B3205P10X", 0, "", "", 0},
      {"B3205L03P10", 0, "", "", 0},
      {"B3205P10L03X", 0, "", "", 0},
      {"B3205L03L04", 0, "", "", 0},
  };
  for (const Case& c : cases) {
    ParsedVersion v{};
    EXPECT_EQ(VER_Parse(c.text, &v), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(std::string(v.Type), c.type) << c.text;
    EXPECT_EQ(std::string(v.Value), c.value) << c.text;
    EXPECT_EQ(v.C, c.c) << c.text;
    EXPECT_EQ(v.Type[5], '\0');
    EXPECT_EQ(v.Value[9], '\0');
  }
}

TEST(VersionParse, ReadsNoFurtherThanPosition16) {
  // A 200-character text: the tail past position 16 is never looked at.
  std::string text = "B3205P10L03C00107" + std::string(183, 'Q');
  ParsedVersion v{};
  EXPECT_EQ(VER_Parse(text.c_str(), &v), 1);
  EXPECT_STREQ(v.Value, "405100307");
  // A text that ends exactly at position 16 without a terminator beyond the buffer.
  char exact[17];
  memcpy(exact, "B3205P10L03C0010", 16);
  exact[16] = '\0';
  EXPECT_EQ(VER_Parse(exact, &v), 1);
  EXPECT_EQ(std::string(v.Value, 8), "40510030");
  EXPECT_EQ(v.Value[8], '\0');
}

TEST(VersionCompare, Ordering) {
  struct Case {
    const char* package;
    const char* installed;
    int result;
  };
  const Case cases[] = {
      {"B3205P10", "B3205P09", 1},
      {"B3205P09", "B3205P10", -1},
      {"B3205P10", "B3205P10", 0},
      {"B3205", "D3205", 1},   // series digits 4 against 0
      {"A3205", "B3205", -1},  // 1 against 4
      {"B3205", "B3305", -1},  // other type code, whatever the values
      {"B3305", "B3205", -1},
      {"B3206P01", "B3205C00107", 1},  // installed C section left out
      {"B3205C00107", "B3205", -1},    // 32001 against 32000
      {"B3205C00108", "B3205C00107", 1},  // the ninth Value character decides
      {"B3205C00107", "B3205C00108", -1},
      {"B3206", "B3205L01C00107", -1}, // C after L leaves C at 0: different type
      {"B3205T", "Z", 1},
      {"Z", "B3205T", 1},
      {"T", "", 1},
      {"G3205", "B3205", 0},
      {"B3205X", "B3205", 0},
      {"B3205", "G3205", 0},
      {"", "B3205", 0},
      {"B3205", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VER_Compare(c.package, c.installed), c.result) << c.package << " vs " << c.installed;
  }
  // "B3205P" compares its Value "405" (then NUL) as a prefix: smaller than "405000000".
  EXPECT_EQ(VER_Compare("B3205P", "B3205"), -1);
  EXPECT_EQ(VER_Compare("B3205", "B3205P"), 1);
  EXPECT_EQ(VER_Compare(nullptr, "B3205"), -1);
  EXPECT_EQ(VER_Compare("B3205", nullptr), -1);
}

}  // namespace
