/*
 * Checks how the command line becomes an UpdateRequest, and the small checks around it: the
 * relaunch mark, the server address and the applet lookup. A line first passes an arity check on
 * its first word, then its words are read in order as options, values or components, and words
 * that fit nowhere are collected as extra arguments and turn the result to -1. Order matters,
 * since a later option can undo what an earlier word set. Most tests go through Parse, which
 * selects the board first because components depend on it.
 */
#include "front/cmdline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "board/board_profile.h"
#include "front/entry.h"

namespace {

struct Parsed {
  int result;
  UpdateRequest request;
  std::string extra;
};

// Takes the words by value because the parser wants writable char pointers, as main gets them;
// they point into this copy.
Parsed Parse(std::vector<std::string> words) {
  EXPECT_EQ(UPDATE_SelectBoard(), 0);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The list ends with a null pointer like main's argv, but the count passed on leaves it out.
  argv.push_back(nullptr);
  Parsed p{};
  memset(&p.request, 0, sizeof p.request);
  char extra[EXTRA_ARGS_SIZE] = {};
  p.result = UPDATE_ParseArgs(static_cast<int>(words.size()), argv.data(), &p.request, extra);
  p.extra = extra;
  return p;
}

TEST(ParseArgs, TypicalTftpLine) {
  Parsed p = Parse({"update", "-tftp", "10.0.0.2", "all"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.request.TransType, TRANS_TFTP);
  EXPECT_STREQ(p.request.Remote, "10.0.0.2");
  // This is 0x8a3 for "all" plus 0x40, the hand-over bit. Bit 0x4, set by "uboot", is not in it:
  // "all" leaves the boot loader alone, which has to be named to be written.
  EXPECT_EQ(p.request.UpdateType, 0x8e3);
  EXPECT_EQ(p.request.RebootFlag, 1);
  EXPECT_STREQ(p.request.User, "admin");
  EXPECT_EQ(p.extra, "");
}

TEST(ParseArgs, ComponentsAndFlags) {
  struct Case {
    std::vector<std::string> words;
    int result;
    uint16_t update_type;
    uint16_t reboot;
  };
  // Position decides the reboot flag: "-wait" after "-local" clears it, while "-wait" before
  // "-local" ends with the flag at 1. "-loop" takes away the hand-over bit, so its row gives 0x7
  // and not 0x47.
  const Case cases[] = {
      // No slave processor on this board: the keyword adds nothing.
      {{"update", "-tftp", "10.0.0.2", "slvaeuboot"}, 0, 0x40, 1},
      // An information option first: no hand-over bit, the later component stays.
      {{"update", "-version", "all"}, 0, 0x8a3, 1},
      // An information option later clears earlier components.
      {{"update", "-tftp", "10.0.0.2", "all", "-version"}, 0, 0, 1},
      {{"update", "-local", "/mnt", "-wait"}, 0, 0x40, 0},
      {{"update", "-wait", "-local", "/mnt"}, 0, 0x40, 1},
      {{"update", "-tftp", "1.2.3.4", "uImage", "program.img", "u-boot.bin", "-loop"}, 0, 0x7, 1},
      {{"update", "-tftp", "1.2.3.4", "config.img", "activex", "tvconfig.img"}, 0, 0x868, 1},
      {{"update", "-tftp", "1.2.3.4", "uboot", "-w", "-r"}, 0, 0x44, 1},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.words);
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.request.UpdateType, c.update_type);
    EXPECT_EQ(p.request.RebootFlag, c.reboot);
  }
}

