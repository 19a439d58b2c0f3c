#include "install/prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Edited {
  int result;
  std::string answer;
  std::string echo;
  size_t unread;  // bytes the editor left in the pipe
};

// Feeds keys to the line editor through a pipe whose writing end is then closed.
Edited EditLine(const std::string& keys) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(fds[1]);
  char* echo_text = nullptr;
  size_t echo_size = 0;
  FILE* echo = open_memstream(&echo_text, &echo_size);
  char buffer[ANSWER_BUFFER_SIZE];
  memset(buffer, 'Z', sizeof buffer);
  Edited edited;
  edited.result = UPDATE_ReadConsoleLineFrom(fds[0], echo, buffer);
  fclose(echo);
  edited.unread = 0;
  char rest[4096];
  ssize_t got;
  while ((got = read(fds[0], rest, sizeof rest)) > 0) edited.unread += static_cast<size_t>(got);
  close(fds[0]);
  edited.answer = buffer;
  edited.echo.assign(echo_text, echo_size);
  free(echo_text);
  return edited;
}

TEST(ReadConsoleLine, LineEditorRules) {
  struct Case {
    const char* name;
    std::string keys;
    int result;
    std::string answer;
    std::string echo;
  };
  const Case cases[] = {
      {"plain", "y\r", 0, "y", "y"},
      {"backspace erases on screen", "yx\bes\r", 0, "yes", "yx\b \bes"},
      {"backspace on an empty line", "\b\by\r", 0, "y", "y"},
      {"arrow keys swallowed", "y\x1b[A\x1b[B\x1b[C\x1b[D\r", 0, "y", "y"},
      {"stray [ never stored", "[y[\r", 0, "y", "y"},
      {"A-D without ESC [ are text", "AD\r", 0, "AD", "AD"},
      {"ESC then a character keeps the escape", "\x1bx[By\r", 0, "xy", "xy"},
      {"control bytes, DEL and line feed ignored", "a\tb\x01\n\x7f\x03\xff\r", 0, "ab", "ab"},
      {"text after the carriage return is not read", "n\ry\r", 0, "n", "n"},
      {"enter alone", "\r", 0, "", ""},
      {"end of input without return", "ye", -1, "ye", "ye"},
      {"empty input", "", -1, "", ""},
  };
  for (const Case& c : cases) {
    Edited edited = EditLine(c.keys);
    EXPECT_EQ(edited.result, c.result) << c.name;
    EXPECT_EQ(edited.answer, c.answer) << c.name;
    EXPECT_EQ(edited.echo, c.echo) << c.name;
  }
}

