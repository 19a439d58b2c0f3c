#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

// Text from a package or a server is printed with every byte that could drive a terminal
// escaped; the rest, UTF-8 included, is left as it is.
TEST(Printable, EscapesEveryControlByteAndKeepsText) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
    int control;  // FUNC_HasControlBytes
  };
  const Case cases[] = {
      {"plain", "kernel-1.0 (A)", "kernel-1.0 (A)", 0},
      {"title and clear", "k \x1b]0;PWNED\x07\x1b[2J x", "k \\x1b]0;PWNED\\x07\\x1b[2J x", 1},
      {"first C0", std::string("a\x01z"), "a\\x01z", 1},
      {"last C0", "a\x1f", "a\\x1f", 1},
      {"space is no control", "a b", "a b", 0},
      {"newline and return", "a\r\nb", "a\\x0d\\x0ab", 1},
      {"tab", "a\tb", "a\\x09b", 1},
      {"DEL", "a\x7f", "a\\x7f", 1},
      {"tilde is no control", "a~", "a~", 0},
      {"raw C1 CSI", "a\x9b" "2J", "a\\x9b2J", 1},
      {"raw first C1", "a\x80", "a\\x80", 1},
      {"raw last C1", "a\x9f", "a\\x9f", 1},
      {"raw byte after C1", "a\xa0", "a\xa0", 0},
      {"UTF-8 C1 CSI", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J", 1},
      {"UTF-8 first C1", "a\xc2\x80", "a\\xc2\\x80", 1},
      {"UTF-8 last C1", "a\xc2\x9f", "a\\xc2\\x9f", 1},
      {"UTF-8 no-break space", "a\xc2\xa0", "a\xc2\xa0", 0},
      {"UTF-8 two bytes", "\xd1\x8f\xd0\xb4", "\xd1\x8f\xd0\xb4", 0},
      {"UTF-8 three bytes", "\xe5\x86\x85\xe6\xa0\xb8", "\xe5\x86\x85\xe6\xa0\xb8", 0},
      {"UTF-8 four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 0},
      {"cut sequence before C1", "\xe5\x86\x9b", "\xe5\x86\x9b", 0},
      {"lead byte alone then C1", "\xe5" "a\x9b", "\xe5" "a\\x9b", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(FUNC_Printable(c.in.c_str()).Text), c.out) << c.what;
    EXPECT_EQ(FUNC_HasControlBytes(c.in.c_str()), c.control) << c.what;
  }
  EXPECT_EQ(std::string(FUNC_Printable(nullptr).Text), "");
  // Bytes with a NUL among them, as a fixed field holds them.
  EXPECT_EQ(std::string(FUNC_PrintableBytes("a\0\x1b", 3).Text), "a\\x00\\x1b");
}

TEST(Printable, ShowsAtMostTheBoundAllEscaped) {
  const std::string escapes(PRINTABLE_SOURCE_BYTES + 1, '\x1b');
  std::string expected;
  for (unsigned long i = 0; i < PRINTABLE_SOURCE_BYTES; ++i) expected += "\\x1b";
  EXPECT_EQ(std::string(FUNC_PrintableBytes(escapes.data(), escapes.size()).Text), expected);
  const std::string text(PRINTABLE_SOURCE_BYTES + 5, 'a');
  EXPECT_EQ(std::string(FUNC_Printable(text.c_str()).Text), std::string(PRINTABLE_SOURCE_BYTES, 'a'));
}
