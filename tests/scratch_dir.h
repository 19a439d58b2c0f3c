// A test's own scratch folder: made fresh (mkdtemp, 0700) under $TMPDIR or /tmp, never
// in the working folder, and removed with all it holds when the owner ends.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class ScratchDir {
 public:
  // base: the folder to make it in; nullptr for $TMPDIR, or /tmp when that is unset.
  explicit ScratchDir(const char* base = nullptr) {
    if (base == nullptr) base = getenv("TMPDIR");
    if (base == nullptr || base[0] != '/') base = "/tmp";
    std::string name = std::string(base) + "/update_test.XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    // Folders a test left without write or search permission are opened up first (a
    // test not run as root could not empty them), then everything goes, deepest first.
    // Links are removed, never followed; other mounts are not entered.
    nftw(path_.c_str(), OpenUp, 16, FTW_PHYS | FTW_MOUNT);
    nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Absolute; empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  static int OpenUp(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
  }
  static int Remove(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_DNR || type == FTW_D) {
      rmdir(path);
    } else {
      unlink(path);
    }
    return 0;
  }

  std::string path_;
};