TEST(ReadConsoleLine, LongInputDeclinesAtItsLimit) {
  struct Case {
    const char* name;
    std::string keys;
    int result;
    std::string answer;
    size_t unread;
  };
  const std::string y_max(ANSWER_MAX, 'y');
  const std::string arrows = "\x1b[A\x1b[B";
  std::string edited_to_max;  // every counted character typed after an arrow key
  for (int i = 0; i < ANSWER_MAX; ++i) edited_to_max += "\x1b[Dy";
  const Case cases[] = {
      {"the longest answer", y_max + "\r", 0, y_max, 0},
      {"one character more declines at once", y_max + "yy\r", -1, y_max, 2},
      {"an endless answer without a return", std::string(20000, 'y'), -1, y_max, 20000 - ANSWER_MAX - 1},
      // Control bytes, line feeds and arrow keys store nothing; they end the reading too.
      {"an endless stream of line feeds", std::string(20000, '\n'), -1, "", 20000 - ANSWER_INPUT_MAX},
      {"endless arrow keys", [&] { std::string k; while (k.size() < 20000) k += arrows; return k; }(), -1, "",
       (20000 + arrows.size() - 1) / arrows.size() * arrows.size() - ANSWER_INPUT_MAX},
      // An answer of the longest length typed with an editing key before each
      // character still fits the input limit.
      {"the longest answer, edited", edited_to_max + "\r", 0, y_max, 0},
  };
  for (const Case& c : cases) {
    Edited edited = EditLine(c.keys);
    EXPECT_EQ(edited.result, c.result) << c.name;
    EXPECT_EQ(edited.answer, c.answer) << c.name;
    EXPECT_EQ(edited.echo, c.answer) << c.name;
    EXPECT_EQ(edited.unread, c.unread) << c.name;
  }
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A pseudo-terminal with UPDATE_ConfirmOn running on its slave side in a thread.
class PtyPrompt {
 public:
  PtyPrompt() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &original_), 0);
    out_ = fdopen(dup(slave_), "w");
    thread_ = std::thread([this] { result_ = UPDATE_ConfirmOn(slave_, out_); });
  }
  ~PtyPrompt() {
    if (thread_.joinable()) thread_.join();
    fclose(out_);
    close(slave_);
    if (master_ >= 0) close(master_);
  }
  // Waits (bounded) until the prompt has put the terminal in raw mode.
  bool WaitRaw() {
    for (int i = 0; i < 5000; ++i) {
      termios now;
      if (tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0 && (now.c_lflag & ISIG) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Type(const std::string& keys) {
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void HangUp() {
    close(master_);
    master_ = -1;
  }
  int Finish() {
    thread_.join();
    return result_;
  }
  // Everything the prompt wrote to the terminal so far.
  std::string Screen() {
    std::string text;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    char chunk[256];
    ssize_t got;
    while ((got = read(master_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
  }
  bool Restored() {
    termios now;
    return tcgetattr(slave_, &now) == 0 && SameSettings(now, original_);
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  FILE* out_ = nullptr;
  termios original_{};
  std::thread thread_;
  int result_ = 99;
};

TEST(Confirm, OnAPseudoTerminal) {
  struct Case {
    std::string keys;
    int result;
    std::string answer;
    std::string echo;
  };
  const Case cases[] = {
      {"y\r", 0, "y", "y"},
      {"yes\r", 0, "yes", "yes"},
      {"yx\bes\r", 0, "yes", "yx\b \bes"},
      {"y\x1b[A\r", 0, "y", "y"},
      {"[y\r", 0, "y", "y"},
      {"\ty\x01\r", 0, "y", "y"},
      {"Y\r", -1, "Y", "Y"},
      {"ye\r", -1, "ye", "ye"},
      {"\r", -1, "", ""},
      {"yes \r", -1, "yes ", "yes "},
      {"\x03y\r", 0, "y", "y"},  // Ctrl-C is a plain ignored byte in raw mode
  };
  for (const Case& c : cases) {
    PtyPrompt prompt;
    ASSERT_TRUE(prompt.WaitRaw());
    prompt.Type(c.keys);
    EXPECT_EQ(prompt.Finish(), c.result) << c.keys;
    EXPECT_EQ(UPDATE_LastAnswer(), c.answer) << c.keys;
    EXPECT_TRUE(prompt.Restored()) << c.keys;
    const std::string question = "please confirm (y/n):";
    std::string screen = prompt.Screen();
    size_t at = screen.find(question);
    ASSERT_NE(at, std::string::npos) << screen;
    EXPECT_NE(screen.find("please make sure the device will not be powered off or rebooted while updating!"),
              std::string::npos);
    EXPECT_EQ(screen.substr(at + question.size()), c.echo) << c.keys;
  }
}

TEST(Confirm, HangUpDeclinesAndRestores) {
  PtyPrompt prompt;
  ASSERT_TRUE(prompt.WaitRaw());
  prompt.Type("y");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  prompt.HangUp();  // a hung-up terminal has no settings left to restore
  EXPECT_EQ(prompt.Finish(), -1);
  EXPECT_STREQ(UPDATE_LastAnswer(), "y");
}

TEST(Confirm, SessionEndRestoresAPromptStillWaiting) {
  PtyPrompt prompt;
  ASSERT_TRUE(prompt.WaitRaw());
  EXPECT_FALSE(prompt.Restored());
  UPDATE_RestoreConsole();
  EXPECT_TRUE(prompt.Restored());
  prompt.HangUp();
  EXPECT_EQ(prompt.Finish(), -1);
}

// Standard input that is not a terminal: the answer is still read with the line editor
// (carriage return ends it, line feed is ignored); end of input before the carriage
// return declines, so an empty pipe, /dev/null and a closed stdin decline at once.
TEST(Confirm, WithoutATerminalReadsTheLine) {
  struct Case {
    const char* name;
    std::string keys;  // written to a pipe
    int result;
    std::string answer;
    std::string left;  // what stays unread in the pipe
  };
  const Case cases[] = {
      {"y CR confirms", "y\r", 0, "y", ""},
      {"yes CR LF confirms, the line feed stays unread", "yes\r\n", 0, "yes", "\n"},
      {"n CR declines", "n\r", -1, "n", ""},
      {"y LF without CR declines at end of input", "y\n", -1, "y", ""},
      {"line feed before the answer is ignored", "\ny\r", 0, "y", ""},
      {"empty pipe declines", "", -1, "", ""},
      {"the line editor's keys", "yx\bes\r", 0, "yes", ""},
      {"only the first line counts", "n\ry\r", -1, "n", "y\r"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
    // The writer stays open where the answer ends before the input does: the prompt must
    // not wait for the end of input then.
    const bool keep_open = c.result == 0;
    if (!keep_open) close(fds[1]);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(UPDATE_ConfirmOn(fds[0], out), c.result) << c.name;
    fclose(out);
    EXPECT_EQ(UPDATE_LastAnswer(), c.answer) << c.name;
    const std::string question =
        "\r\nplease make sure the device will not be powered off or rebooted while updating!"
        "\r\nplease confirm (y/n):";
    EXPECT_EQ(std::string(text, size).substr(0, question.size()), question) << c.name;
    free(text);
    if (keep_open) close(fds[1]);
    std::string left(16, '\0');
    ssize_t got = read(fds[0], left.data(), left.size());
    left.resize(got > 0 ? static_cast<size_t>(got) : 0);
    EXPECT_EQ(left, c.left) << c.name;
    close(fds[0]);
  }

  int null_fd = open("/dev/null", O_RDONLY);
  int closed_fd = dup(null_fd);
  close(closed_fd);
  for (int fd : {null_fd, closed_fd}) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(UPDATE_ConfirmOn(fd, out), -1) << fd;
    fclose(out);
    EXPECT_EQ(std::string(text, size),
              "\r\nplease make sure the device will not be powered off or rebooted while updating!"
              "\r\nplease confirm (y/n):");
    free(text);
    EXPECT_STREQ(UPDATE_LastAnswer(), "");
  }
  close(null_fd);
}

}  // namespace