TEST(ParseArgs, ValueOptions) {
  // Case matters here: "-P" is the path, as "-path" is, while "-p" is the password. The line has
  // 12 words, which "-ftp" allows but "-tftp" would not.
  Parsed p = Parse({"update", "-ftp", "1.2.3.4", "-u", "bob", "-password", "pw", "-P", "/dir", "program", "-c", "-f"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.request.TransType, TRANS_FTP);
  EXPECT_STREQ(p.request.User, "bob");
  EXPECT_STREQ(p.request.Password, "pw");
  EXPECT_STREQ(p.request.Path, "/dir");
  EXPECT_EQ(p.request.PathFlag, 1);
  EXPECT_EQ(p.request.CheckFlag, 1);
  EXPECT_EQ(p.request.ForceFlag, 1);

  Parsed cloud = Parse({"update", "-mycloud", "http://127.0.0.1/p", "all"});
  EXPECT_EQ(cloud.request.TransType, TRANS_CLOUD);
  EXPECT_STREQ(cloud.request.CloudUrl, "http://127.0.0.1/p");
}

TEST(ParseArgs, LongValuesAreCutToTheirFields) {
  std::string long_word(10000, 'x');
  // Overlong values are cut without an error, and each field keeps room for its final NUL: 31
  // characters for the short fields, 511 for the path.
  Parsed p = Parse({"update", "-ftp", long_word, "-u", long_word, "-p", long_word, "-path", long_word, "all"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(strlen(p.request.Remote), 31u);
  EXPECT_EQ(strlen(p.request.User), 31u);
  EXPECT_EQ(strlen(p.request.Password), 31u);
  EXPECT_EQ(strlen(p.request.Path), 511u);
}

TEST(ParseArgs, UnrecognisedWordsGoToExtraArgs) {
  Parsed p = Parse({"update", "-tftp", "10.0.0.2", "all", "newflag"});
  EXPECT_EQ(p.result, -1);
  // Each collected word is followed by a space, the last one too; this is also why an empty word
  // shows up as a single space further down.
  EXPECT_EQ(p.extra, "newflag ");

  // "-web" is only known to the arity check.
  Parsed web = Parse({"update", "-web", "all"});
  EXPECT_EQ(web.result, -1);
  EXPECT_EQ(web.extra, "-web ");

  // An option that needs a value at the end of the line is an unrecognised word.
  Parsed dangling = Parse({"update", "-local", "/mnt", "all", "-u"});
  EXPECT_EQ(dangling.result, -1);
  EXPECT_EQ(dangling.extra, "-u ");

  Parsed empty = Parse({"update", "-local", "/mnt", "all", ""});
  EXPECT_EQ(empty.result, -1);
  EXPECT_EQ(empty.extra, " ");
}

// "-loop" marks a line from a hand-over only as a word of its own: as an option's value
// it is that value, and the line may hand over. The mark and the parser agree.
TEST(RelaunchMark, DecidedByThePairingOfOptionsAndValues) {
  // An option takes the next word as its value whatever it looks like. In "-u -u -loop" the second
  // "-u" is the value of the first, so "-loop" stands alone and is the mark. In "-loop -u" the
  // last option has no value, which changes nothing for the mark.
  struct Case {
    std::vector<std::string> words;
    bool mark;
  } cases[] = {
      {{"update", "-local", "/tmp", "program", "-u", "-loop", "newopt"}, false},
      {{"update", "-local", "/tmp", "program", "-password", "-loop"}, false},
      {{"update", "-local", "-loop", "all"}, false},
      {{"update", "-tftp", "-loop", "all"}, false},
      {{"update", "-local", "/tmp", "-P", "-loop", "all", "newopt"}, false},
      {{"update", "-local", "/tmp", "all", "-w", "newopt", "-loop"}, true},
      {{"update", "-local", "/tmp", "all", "-u", "-u", "-loop"}, true},
      {{"update", "-local", "/tmp", "-path", "-loop", "all", "-loop"}, true},
      {{"update", "-local", "/tmp", "all", "-loop", "-u"}, true},
      {{"update", "-loop"}, true},
      {{"update", "-local", "/tmp", "all", "-u"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(UPDATE_HasRelaunchMark(static_cast<int>(c.words.size()), argv.data()), c.mark);
    Parsed p = Parse(c.words);
    // Has to hold for lines with unknown words too, since "newopt" makes the parse return -1 but
    // must not change the hand-over bit.
    EXPECT_EQ((p.request.UpdateType & COMP_HANDOVER) == 0, c.mark);
  }
}

TEST(ParseArgs, ExtraArgsKeepsWholeWordsAndNeverOverflows) {
  std::vector<std::string> words = {"update", "-local", "/mnt"};
  // Each word takes 16 characters with its space, so 31 of them fill 496 of the 511 available and
  // a 32nd would need 512.
  for (int i = 0; i < 100; ++i) words.push_back("word" + std::to_string(i % 10) + std::string(10, 'z'));
  words.push_back(std::string(10000, 'q'));
  Parsed p = Parse(words);
  EXPECT_EQ(p.result, -1);
  EXPECT_LE(p.extra.size(), 511u);
  EXPECT_EQ(p.extra.size() % 16, 0u);  // every kept word is whole: 15 characters and a space
  // The long word must be dropped whole. No other word contains a q, so even one copied character
  // would be found.
  EXPECT_EQ(p.extra.find('q'), std::string::npos);
}

// The arity check looks at the first word and the count of words (argv[0] included). A
// line it refuses parses to -1 with nothing collected; a line it lets through is parsed:
// here every word after the first is known, so it parses to 0, and "-web", known to the
// arity check alone, collects itself. Each bound is held from both sides.
TEST(ParseArgs, ArityCheckOnFirstWord) {
  // A line of count words: the first word, then known words (a value for the first
  // word where it takes one).
  auto line = [](const std::string& first, size_t count) {
    std::vector<std::string> words = {"update", first};
    if (first == "-tftp" || first == "-ftp") words.push_back("10.0.0.2");
    if (first == "-local") words.push_back("/mnt");
    if (first == "-mycloud") words.push_back("http://127.0.0.1/Program.bin");
    if (first == "-fix") words.push_back("1");
    while (words.size() < count) words.push_back("-w");
    // Only matters when the count is below the shortest form: "-local" with a count of 2 loses its
    // value and becomes "update -local".
    words.resize(std::min(words.size(), count));
    return words;
  };
  // The accepted counts, "update" included, are 4 to 10 for "-tftp" and "-mycloud", 4 to 14 for
  // "-ftp" and exactly 3 for "-fix". "-local" and "-web" need at least 3 and are tried up to 40
  // without reaching an upper bound.
  struct Case {
    const char* first;
    size_t count;
    bool refused;
  } cases[] = {
      {"-tftp", 3, true},      {"-tftp", 4, false},     {"-tftp", 10, false},    {"-tftp", 11, true},
      {"-ftp", 3, true},       {"-ftp", 4, false},      {"-ftp", 14, false},     {"-ftp", 15, true},
      {"-mycloud", 3, true},   {"-mycloud", 4, false},  {"-mycloud", 10, false}, {"-mycloud", 11, true},
      {"-local", 2, true},     {"-local", 3, false},    {"-local", 40, false},
      {"-web", 2, true},       {"-web", 3, false},      {"-web", 40, false},
      {"-fix", 2, true},       {"-fix", 3, false},      {"-fix", 4, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> words = line(c.first, c.count);
    ASSERT_EQ(words.size(), c.count);
    SCOPED_TRACE(testing::PrintToString(words));
    Parsed p = Parse(words);
    if (c.refused) {
      EXPECT_EQ(p.result, -1);
      // Empty extra text is what tells a refused line from one that was parsed and had unknown
      // words, as both return -1.
      EXPECT_EQ(p.extra, "");
    } else if (std::string(c.first) == "-web") {
      EXPECT_EQ(p.result, -1);
      EXPECT_EQ(p.extra, "-web ");
    } else {
      EXPECT_EQ(p.result, 0);
      EXPECT_EQ(p.extra, "");
    }
  }
  Parsed fix = Parse({"update", "-fix", "1"});
  EXPECT_EQ(fix.result, 0);
  EXPECT_EQ(fix.request.FixFlag, 1);
  EXPECT_EQ(fix.request.FixValue, 1);
}

TEST(CheckIpAddr, DottedQuadSyntaxOnly) {
  struct Case {
    const char* text;
    int result;
  };
  // Four parts of one to three digits are enough; the value of a part is not limited, so 999
  // passes.
  const Case cases[] = {
      {"10.0.0.2", 0}, {"999.999.999.999", 0}, {"10.0.0", -1}, {"1.2.3.4.5", -1}, {"1..2.3", -1},
      {"1234.1.1.1", -1}, {"1.2.3.x", -1}, {"", -1}, {"1.2.3.", -1}, {"1.2.3.4567", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FUNC_CheckIpAddr(c.text), c.result) << c.text;
}

TEST(CheckIpAddr, MessagesNameTheFailingRule) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The (i) message stands for a wrong number of parts and (j) for a part that is empty or too
  // long. A character that is no digit fails without any message.
  const Case cases[] = {
      {"10.0.0", "ip address  error(i)"}, {"1.2.3.4.5", "ip address  error(i)"},
      {"1..2.3", "ip address  error(j)"}, {"1234.1.1.1", "ip address  error(j)"}, {"1.2.3.x", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    FUNC_CheckIpAddr(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.text;
  }
}

TEST(CheckRemote, TransportsWithoutServerSkipTheCheck) {
  UpdateRequest r{};
  r.TransType = TRANS_LOCAL;
  EXPECT_EQ(UPDATE_CheckRemote(&r), 0);
  r.TransType = TRANS_CLOUD;
  EXPECT_EQ(UPDATE_CheckRemote(&r), 0);
  r.TransType = TRANS_FTP;
  testing::internal::CaptureStdout();
  // The request is zeroed, so the server address is empty; for FTP that prints the usage text
  // instead of an address error.
  EXPECT_EQ(UPDATE_CheckRemote(&r), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: update PROTOCOL"), std::string::npos);
  FUNC_CopyText(r.Remote, "1.2.3", sizeof r.Remote);
  testing::internal::CaptureStdout();
  EXPECT_NE(UPDATE_CheckRemote(&r), 0);
  // Both messages come without a line end, so the one from FUNC_CheckIpAddr runs straight into the
  // one from UPDATE_CheckRemote.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ip address  error(i)invalid remote address: 1.2.3");
}

TEST(Applets, TableLookup) {
  EXPECT_EQ(UPDATE_FindApplet("update"), &UPDATE_Main);
  EXPECT_NE(UPDATE_FindApplet("flashcp"), nullptr);
  EXPECT_NE(UPDATE_FindApplet("flash_eraseall"), nullptr);
  // Names must match exactly: neither another case nor a leading dash is accepted, and an unknown
  // name gives null.
  EXPECT_EQ(UPDATE_FindApplet("Flashcp"), nullptr);
  EXPECT_EQ(UPDATE_FindApplet("-flashcp"), nullptr);
}

}  // namespace
