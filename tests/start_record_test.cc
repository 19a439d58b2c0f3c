#include "front/start_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "scratch_dir.h"

namespace {

std::string Join(std::vector<std::string> words, unsigned long size = 512) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  std::string text(size, '\0');
  UPDATE_JoinStartArgs(static_cast<int>(argv.size()), argv.data(), text.data(), size);
  return text.c_str();
}

TEST(JoinStartArgs, MasksTheWordAfterThePasswordOptions) {
  struct Case {
    std::vector<std::string> words;
    std::string joined;
  };
  const Case cases[] = {
      {{"update", "-tftp", "10.0.0.2", "all"}, "update -tftp 10.0.0.2 all "},
      {{"update", "-ftp", "1.2.3.4", "-password", "s3cret", "all"}, "update -ftp 1.2.3.4 -password ******** all "},
      {{"update", "-ftp", "1.2.3.4", "-p", "x", "-u", "bob"}, "update -ftp 1.2.3.4 -p ******** -u bob "},
      // The password itself may look like an option: it is still masked, and only it.
      {{"update", "-p", "-p", "all"}, "update -p ******** all "},
      // "-P" is the path option, not the password.
      {{"update", "-P", "/dir", "all"}, "update -P /dir all "},
      // A password option at the end has nothing to mask.
      {{"update", "all", "-password"}, "update all -password "},
      // Values are paired with their options as the parser pairs them.
      {{"update", "-u", "-password", "-p", "TopSecret1"}, "update -u -password -p ******** "},
      {{"update", "-password", "-u", "-p", "x"}, "update -password ******** -p ******** "},
      {{"update", "-P", "-p", "-password", "x"}, "update -P -p -password ******** "},
      {{"update", "-u", "-p"}, "update -u -p "},
      // argv[0] is not an option.
      {{"-p", "-tftp", "1.2.3.4"}, "-p -tftp 1.2.3.4 "},
      // The cloud URL's user information, also after a value that looks like -mycloud.
      {{"update", "-mycloud", "http://u:pw@h/P", "all"}, "update -mycloud http://********@h/P all "},
      {{"update", "-u", "-mycloud", "-mycloud", "http://u:pw@h/P"}, "update -u -mycloud -mycloud http://********@h/P "},
      {{"update", "all", "-mycloud"}, "update all -mycloud "},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.words), c.joined);
}

TEST(MaskUrlUserInfo, HidesTheWholeUserInformation) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://user:secret@host/Program.bin", "http://********@host/Program.bin"},
      {"https://user:s:e:c@host:8080/p", "https://********@host:8080/p"},
      // A token as the user name is sent as Basic authentication: a secret too.
      {"http://TOKEN@host/Program.bin", "http://********@host/Program.bin"},
      {"http://TOKEN@host?x=1", "http://********@host?x=1"},
      {"http://host:8080/Program.bin", "http://host:8080/Program.bin"},
      {"user:secret@host/Program.bin", "********@host/Program.bin"},
      {"TOKEN@host/Program.bin", "********@host/Program.bin"},
      // A secret holding "@", "?", "#" or "/" is hidden whole, although a parser reads
      // another authority for most of them; masking too much is harmless.
      {"http://u:p@ss@host/P", "http://********@host/P"},
      {"http://u:pa#ss@host/P", "http://********@host/P"},
      {"http://u:pa?ss@host/P", "http://********@host/P"},
      {"http://TO#KEN@host/P", "http://********@host/P"},
      {"http://u:pa/ss@host/P", "http://********@host/P"},
      {"http://host/a:b@c", "http://********@c"},
      {"http://host:80/x@y", "http://********@y"},
      // The query and fragment are not user information.
      {"http://host/p?u=a:b@c", "http://host/p?u=a:b@c"},
      {"http://host/p#a@c", "http://host/p#a@c"},
      {"http://u:pw@host/p#a:b@c", "http://********@host/p#a:b@c"},
      {"http://u:pw@host/p?e=a@b", "http://********@host/p?e=a@b"},
      {"", ""},
      {"://", "://"},
      {"http://:pw@host/", "http://********@host/"},
  };
  for (const Case& c : cases) {
    char out[256];
    UPDATE_MaskUrlUserInfo(c.url, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.url;
  }
}

TEST(JoinStartArgs, LongLinesAreCutAndTheMaskDoesNotDependOnThePassword) {
  std::string joined = Join({"update", std::string(600, 'a'), "all"});
  EXPECT_EQ(joined.size(), 511u);
  EXPECT_EQ(joined, "update " + std::string(504, 'a'));
  EXPECT_EQ(Join({"update", "-p", "a"}), Join({"update", "-p", std::string(31, 'z')}));
}

TEST(LogStart, PasswordReachesNeitherLogNorConsole) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string log_path = dir.File("update.log");
  ASSERT_EQ(UPDATE_OpenLogAt(log_path.c_str()), 0);

  std::vector<std::string> words = {"update", "-ftp", "10.0.0.2", "-password", "hunter2", "all"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  UpdateRequest request{};
  request.TransType = TRANS_FTP;
  request.UpdateType = 0x8e3;
  FUNC_CopyText(request.Remote, "10.0.0.2", sizeof request.Remote);
  FUNC_CopyText(request.User, "admin", sizeof request.User);
  FUNC_CopyText(request.Password, "hunter2", sizeof request.Password);

  testing::internal::CaptureStdout();
  UPDATE_LogStart(static_cast<int>(argv.size()), argv.data(), &request);
  std::string console = testing::internal::GetCapturedStdout();
  UPDATE_CloseLog();

  std::ifstream in(log_path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(console, "Start update process: update -ftp 10.0.0.2 -password ******** all \n");
  EXPECT_NE(log.str().find("]Start update process: update -ftp 10.0.0.2 -password ******** all \n"), std::string::npos);
  EXPECT_NE(log.str().find("]TransType:1, UpdateType:2275, ForceFlag:0, remote:10.0.0.2, user:admin, password:********\n"),
            std::string::npos);
  EXPECT_EQ(log.str().find("hunter2"), std::string::npos);
}

}  // namespace
