#include "tools/package_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The temporary file a signal removes; empty when there is none.
char g_pending[PATH_MAX];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

void RemovePending(int sig) {
  if (g_pending[0] != '\0') unlink(g_pending);
  // SA_RESETHAND restored the default action: the signal ends the program on return.
  raise(sig);
}

void Guard(const std::string& path) {
  snprintf(g_pending, sizeof g_pending, "%s", path.c_str());
  struct sigaction action {};
  action.sa_handler = RemovePending;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k) sigaction(kSignals[k], &action, &g_previous[k]);
}

void Unguard() {
  g_pending[0] = '\0';
  for (size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k) sigaction(kSignals[k], &g_previous[k], nullptr);
}

std::string SystemError(const std::string& what) { return what + ": " + strerror(errno); }

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string MKPKG_OutputProblem(const std::string& output, const std::vector<BuildInput>& inputs) {
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return "";
  if (!S_ISREG(out.st_mode)) return "refusing to write the package over " + output + ": not a regular file";
  for (const BuildInput& input : inputs) {
    struct stat in;
    if (stat(input.Path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      return "refusing to write the package over its own input: " + output + " is " + input.What + " (" +
             input.Path + ")";
    }
  }
  return "";
}

PackageOutput::~PackageOutput() {
  if (temp_.empty()) return;
  Unguard();
  if (fd_ >= 0) close(fd_);
  unlink(temp_.c_str());
}

int PackageOutput::Open(const std::string& output, std::string* error) {
  target_ = output;
  struct stat st;
  if (lstat(output.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Written through the link before the package went through a temporary file: the
    // link stays and the file it names is replaced.
    char* resolved = realpath(output.c_str(), nullptr);
    if (resolved == nullptr) {
      *error = SystemError("cannot follow the link " + output);
      return -1;
    }
    target_ = resolved;
    free(resolved);
  }
  if (stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = "refusing to write the package over " + output + ": not a regular file";
      return -1;
    }
    mode_ = st.st_mode & 0777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0644 & ~mask;
  }
  // A hidden name beside the target, short enough for any file name limit.
  const size_t slash = target_.rfind('/');
  const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
  std::string temp = Folder(target_) + "/." + base + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = SystemError("cannot create a file in " + Folder(target_));
    return -1;
  }
  fd_ = fd;
  temp_ = temp;
  Guard(temp_);
  return 0;
}

int PackageOutput::Commit(std::string* error) {
  if (temp_.empty()) {
    *error = "no package file is open";
    return -1;
  }
  // The name must still be the file made by Open: the rename moves whatever it holds.
  struct stat held;
  struct stat named;
  if (fstat(fd_, &held) != 0 || lstat(temp_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    *error = temp_ + " was replaced while the package was written";
    // The name is someone else's now: it stays.
    Unguard();
    close(fd_);
    fd_ = -1;
    temp_.clear();
    return -1;
  }
  if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0) {
    *error = SystemError("cannot finish " + temp_);
    return -1;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = SystemError("cannot finish " + temp_);
    return -1;
  }
  // A signal from here on leaves the name alone: after the rename it is the package's.
  Unguard();
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = SystemError("cannot rename " + temp_ + " to " + target_);
    unlink(temp_.c_str());
    temp_.clear();
    return -1;
  }
  temp_.clear();
  // The rename itself reaches the disk with its folder.
  const int dir = open(Folder(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}
