#include "package/transport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "package/update_request.h"
#include "package/cloud_download.h"
#include "scratch_dir.h"

namespace {

struct FetchCase {
  int type;
  const char* remote;
  const char* user;
  const char* password;
  const char* name;
  const char* expected;  // nullptr: the command is refused
};

// The download commands: constants as they stand, every request value one quoted word.
TEST(BuildFetchCmd, CommandsQuoteEveryRequestValue) {
  const std::string long_name(480, 'n');
  const FetchCase cases[] = {
      {TRANS_TFTP, "127.0.0.1", "", "", "Program.bin",
       "mkdir -p /tmp;tftp -g -r 'Program.bin' -l /tmp/Program.bin '127.0.0.1' -b 8192 2>>/var/log/update.log"},
      {TRANS_TFTP_ALT, "10.0.0.2", "u", "p", "dir/Program.bin",
       "mkdir -p /tmp;tftp -g -r 'dir/Program.bin' -l /tmp/Program.bin '10.0.0.2' -b 8192 2>>/var/log/update.log"},
      {TRANS_FTP, "127.0.0.1", "admin", "secret", "Program.bin",
       "mkdir -p /tmp;ftpget -u 'admin' -p 'secret' -- '127.0.0.1' /tmp/Program.bin 'Program.bin' "
       "2>>/var/log/update.log"},
      {TRANS_FTP, "h;id", "a b", "it's $(id)", "`id`.bin",
       "mkdir -p /tmp;ftpget -u 'a b' -p 'it'\\''s $(id)' -- 'h;id' /tmp/Program.bin '`id`.bin' "
       "2>>/var/log/update.log"},
      {TRANS_TFTP, "", "", "", "", "mkdir -p /tmp;tftp -g -r '' -l /tmp/Program.bin '' -b 8192 2>>/var/log/update.log"},
      // A command that would be cut (and could lose its closing quote) is refused.
      {TRANS_TFTP, "127.0.0.1", "", "", long_name.c_str(), nullptr},
      {TRANS_FTP, "127.0.0.1", "admin", "secret", long_name.c_str(), nullptr},
  };
  for (const FetchCase& c : cases) {
    char cmd[FETCH_CMD_SIZE];
    memset(cmd, 'x', sizeof cmd);
    int result = UPDATE_BuildFetchCmd(c.type, c.remote, c.user, c.password, c.name, "", cmd);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_STREQ(cmd, "") << c.name;
    } else {
      EXPECT_EQ(result, 0) << c.expected;
      EXPECT_STREQ(cmd, c.expected);
    }
  }
}

// Local and web packages are already on the device: no command, success.
TEST(BuildFetchCmd, LocalTypesFetchNothing) {
  for (int type : {static_cast<int>(TRANS_WEB), static_cast<int>(TRANS_LOCAL), 99}) {
    char cmd[FETCH_CMD_SIZE] = {0};
    EXPECT_EQ(UPDATE_BuildFetchCmd(type, "127.0.0.1", "u", "p", "/mnt/usb/Program.bin", "", cmd), 0);
    EXPECT_STREQ(cmd, "");
  }
}

TEST(HttpDownload, NoRecord) { EXPECT_EQ(UPDATE_HttpDownload(nullptr), CLOUD_NOT_STARTED); }

// The write callback writes everything it is given and reports the items written; a
// stream that cannot take them reports fewer, which ends the transfer.
TEST(HttpWrite, WritesAndReportsItems) {
  ScratchDir dir;
  std::string path = dir.File("http_write_test.bin");
  FILE* file = fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  setvbuf(file, nullptr, _IONBF, 0);
  char data[1000];
  memset(data, 'd', sizeof data);
  EXPECT_EQ(UPDATE_HttpWrite(data, 1, sizeof data, file), sizeof data);
  EXPECT_EQ(UPDATE_HttpWrite(data, 10, 5, file), 5u);
  EXPECT_EQ(ftell(file), 1050);
  fclose(file);

  FILE* full = fopen("/dev/full", "wb");
  if (full != nullptr) {
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_LT(UPDATE_HttpWrite(data, 1, sizeof data, full), sizeof data);
    fclose(full);
  }
}

}  // namespace
