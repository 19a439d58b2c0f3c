#include "tools/image_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_profile.h"
#include "front/cmdline.h"
#include "install/tool_launch.h"

namespace {

// The component bits update's parser sets for word, or -1 when it does not take the word.
// The board's mask drops the slave bits, so it is widened for the parse: every bit shows.
int ParsedBits(const std::string& word) {
  EXPECT_EQ(UPDATE_SelectBoard(), 0);
  const_cast<BoardProfile*>(UPDATE_CurrentProfile())->ComponentMask = 0xfff;
  std::vector<std::string> words = {"update", "-local", "/mnt", word};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  UpdateRequest request;
  memset(&request, 0, sizeof request);
  char extra[EXTRA_ARGS_SIZE] = {};
  const int result = UPDATE_ParseArgs(static_cast<int>(words.size()), argv.data(), &request, extra);
  UPDATE_SelectBoard();
  return result == 0 ? (request.UpdateType & ~COMP_HANDOVER) : -1;
}

std::set<std::string> TableWords() {
  size_t count = 0;
  const ImageWord* words = MKPKG_ImageWords(&count);
  std::set<std::string> set;
  for (size_t k = 0; k < count; ++k) set.insert(words[k].Word);
  return set;
}

// mkpkg's words are update's: each sets the bit the table says, and every word update
// takes for a component is in the table.
TEST(MkpkgImageWords, SameWordsAndBitsAsTheCommandLine) {
  size_t count = 0;
  const ImageWord* words = MKPKG_ImageWords(&count);
  ASSERT_GT(count, 0u);
  for (size_t k = 0; k < count; ++k) {
    EXPECT_EQ(ParsedBits(words[k].Word), words[k].Bits) << words[k].Word;
  }
  const std::set<std::string> table = TableWords();
  // Candidates: the FILE words of update's usage, the hand-over word of each bit, and
  // every spelling with and without ".img" / ".bin".
  std::set<std::string> candidates;
  testing::internal::CaptureStdout();
  UPDATE_PrintUsage();
  std::istringstream usage(testing::internal::GetCapturedStdout());
  bool files = false;
  for (std::string line; std::getline(usage, line);) {
    if (line == "FILE:" || line == "OPTION:") {
      files = line == "FILE:";
    } else if (files) {
      std::istringstream fields(line);
      std::string word;
      if (fields >> word && word != "all") candidates.insert(word);
    }
  }
  EXPECT_FALSE(candidates.empty()) << "no FILE words in update's usage";
  for (uint32_t bit = 1; bit <= 0x800; bit <<= 1) {
    char text[TOOL_PARAMS_SIZE] = {};
    UPDATE_AppendComponents(bit, 1, text);
    std::istringstream fields(text);
    std::string word;
    if (fields >> word) candidates.insert(word);
  }
  for (const std::string& word : std::set<std::string>(candidates.begin(), candidates.end())) {
    std::string stem = word.substr(0, word.find('.'));
    for (const char* suffix : {"", ".img", ".bin"}) candidates.insert(stem + suffix);
  }
  for (const std::string& word : table) {
    std::string stem = word.substr(0, word.find('.'));
    for (const char* suffix : {"", ".img", ".bin"}) candidates.insert(stem + suffix);
  }
  for (const std::string& word : candidates) {
    const int bits = ParsedBits(word);
    if (bits <= 0) continue;  // not a component word of update
    const ImageWord* found = MKPKG_FindImageWord(word);
    ASSERT_NE(found, nullptr) << "update takes \"" << word << "\", mkpkg does not";
    EXPECT_EQ(found->Bits, bits) << word;
  }
}

// Each word names the position of its slot on the recorder's profile; words of slots
// the profile lacks, and words update does not take, are refused with the reason.
TEST(MkpkgImageWords, PositionsOnTheBoardProfile) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  const BoardProfile* profile = UPDATE_CurrentProfile();
  struct Case {
    const char* word;
    int position;       // -1: refused
    const char* error;  // part of the reason
  };
  const Case cases[] = {
      {"u-boot", 0, ""},         {"uboot", 0, ""},          {"u-boot.bin", 0, ""},
      {"config", 2, ""},         {"uImage", 3, ""},         {"program", 4, ""},
      {"program.img", 4, ""},    {"activex", 5, ""},        {"tvconfig", 11, ""},
      {"tvconfig.img", 11, ""},
      {"slvaeuboot", -1, "\"slvaeuboot\": board profile 8 has no slave boot loader position"},
      {"slavekernel", -1, "board profile 8 has no slave kernel position"},
      {"slaveprogram", -1, "board profile 8 has no slave program position"},
      {"all", -1, "bad table position \"all\": neither a number nor a component word of update"},
      {"kernel", -1, "bad table position \"kernel\""},
      {"UIMAGE", -1, "bad table position \"UIMAGE\""},
      {"", -1, "bad table position \"\""},
  };
  for (const Case& c : cases) {
    int position = -7;
    std::string error;
    const int rc = MKPKG_WordPosition(c.word, profile, &position, &error);
    if (c.position >= 0) {
      EXPECT_EQ(rc, 0) << c.word << ": " << error;
      EXPECT_EQ(position, c.position) << c.word;
    } else {
      EXPECT_EQ(rc, -1) << c.word;
      EXPECT_EQ(position, -7) << c.word;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.word << ": " << error;
    }
  }
}

// inspect's word for a position is the first spelling of the slot there; positions
// with no slot (the packaged tool, the customization archive, unused ones) have none.
TEST(MkpkgImageWords, WordOfEachPosition) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  const char* const expected[] = {"u-boot", nullptr, "config",  "uImage",   "program", "activex", nullptr,
                                  nullptr,  nullptr, nullptr,   nullptr,    "tvconfig", nullptr,  nullptr};
  for (int position = 0; position < 14; ++position) {
    const char* word = MKPKG_PositionWord(position, UPDATE_CurrentProfile());
    EXPECT_STREQ(word, expected[position]) << position;
    if (word == nullptr) continue;
    int back = -1;
    std::string error;
    EXPECT_EQ(MKPKG_WordPosition(word, UPDATE_CurrentProfile(), &back, &error), 0);
    EXPECT_EQ(back, position);
  }
  EXPECT_EQ(MKPKG_PositionWord(3, nullptr), nullptr);
}

}  // namespace
