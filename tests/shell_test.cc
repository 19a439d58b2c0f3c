#include "base/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/scratch_dir.h"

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

// The services stop waits for the services' processes only: a process of another name, a
// zombie, or a name that merely begins the same does not hold it.
TEST(ServicesGone, ByCommandNameZombiesAside) {
  const char* const names[] = {"daemon", "core", "boardagent"};
  struct Case {
    const char* what;
    const char* stat;  // the one process's stat line
    int runs;
  } cases[] = {
      {"a service", "41 (core) S 1 41", 1},
      {"a service with a blank in its line", "42 (boardagent) R 1 42", 1},
      {"a zombie service", "43 (daemon) Z 1 43", 0},
      {"another program", "44 (cored) S 1 44", 0},
      {"a name that holds a paren", "45 (x) (core) S 1 45", 0},
      {"no stat", "", 0},
  };
  for (const Case& c : cases) {
    ScratchDir proc;
    ASSERT_FALSE(proc.path().empty());
    ASSERT_EQ(mkdir(proc.File("self").c_str(), 0755), 0);  // not a process folder
    ASSERT_EQ(mkdir(proc.File("4242").c_str(), 0755), 0);
    if (c.stat[0] != '\0') std::ofstream(proc.File("4242/stat")) << c.stat << "\n";
    std::ofstream(proc.File("self/stat")) << "1 (core) S 0 1\n";
    EXPECT_EQ(FUNC_AnyProcessRuns(proc.path().c_str(), names, 3), c.runs) << c.what;
    EXPECT_EQ(FUNC_WaitProcessesGone(proc.path().c_str(), names, 3, 30), c.runs != 0 ? -1 : 0) << c.what;
  }
}

}  // namespace
