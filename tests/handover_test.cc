#include "front/handover.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HandOverWords, EntryParameterText) {
  UpdateRequest r{};
  r.UpdateType = COMP_PROGRAM | COMP_HANDOVER;
  r.RebootFlag = 0;
  char text[512] = {};
  UPDATE_BuildHandOverArgs(&r, "newopt ", text);
  EXPECT_STREQ(text, "program -w newopt ");

  r.UpdateType = COMP_UIMAGE | COMP_PROGRAM | COMP_HANDOVER;
  r.RebootFlag = 1;
  r.ForceFlag = 1;
  char two[512] = {};
  UPDATE_BuildHandOverArgs(&r, "newopt ", two);
  EXPECT_STREQ(two, "-f newopt ");

  // An extra text that would overflow is cut, never written past the buffer.
  std::string big(600, 'x');
  char cut[512] = {};
  UPDATE_BuildHandOverArgs(&r, big.c_str(), cut);
  EXPECT_EQ(std::string(cut).size(), 511u);
}

}  // namespace
