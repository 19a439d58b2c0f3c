/*
 * Checks how UPDATE_GetPackageNames derives the remote and the local package name from the
 * transfer type, the path flag and the path of a request. The first test walks a table of
 * combinations. The second feeds paths around the longest name that fits and expects both outputs
 * to be emptied on refusal.
 */
#include "package/package_names.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(GetPackageNames, ByTransferAndPath) {
  struct Case {
    uint16_t trans;
    uint16_t path_flag;
    const char* path;
    const char* remote;
    const char* local;
  };
  const Case cases[] = {
      {TRANS_TFTP, 1, "/srv/fw", "/srv/fw/Program.bin", "/tmp/Program.bin"},
      {TRANS_FTP, 1, "pub", "pub/Program.bin", "/tmp/Program.bin"},
      {TRANS_TFTP_ALT, 1, "x", "x/Program.bin", "/tmp/Program.bin"},
      {TRANS_LOCAL, 1, "/mnt/usb", "/mnt/usb/Program.bin", "/mnt/usb/Program.bin"},
      {TRANS_WEB, 1, "/web", "/web/Program.bin", "/web/Program.bin"},
      // The cloud download lands in /tmp/Program.bin whatever -path says.
      {TRANS_CLOUD, 1, "/c", "/tmp/Program.bin", "/tmp/Program.bin"},
      {TRANS_LOCAL, 1, "", "/Program.bin", "/Program.bin"},
      {TRANS_CLOUD, 0, "", "/tmp/Program.bin", "/tmp/Program.bin"},
      {TRANS_TFTP, 0, "", "Program.bin", "/tmp/Program.bin"},
      {TRANS_FTP, 0, "ignored", "Program.bin", "/tmp/Program.bin"},
      {TRANS_LOCAL, 0, "", "Program.bin", "/tmp/Program.bin"},
  };
  for (const Case& c : cases) {
    UpdateRequest request{};
    request.TransType = c.trans;
    // With the flag at 0 the path plays no part: the TRANS_FTP row carries "ignored" and still
    // expects plain "Program.bin".
    request.PathFlag = c.path_flag;
    FUNC_CopyText(request.Path, c.path, sizeof request.Path);
    char remote[PACKAGE_NAME_SIZE];
    char local[PACKAGE_NAME_SIZE];
    EXPECT_EQ(UPDATE_GetPackageNames(&request, remote, local), 0) << c.remote;
    EXPECT_STREQ(remote, c.remote);
    EXPECT_STREQ(local, c.local);
  }
}

TEST(GetPackageNames, NameThatWouldBeCutIsRefused) {
  // The longest path that still fits: 511 - strlen("/Program.bin").
  const std::string fits(499, 'd');
  // One character more: 500 + 12 = 512, one past the 511 characters a name can hold.
  const std::string too_long(500, 'd');
  const std::string longest(511, 'd');
  for (uint16_t trans : {TRANS_LOCAL, TRANS_TFTP}) {
    UpdateRequest request{};
    request.TransType = trans;
    request.PathFlag = 1;
    char remote[PACKAGE_NAME_SIZE];
    char local[PACKAGE_NAME_SIZE];

    FUNC_CopyText(request.Path, fits.c_str(), sizeof request.Path);
    ASSERT_EQ(UPDATE_GetPackageNames(&request, remote, local), 0);
    EXPECT_EQ(strlen(remote), 511u);
    EXPECT_EQ(std::string(remote), fits + "/Program.bin");

    for (const std::string* path : {&too_long, &longest}) {
      FUNC_CopyText(request.Path, path->c_str(), sizeof request.Path);
      EXPECT_EQ(UPDATE_GetPackageNames(&request, remote, local), -1);
      // The successful call above left names in both buffers, so a refusal that did not clear them
      // would show here. For TRANS_TFTP the local name "/tmp/Program.bin" would have fitted, yet
      // it is emptied too.
      EXPECT_STREQ(remote, "");
      EXPECT_STREQ(local, "");
    }
  }
}

}  // namespace
