#include "base/shell.h"

#include <gtest/gtest.h>

namespace {

// Plain paths stay as they are, so logged commands read as the device's own; anything
// else becomes one quoted word.
TEST(ShellWord, PlainOrQuoted) {
  struct Case {
    const char* text;
    const char* word;
  } cases[] = {{"/tmp/oem/manuinfoTmp.txt", "/tmp/oem/manuinfoTmp.txt"},
               {"res.zip", "res.zip"},
               {"a b", "'a b'"},
               {"x;rm -rf /", "'x;rm -rf /'"},
               {"it's", "'it'\\''s'"},
               {"$(id)", "'$(id)'"},
               {"", "''"},
               {"/tmp/memupdate", "/tmp/memupdate"},
               {"/mnt/my disk/Program.bin", "'/mnt/my disk/Program.bin'"},
               {"a*", "'a*'"},
               {"~root", "'~root'"}};
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(FUNC_ShellWord(c.text, out, sizeof out), 0) << c.text;
    EXPECT_STREQ(out, c.word);
  }
  char small[4];
  EXPECT_EQ(FUNC_ShellWord("abcd", small, sizeof small), -1);
  EXPECT_EQ(FUNC_ShellWord("a b", small, sizeof small), -1);
}

}  // namespace
