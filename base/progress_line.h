// One console line that rewrites itself while a long step runs (a download, an erase, a
// write, a read-back): "\r", the text, then erase to the end of the line ("\033[K"). It
// is drawn only on a terminal: a program reading the console through a pipe or a file
// gets exactly the console lines and nothing of it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Milliseconds on a clock that never steps back.
struct ProgressClock {
  void* Context;
  int64_t (*NowMs)(void* context);
};
// CLOCK_MONOTONIC.
extern const ProgressClock PROGRESS_MONOTONIC_CLOCK;

class ProgressLine {
 public:
  // Shortest time between two paced draws: about ten a second.
  static constexpr int64_t kPaceMs = 100;
  // Longest text drawn (a terminal narrower than that cuts it to its width).
  static constexpr size_t kMaxText = 160;

  // Draws on fd only when fd is a terminal, which is asked here once; otherwise every
  // call below returns at once without touching fd. fd is not owned. A write that fails
  // with EIO or EPIPE (the terminal is gone) ends all drawing.
  ProgressLine(int fd, const ProgressClock& clock);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  bool Drawing() const { return terminal_.load(); }
  // True when a paced draw would be allowed now: lets a caller skip formatting text
  // that would not be drawn anyway.
  bool Due();
  // Draws text unless the line shows it already or the last draw is less than kPaceMs
  // old; never waits for a console writer that holds the line. Returns true when drawn.
  bool Update(const char* text);
  // Draws text unless the line shows it already, whatever the pace: the state a step
  // ends in. Returns true when drawn.
  bool Show(const char* text);
  // Erases the line when one is shown; the next draw then starts afresh.
  void Clear();
  // Leaves the text shown where it is and moves to the next line ("\n"); nothing when no
  // line is shown.
  void Keep();

  // For the console writer, around each piece of console text: erases a shown line and
  // keeps drawing out until ReleaseAfterConsole, so that no draw lands inside the text.
  // Returns whether the line was held, to be passed on with the text that was written:
  // when it does not end a line, the next draw first ends it ("\n"), so that the
  // console's text is not drawn over.
  bool HoldForConsole();
  void ReleaseAfterConsole(bool held, const char* text, size_t length);
  // Whether the console's cursor stands after text that did not end its line.
  void SetConsolePartial(bool partial);

 private:
  bool DrawLocked(const char* text, bool paced);
  void ClearLocked();
  bool WriteLocked(const char* data, size_t size);

  int fd_;
  std::atomic<bool> terminal_;  // cleared under lock_ when the terminal is gone
  ProgressClock clock_;
  size_t width_;
  pthread_mutex_t lock_;
  bool shown_ = false;      // something of a line may be on the terminal
  bool partial_ = false;    // the console's last text did not end its line
  bool drawn_ = false;      // last_ms_ holds the time of a draw
  int64_t last_ms_ = 0;
  char text_[kMaxText + 1] = {};
};

// The process's own line on standard output. Whether standard output is a terminal is
// asked once, at the first call of FUNC_ProgressOn, FUNC_ProgressUpdate or
// FUNC_ProgressShow; when it is not, each of these functions returns at once, without a
// system call. Safe from any thread.
bool FUNC_ProgressOn();
// ProgressLine::Update / Show with printf-style text; the text is formatted only when it
// can be drawn.
void FUNC_ProgressUpdate(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FUNC_ProgressShow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FUNC_ProgressClear();
void FUNC_ProgressKeep();
// The console writer's hook (base/console.cc), around every piece of console text, with
// the text written. Without a line only a flag is set.
bool FUNC_ProgressHoldForConsole();
void FUNC_ProgressReleaseAfterConsole(bool held, const char* text, size_t length);
