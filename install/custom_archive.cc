#include "install/custom_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/little_endian.h"

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
// The customization archive holds a handful of small files.
constexpr size_t kMaxCentral = 1u << 20;
constexpr size_t kMaxMembers = 1024;
// Unpacked files take whole pages of a RAM file system.
constexpr uint64_t kPage = 4096;

// The archive: an open file, or bytes in memory. Only the parts the check needs are
// read, so a large archive is never loaded whole.
struct Source {
  int fd;
  const uint8_t* data;
  uint64_t size;
};

bool ReadAt(const Source& src, uint64_t offset, uint8_t* buf, size_t len) {
  if (offset > src.size || len > src.size - offset) return false;
  if (src.data != nullptr) {
    if (len > 0) memcpy(buf, src.data + offset, len);
    return true;
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = pread(src.fd, buf + done, len - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A member name that unzip turns into a path strictly inside the folder it unpacks to:
// printable ASCII, no empty, "." or ".." part (a folder keeps its one trailing "/").
bool SafeName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c > 0x7e || c == '\\') return false;
  }
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Unix type bits of the external attributes: only regular files and folders pass.
bool SafeType(uint32_t external) {
  uint32_t mode = external >> 16;
  uint32_t type = mode & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

// Info-ZIP takes a member's path from a Unicode path field (0x7075) when present; such
// a second name is not allowed, so the checked name is the one unzip uses.
bool PlainExtra(const uint8_t* extra, size_t len) {
  size_t at = 0;
  while (at + 4 <= len) {
    uint16_t id = LoadLe16(extra + at);
    uint16_t size = LoadLe16(extra + at + 2);
    if (id == 0x7075) return false;
    at += 4 + static_cast<size_t>(size);
  }
  return true;
}

bool UnderOem(const std::string& name) { return name.compare(0, 4, "oem/") == 0; }

int CheckArchive(const Source& src, const char** reason, CustomArchiveMembers* members) {
  const uint64_t size = src.size;
  if (size < kEndSize) {
    *reason = "not a zip archive";
    return -1;
  }

  // The end record is the last one whose comment reaches exactly to the end of the file.
  size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + 0xffff));
  std::vector<uint8_t> tail(tail_len);
  if (!ReadAt(src, size - tail_len, tail.data(), tail_len)) {
    *reason = "cannot read the archive";
    return -1;
  }
  long end_at = -1;
  for (size_t i = tail_len - kEndSize + 1; i-- > 0;) {
    if (LoadLe32(&tail[i]) == kEndSig && i + kEndSize + LoadLe16(&tail[i + 20]) == tail_len) {
      end_at = static_cast<long>(i);
      break;
    }
  }
  if (end_at < 0) {
    *reason = "no end of central directory";
    return -1;
  }
  const uint8_t* end = &tail[static_cast<size_t>(end_at)];
  uint16_t disk = LoadLe16(end + 4), cd_disk = LoadLe16(end + 6);
  uint16_t here = LoadLe16(end + 8), count = LoadLe16(end + 10);
  uint32_t cd_size = LoadLe32(end + 12), cd_offset = LoadLe32(end + 16);
  uint64_t end_offset = size - tail_len + static_cast<uint64_t>(end_at);
  if (disk != 0 || cd_disk != 0 || here != count || count == 0xffff || cd_offset == 0xffffffffu ||
      cd_size == 0xffffffffu) {
    *reason = "split or zip64 archives are not accepted";
    return -1;
  }
  if (count > kMaxMembers || cd_size > kMaxCentral ||
      static_cast<uint64_t>(cd_offset) + cd_size != end_offset) {
    *reason = "central directory out of place";
    return -1;
  }
  std::vector<uint8_t> cd(cd_size);
  if (!ReadAt(src, cd_offset, cd.data(), cd_size)) {
    *reason = "cannot read the central directory";
    return -1;
  }

  std::vector<std::string> names;
  CustomArchiveMembers counted = {0, 0, 0};
  size_t at = 0;
  uint64_t expected_local = 0;  // members follow one another from the start of the file
  for (unsigned i = 0; i < count; ++i) {
    if (at + kCentralSize > cd.size() || LoadLe32(&cd[at]) != kCentralSig) {
      *reason = "bad central directory record";
      return -1;
    }
    const uint8_t* rec = &cd[at];
    uint16_t flags = LoadLe16(rec + 8);
    uint32_t packed = LoadLe32(rec + 20);
    uint32_t unpacked = LoadLe32(rec + 24);
    uint16_t name_len = LoadLe16(rec + 28), extra_len = LoadLe16(rec + 30), comment_len = LoadLe16(rec + 32);
    uint32_t external = LoadLe32(rec + 38);
    uint32_t local_offset = LoadLe32(rec + 42);
    size_t rec_len = kCentralSize + name_len + extra_len + comment_len;
    if (at + rec_len > cd.size()) {
      *reason = "bad central directory record";
      return -1;
    }
    std::string name(reinterpret_cast<const char*>(rec + kCentralSize), name_len);
    if (!SafeName(name)) {
      *reason = "unsafe member name";
      return -1;
    }
    if (!SafeType(external)) {
      *reason = "member is a link or a special file";
      return -1;
    }
    if (!PlainExtra(rec + kCentralSize + name_len, extra_len)) {
      *reason = "member carries a second path";
      return -1;
    }
    if (flags & 0x41) {
      // Info-ZIP would stop and ask for a password on the terminal.
      *reason = "member is encrypted";
      return -1;
    }
    if (packed == 0xffffffffu || unpacked == 0xffffffffu || local_offset == 0xffffffffu) {
      *reason = "split or zip64 archives are not accepted";
      return -1;
    }
    if (local_offset != expected_local) {
      *reason = "members do not follow one another";
      return -1;
    }

    uint8_t local[kLocalSize];
    if (!ReadAt(src, local_offset, local, kLocalSize) || LoadLe32(local) != kLocalSig) {
      *reason = "bad local header";
      return -1;
    }
    uint16_t local_name_len = LoadLe16(local + 26), local_extra_len = LoadLe16(local + 28);
    // The sizes that bound the unpacked data must be the ones an unzip that reads the
    // local headers sees too (a member streamed with a data descriptor has none there).
    if ((flags & 0x8) == 0 && (LoadLe32(local + 18) != packed || LoadLe32(local + 22) != unpacked)) {
      *reason = "local and central sizes differ";
      return -1;
    }
    std::string local_name(local_name_len, '\0');
    if (local_name_len != name_len ||
        !ReadAt(src, local_offset + kLocalSize, reinterpret_cast<uint8_t*>(local_name.data()),
                local_name_len) ||
        local_name != name) {
      *reason = "local and central names differ";
      return -1;
    }
    std::vector<uint8_t> local_extra(local_extra_len);
    if (!ReadAt(src, local_offset + kLocalSize + local_name_len, local_extra.data(),
                local_extra_len) ||
        !PlainExtra(local_extra.data(), local_extra_len)) {
      *reason = "member carries a second path";
      return -1;
    }
    uint64_t next = static_cast<uint64_t>(local_offset) + kLocalSize + local_name_len +
                    local_extra_len + packed;
    if (flags & 0x8) {
      // Data descriptor after the data, with or without its signature.
      uint8_t sig[4];
      if (!ReadAt(src, next, sig, 4)) {
        *reason = "bad data descriptor";
        return -1;
      }
      next += LoadLe32(sig) == kDescriptorSig ? 16 : 12;
    }
    if (next > cd_offset) {
      *reason = "members do not follow one another";
      return -1;
    }
    expected_local = next;
    if (UnderOem(name)) {
      ++counted.Oem;
      const uint64_t pages = (static_cast<uint64_t>(unpacked) + kPage - 1) / kPage;
      counted.OemBytes += (pages == 0 ? 1 : pages) * kPage;
    } else {
      ++counted.Other;
    }
    if (name.back() == '/') name.pop_back();
    names.push_back(std::move(name));
    at += rec_len;
  }
  if (expected_local != cd_offset || at != cd.size()) {
    *reason = "members do not follow one another";
    return -1;
  }
  // A repeated name would make unzip stop and ask whether to replace the file.
  std::sort(names.begin(), names.end());
  for (size_t i = 1; i < names.size(); ++i) {
    if (names[i - 1] == names[i]) {
      *reason = "repeated member name";
      return -1;
    }
  }
  if (members != nullptr) *members = counted;
  return 0;
}

}  // namespace

int UPDATE_CheckCustomArchive(const char* path, const char** reason, CustomArchiveMembers* members) {
  const char* unused;
  if (reason == nullptr) reason = &unused;
  *reason = "";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    *reason = "cannot read the archive";
    return -1;
  }
  int r = CheckArchive(Source{fd, nullptr, static_cast<uint64_t>(st.st_size)}, reason, members);
  close(fd);
  return r;
}

int UPDATE_CheckCustomArchiveData(const uint8_t* data, size_t size, const char** reason,
                                  CustomArchiveMembers* members) {
  const char* unused;
  if (reason == nullptr) reason = &unused;
  *reason = "";
  return CheckArchive(Source{-1, data, size}, reason, members);
}
