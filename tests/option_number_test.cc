/*
 * Runs a table of decimal, hexadecimal and octal texts through FLASH_ParseOptionNumber and checks
 * both the return code and the stored 32-bit value.
 */
#include "flash/option_number.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionNumber, AutomaticBaseAnd32Bits) {
  struct Case {
    const char* text;
    int result;
    uint32_t value;
  } cases[] = {
      {"0", 0, 0},
      {"4096", 0, 4096},
      {"0x40000", 0, 262144},
      {"0X1f", 0, 31},
      {"010", 0, 8},
      {"0xFFFFFFFF", 0, 0xFFFFFFFFu},
      {"4294967295", 0, 0xFFFFFFFFu},
      {"0x100000000", -1, 0},
      {"99999999999999999999999", -1, 0},
      {"abc", -1, 0},
      {"", -1, 0},
      {"-1", -1, 0},
      {"+1", -1, 0},
      {"12abc", -1, 0},
      {"0x", -1, 0},
      {"08", -1, 0},
      {"1 ", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 12345, so finding it again after a refusal shows that the parser left the
    // caller's variable alone.
    uint32_t value = 12345;
    EXPECT_EQ(FLASH_ParseOptionNumber(c.text, &value), c.result);
    EXPECT_EQ(value, c.result == 0 ? c.value : 12345u);
  }
}

}  // namespace
