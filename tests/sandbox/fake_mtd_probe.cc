// The update executable (main.cc's start, then the same entry) with a stand-in MTD driver:
// the plain files named in FAKE_MTD answer the MTD requests as a flash partition would,
// so that the flash applets run their whole path, erase, write and verify, in a sandbox
// that has no MTD.
//   FAKE_MTD="PATH..."      the fake devices (blank-separated)
//   FAKE_MTD_TYPE=nor|nand  their type (default nand)
//   FAKE_MTD_ERASESIZE=N    bytes of an erase block (default 16384)
//   FAKE_MTD_BAD="OFFSET..." blocks a NAND device reports bad
// A fake device reads as a character device to fstat; MEMGETINFO reports the type, the
// file's size and the erase size; MEMERASE fills the block with 0xff; MEMGETBADBLOCK
// answers from the list (NOR: EOPNOTSUPP, as a NOR driver does). Reads and writes go to
// the file itself. Everything else reaches the kernel unchanged.
#include <fcntl.h>
#include <linux/ioctl.h>
#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "front/entry.h"

namespace {

// The real status of fd (fstatat is not replaced below).
int RealStatus(int fd, struct stat* st) { return fstatat(fd, "", st, AT_EMPTY_PATH); }

// True when fd is one of the fake devices; *st then holds its real status.
bool IsFake(int fd, struct stat* st) {
  const char* list = getenv("FAKE_MTD");
  if (list == nullptr || RealStatus(fd, st) != 0 || !S_ISREG(st->st_mode)) return false;
  std::string paths = list;
  size_t at = 0;
  while (at < paths.size()) {
    size_t end = paths.find(' ', at);
    if (end == std::string::npos) end = paths.size();
    std::string path = paths.substr(at, end - at);
    struct stat named;
    if (!path.empty() && stat(path.c_str(), &named) == 0 && named.st_dev == st->st_dev &&
        named.st_ino == st->st_ino) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

bool IsNand() {
  const char* type = getenv("FAKE_MTD_TYPE");
  return type == nullptr || strcmp(type, "nor") != 0;
}

uint32_t EraseSize() {
  const char* text = getenv("FAKE_MTD_ERASESIZE");
  return text != nullptr ? static_cast<uint32_t>(strtoul(text, nullptr, 0)) : 16384u;
}

bool IsListedBad(uint64_t offset) {
  const char* list = getenv("FAKE_MTD_BAD");
  if (list == nullptr) return false;
  char* next = nullptr;
  for (const char* p = list; *p != '\0'; p = next) {
    uint64_t bad = strtoull(p, &next, 0);
    if (next == p) break;
    if (bad == offset) return true;
  }
  return false;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int FakeRequest(int fd, const struct stat& st, unsigned long request, void* argument) {
  const uint32_t block = EraseSize();
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (request == MEMGETINFO) {
    auto* info = static_cast<mtd_info_user*>(argument);
    memset(info, 0, sizeof *info);
    info->type = IsNand() ? MTD_NANDFLASH : MTD_NORFLASH;
    info->flags = IsNand() ? MTD_CAP_NANDFLASH : MTD_CAP_NORFLASH;
    info->size = static_cast<uint32_t>(size);
    info->erasesize = block;
    info->writesize = IsNand() ? 2048 : 1;
    info->oobsize = IsNand() ? 64 : 0;
    return 0;
  }
  if (request == MEMERASE) {
    const auto* erase = static_cast<const erase_info_user*>(argument);
    if (erase->start % block != 0 || erase->length != block || erase->start >= size) return Fail(EINVAL);
    std::string ones(erase->length, '\xff');
    const uint64_t left = size - erase->start;
    const size_t count = left < erase->length ? static_cast<size_t>(left) : erase->length;
    return pwrite(fd, ones.data(), count, static_cast<off_t>(erase->start)) == static_cast<ssize_t>(count)
               ? 0
               : -1;
  }
  if (request == MEMGETBADBLOCK) {
    if (!IsNand()) return Fail(EOPNOTSUPP);
    const auto offset = static_cast<uint64_t>(*static_cast<const int64_t*>(argument));
    if (offset >= size) return Fail(EINVAL);
    return IsListedBad(offset) ? 1 : 0;
  }
  return Fail(ENOTTY);
}

}  // namespace

// Replaces the C library's ioctl and fstat for the code linked into this program.
extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  struct stat st;
  if (IsFake(fd, &st)) return FakeRequest(fd, st, request, argument);
  return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

extern "C" int fstat(int fd, struct stat* st) noexcept {
  if (IsFake(fd, st)) {
    st->st_mode = (st->st_mode & ~static_cast<mode_t>(S_IFMT)) | S_IFCHR;
    return 0;
  }
  return RealStatus(fd, st);
}

int main(int argc, char** argv) {
  if (FUNC_KeepStandardDescriptors() != 0) return -1;
  FUNC_IgnoreConsoleSignals();
  FUNC_RouteStdoutToConsole();
  return UPDATE_Main(argc, argv);
}
