#include "base/progress_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

int64_t MonotonicMs(void*) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr char kErase[] = "\033[K";
constexpr char kClear[] = "\r\033[K";

}  // namespace

const ProgressClock PROGRESS_MONOTONIC_CLOCK = {nullptr, MonotonicMs};

ProgressLine::ProgressLine(int fd, const ProgressClock& clock)
    : fd_(fd), terminal_(fd >= 0 && isatty(fd) != 0), clock_(clock), width_(kMaxText) {
  pthread_mutex_init(&lock_, nullptr);
  if (!terminal_) return;
  // A text as wide as the terminal would wrap, and "\r" then returns to the start of the
  // second row only: each draw would leave a row behind.
  winsize size;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    width_ = static_cast<size_t>(size.ws_col) - 1;
  } else {
    width_ = 79;
  }
  if (width_ > kMaxText) width_ = kMaxText;
}

ProgressLine::~ProgressLine() { pthread_mutex_destroy(&lock_); }

bool ProgressLine::WriteLocked(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      shown_ = true;  // part of it may be on the line now
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A terminal that is gone takes no more lines; one that is held (flow control, a
    // full non-blocking description) loses this draw only.
    if (n < 0 && (errno == EIO || errno == EPIPE)) terminal_ = false;
    return false;
  }
  return true;
}

bool ProgressLine::DrawLocked(const char* text, bool paced) {
  if (!terminal_) return false;
  char cut[kMaxText + 1];
  snprintf(cut, width_ + 1, "%s", text);
  if (shown_ && strcmp(cut, text_) == 0) return false;
  const int64_t now = clock_.NowMs(clock_.Context);
  if (paced && drawn_ && now - last_ms_ < kPaceMs) return false;
  // After console text that did not end its line the line starts below it.
  char out[kMaxText + sizeof kClear + sizeof kErase + 1];
  const int length = snprintf(out, sizeof out, "%s\r%s%s", partial_ ? "\n" : "", cut, kErase);
  partial_ = false;
  if (length <= 0) return false;
  const int saved_errno = errno;
  const bool written = WriteLocked(out, static_cast<size_t>(length));
  errno = saved_errno;
  drawn_ = true;
  last_ms_ = now;
  // What a draw that did not get through left on the line is unknown: it is drawn again.
  if (written) memcpy(text_, cut, sizeof text_);
  else text_[0] = '\0';
  return written;
}

void ProgressLine::ClearLocked() {
  if (!terminal_ || !shown_) return;
  const int saved_errno = errno;
  WriteLocked(kClear, sizeof kClear - 1);
  errno = saved_errno;
  shown_ = false;
  text_[0] = '\0';
}

bool ProgressLine::Due() {
  if (!terminal_) return false;
  if (pthread_mutex_trylock(&lock_) != 0) return false;
  const bool due = !drawn_ || clock_.NowMs(clock_.Context) - last_ms_ >= kPaceMs;
  pthread_mutex_unlock(&lock_);
  return due;
}

bool ProgressLine::Update(const char* text) {
  if (!terminal_) return false;
  // A console writer holds the line while it writes a line of text: this draw is
  // skipped rather than waited for.
  if (pthread_mutex_trylock(&lock_) != 0) return false;
  const bool drawn = DrawLocked(text, true);
  pthread_mutex_unlock(&lock_);
  return drawn;
}

bool ProgressLine::Show(const char* text) {
  if (!terminal_) return false;
  pthread_mutex_lock(&lock_);
  const bool drawn = DrawLocked(text, false);
  pthread_mutex_unlock(&lock_);
  return drawn;
}

void ProgressLine::Clear() {
  if (!terminal_) return;
  pthread_mutex_lock(&lock_);
  ClearLocked();
  pthread_mutex_unlock(&lock_);
}

void ProgressLine::Keep() {
  if (!terminal_) return;
  pthread_mutex_lock(&lock_);
  if (shown_) {
    const int saved_errno = errno;
    WriteLocked("\n", 1);
    errno = saved_errno;
    shown_ = false;
    text_[0] = '\0';
  }
  pthread_mutex_unlock(&lock_);
}

bool ProgressLine::HoldForConsole() {
  if (!terminal_) return false;
  pthread_mutex_lock(&lock_);
  ClearLocked();
  return true;
}

void ProgressLine::ReleaseAfterConsole(bool held, const char* text, size_t length) {
  if (!held) pthread_mutex_lock(&lock_);
  if (length > 0) partial_ = text[length - 1] != '\n';
  pthread_mutex_unlock(&lock_);
}

void ProgressLine::SetConsolePartial(bool partial) {
  pthread_mutex_lock(&lock_);
  partial_ = partial;
  pthread_mutex_unlock(&lock_);
}

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
// Set once, when standard output is a terminal; never freed, since a detached thread may
// still draw while the process ends.
std::atomic<ProgressLine*> g_line{nullptr};
// Before the line exists: whether the console's last text left its line open.
std::atomic<bool> g_console_partial{false};

void MakeLine() {
  if (isatty(STDOUT_FILENO) == 0) return;
  // A description of our own that never blocks: a terminal held by flow control loses
  // draws instead of holding the step that draws (descriptor 1 itself stays as the
  // parent shell and the commands we start share it).
  int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  auto* line = new ProgressLine(fd, PROGRESS_MONOTONIC_CLOCK);
  line->SetConsolePartial(g_console_partial.load());
  g_line.store(line, std::memory_order_release);
}

ProgressLine* Line() {
  pthread_once(&g_once, MakeLine);
  return g_line.load(std::memory_order_acquire);
}

void Draw(bool paced, const char* format, va_list args) {
  ProgressLine* line = Line();
  if (line == nullptr || (paced && !line->Due())) return;
  char text[ProgressLine::kMaxText + 1];
  vsnprintf(text, sizeof text, format, args);
  if (paced) line->Update(text);
  else line->Show(text);
}

}  // namespace

bool FUNC_ProgressOn() { return Line() != nullptr; }

void FUNC_ProgressUpdate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Draw(true, format, args);
  va_end(args);
}

void FUNC_ProgressShow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Draw(false, format, args);
  va_end(args);
}

void FUNC_ProgressClear() {
  ProgressLine* line = g_line.load(std::memory_order_acquire);
  if (line != nullptr) line->Clear();
}

void FUNC_ProgressKeep() {
  ProgressLine* line = g_line.load(std::memory_order_acquire);
  if (line != nullptr) line->Keep();
}

bool FUNC_ProgressHoldForConsole() {
  // No line was ever made (not a terminal, or nothing drawn yet): nothing to ask.
  ProgressLine* line = g_line.load(std::memory_order_acquire);
  return line != nullptr && line->HoldForConsole();
}

void FUNC_ProgressReleaseAfterConsole(bool held, const char* text, size_t length) {
  ProgressLine* line = g_line.load(std::memory_order_acquire);
  if (line != nullptr) {
    line->ReleaseAfterConsole(held, text, length);
  } else if (length > 0) {
    g_console_partial.store(text[length - 1] != '\n', std::memory_order_relaxed);
  }
}
