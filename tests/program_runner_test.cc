#include "base/program_runner.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "scratch_dir.h"

namespace {

// Works in a scratch folder of its own; the log of each test goes there too, so the
// runner's messages can be checked.
class ProgramRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    ASSERT_EQ(UPDATE_OpenLogAt(LogPath().c_str()), 0);
    std::ofstream script(ScriptPath());
    // Writes "<number of words>:<words>" of its arguments to its output file.
    script << "out=$1; shift; printf '%s:%s' \"$#\" \"$*\" > \"$out\"\n";
  }
  void TearDown() override { UPDATE_CloseLog(); }

  std::string LogPath() const { return dir_ + "/runner.log"; }
  std::string ScriptPath() const { return dir_ + "/argv.sh"; }
  std::string OutPath() const { return dir_ + "/argv.out"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Log() const { return Read(LogPath()); }

  // Under /tmp rather than $TMPDIR: a command line's words are at most 63 characters,
  // and the script's and output's paths are words of one.
  ScratchDir scratch_{"/tmp"};
  std::string dir_;
};

int RunArgv(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return FUNC_RunProgram(argv.data());
}

TEST_F(ProgramRunner, StatusRules) {
  struct Case {
    const char* script;
    int expected;
    const char* logged;  // a log fragment, or nullptr
  } cases[] = {
      {"exit 0", 0, nullptr},
      {"exit 3", 3, nullptr},
      {"exit 255", 255, nullptr},
      {"kill -9 $$", -1, " killed by signal 9\n"},
      {"kill -TERM $$", -1, " killed by signal 15\n"},
      // Stops itself; a background helper continues it; the exit code still arrives. It
      // lingers after the continue, since an exit would supersede the continued report.
      {"(sleep 0.2; kill -CONT $$) & kill -STOP $$; wait; sleep 0.5; exit 7", 7, " stopped by signal 19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunArgv({"/bin/sh", "-c", c.script}), c.expected);
    if (c.logged != nullptr) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
  EXPECT_NE(Log().find(" continued by signal\n"), std::string::npos) << Log();
}

TEST_F(ProgramRunner, MissingProgramExitsOne) {
  EXPECT_EQ(RunArgv({"/nonexistent/program"}), 1);
  // The child's error number reaches the parent through the memory vfork shares; user-mode
  // emulation forks instead (the emulated device's real kernel shows the record).
  if (getenv("UPDATE_USER_EMULATION") == nullptr) {
    EXPECT_NE(Log().find("Failed to exe cmd No such file or directory\n"), std::string::npos) << Log();
  }
  // No search of PATH: a bare name is not found.
  EXPECT_EQ(RunArgv({"true"}), 1);
}

TEST_F(ProgramRunner, CmdLineSplitsAtBlanksAndTabs) {
  std::string cmd = "/bin/sh " + ScriptPath() + "  \t" + OutPath() + "\ta  b\t\tc   ";
  EXPECT_EQ(FUNC_RunCmdLine(cmd.c_str()), 0);
  EXPECT_EQ(Read(OutPath()), "3:a b c");
  EXPECT_EQ(FUNC_RunCmdLine("\t/bin/false "), 1);
}

TEST_F(ProgramRunner, CmdLineLimits) {
  // The word count includes the program; /bin/true ignores its arguments.
  auto words = [](int count, size_t last_length) {
    std::string cmd = "/bin/true";
    for (int i = 1; i < count - 1; ++i) cmd += " x";
    if (count > 1) cmd += " " + std::string(last_length, 'y');
    return cmd;
  };
  struct Case {
    std::string command;
    int expected;
    const char* logged;
  } cases[] = {
      {words(30, 1), 0, nullptr},
      {words(31, 1), -1, "Invalid argument: arg num 30 arg len 1\n"},
      {words(2, 63), 0, nullptr},
      {words(2, 64), -1, "Invalid argument: arg num 1 arg len 64\n"},
      {"/bin/true " + std::string(501, 'z'), -1, "Invalid argument: arg num 1 arg len 501\n"},
      {"/bin/true" + std::string(502, ' '), 0, nullptr},  // 511 characters
      {"/bin/true" + std::string(503, ' '), -1, "Invalid argument: cmd len 512\n"},
      {" \t ", -1, "Invalid argument: arg num 0 arg len 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 80));
    EXPECT_EQ(FUNC_RunCmdLine(c.command.c_str()), c.expected);
    if (c.logged != nullptr) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

// What the watch of a watched run saw.
struct Watched {
  pid_t started = 0;
  pid_t ended = 0;
  char state_at_end = '?';  // the child's state in /proc when Ended ran
  bool signal_at_start = false;
};

// /proc/PID/stat: "pid (name) S ...".
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '-';
}

TEST_F(ProgramRunner, WatchedRunNamesItsChildUntilReaped) {
  struct Case {
    const char* script;
    bool signal_at_start;  // another thread would end the child at once
    int expected;
  } cases[] = {
      {"exit 4", false, 4},
      {"exec sleep 20", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Watched seen;
    seen.signal_at_start = c.signal_at_start;
    ChildWatch watch = {
        [](pid_t pid, void* context) {
          auto* w = static_cast<Watched*>(context);
          w->started = pid;
          if (w->signal_at_start) kill(pid, SIGTERM);
        },
        [](pid_t pid, void* context) {
          auto* w = static_cast<Watched*>(context);
          w->ended = pid;
          w->state_at_end = ProcessState(pid);
        },
        &seen};
    std::vector<std::string> words = {"/bin/sh", "-c", c.script};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(FUNC_RunProgramWatched(argv.data(), watch), c.expected);
    EXPECT_GT(seen.started, 0);
    EXPECT_EQ(seen.ended, seen.started);
    // Ended runs while the child is a zombie: its id cannot name another process yet.
    EXPECT_EQ(seen.state_at_end, 'Z');
    // Returned: reaped.
    EXPECT_EQ(ProcessState(seen.started), '-');
  }
  EXPECT_NE(Log().find(" killed by signal 15\n"), std::string::npos) << Log();
}

// A watched program runs in a group of its own. When this process is the foreground of
// its terminal, the program gets the terminal (its prompt reads it instead of being
// stopped by SIGTTIN; a watchdog alarm ends the test otherwise), this process takes it
// back afterwards, and the interrupt key, which reaches the program's group alone, ends
// this process too.
TEST_F(ProgramRunner, WatchedRunHoldsTheTerminalMeanwhile) {
  struct Case {
    const char* script;
    const char* keys;  // typed once the program runs
    int status;        // of the process running it: exit status, or 128 + signal
  } cases[] = {
      {"read answer && [ \"$answer\" = yes ] && [ \"$(cut -d' ' -f5 /proc/$$/stat)\" -eq $$ ]", "yes\n", 0},
      {"exec sleep 20", "\x03", 128 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fflush(nullptr);
    pid_t tester = fork();
    if (tester == 0) {
      alarm(20);
      int master = -1;
      int slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || setsid() < 0 ||
          ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0) {
        _exit(1);
      }
      signal(SIGINT, SIG_DFL);
      struct Keys {
        int master;
        const char* text;
      } keys = {master, c.keys};
      ChildWatch watch = {[](pid_t, void* context) {
                            auto* k = static_cast<Keys*>(context);
                            if (write(k->master, k->text, strlen(k->text)) < 0) _exit(2);
                          },
                          [](pid_t, void*) {}, &keys};
      std::vector<std::string> words = {"/bin/sh", "-c", c.script};
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (FUNC_RunProgramWatched(argv.data(), watch) != 0) _exit(3);
      _exit(tcgetpgrp(STDIN_FILENO) == getpgrp() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(tester, &status, 0), tester);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.status);
  }
}

}  // namespace
