/*
 * Checks how a component mask and two mode flags become the parameter text that is handed over.
 * The component words are appended first and the mode switches after them, to a buffer that starts
 * out zeroed, so the tests can compare whole strings. The masks tested without a word of their own
 * give no text when exact is set and fall back to "all " when it is not.
 */
#include "install/tool_launch.h"

#include <gtest/gtest.h>

#include <string>

#include "package/update_request.h"

namespace {

std::string Components(uint32_t mask, int exact) {
  char text[512] = {};
  UPDATE_AppendComponents(mask, exact, text);
  return text;
}

TEST(HandOverWords, ComponentWords) {
  struct Case {
    uint32_t mask;
    const char* exact;
    const char* driver;
  };
  const Case cases[] = {
      {COMP_UIMAGE, "uImage ", "uImage "},
      {COMP_PROGRAM, "program ", "program "},
      {COMP_UBOOT, "uboot ", "uboot "},
      {COMP_CONFIG, "config ", "config "},
      {COMP_ACTIVEX, "activex ", "activex "},
      {COMP_SLAVE_UBOOT, "slaveuboot ", "slaveuboot "},
      {COMP_SLAVE_KERNEL, "slavekernel ", "slavekernel "},
      {COMP_SLAVE_PROGRAM, "slaveprogram ", "slaveprogram "},
      {COMP_TVCONFIG, "tvconfig ", "tvconfig "},
      {COMP_ALL, "all ", "all "},
      {COMP_UIMAGE | COMP_PROGRAM, "", "all "},
      {COMP_BOOTLOGO, "", "all "},
      {0, "", "all "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Components(c.mask, 1), c.exact) << c.mask;
    EXPECT_EQ(Components(c.mask, 0), c.driver) << c.mask;
  }
}

TEST(HandOverWords, DriverParameterText) {
  char full[512] = {};
  UPDATE_AppendComponents(COMP_ALL, 0, full);
  UPDATE_AppendModes(0, 0, full);
  // The component word ends in a blank and the switch starts with one, hence the two blanks: "all
  // " + " -w".
  EXPECT_STREQ(full, "all  -w");
  char kernel[512] = {};
  UPDATE_AppendComponents(COMP_UIMAGE, 0, kernel);
  UPDATE_AppendModes(1, 0, kernel);
  EXPECT_STREQ(kernel, "uImage  -f -w");
  char reboot[512] = {};
  UPDATE_AppendModes(0, 1, reboot);
  EXPECT_STREQ(reboot, " -r");
}

}  // namespace
