/*
 * Turns a plan into an update package file. The plan is checked first, so the later copies into
 * the fixed-size header rely on lengths and positions already being in range. The payload is then
 * streamed behind a gap left for the header, in table order, while one running checksum and one
 * running offset collect what the header needs. The header is built in memory and written last,
 * because its text ends with the finished checksum. The path variant adds creating, closing and,
 * on failure, removing the file around the descriptor variant.
 */
#include "package/package_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/text.h"
#include "base/little_endian.h"
#include "package/board_compat.h"
#include "package/head_text.h"
#include "package/package_crc.h"
#include "package/package_reader.h"

namespace {

// Bytes read per step, so memory use does not grow with the size of a source file.
constexpr size_t kChunk = 256 * 1024;
// Lengths and offsets are logged as signed numbers and handed to the flash commands as
// unsigned ones: keep every one below 2^31 so that the two readings agree.
constexpr uint64_t kMaxOffset = 0x7FFFFFFF;

bool Fits(const std::string& what, const std::string& text, size_t limit, std::string* error) {
  if (text.find('$') != std::string::npos) {
    *error = what + " \"" + text + "\" contains \"$\", the field separator";
    return false;
  }
  // Tested before the control-byte check, which gets a bare C string and could not see past an
  // embedded NUL.
  if (text.find('\0') != std::string::npos) {
    *error = what + " contains a NUL character";
    return false;
  }
  // Devices and mkpkg inspect print it: a control byte would drive their terminals.
  if (FUNC_HasControlBytes(text.c_str()) != 0) {
    *error = what + " \"" + FUNC_Printable(text.c_str()).Text + "\" contains a control character";
    return false;
  }
  // The limit is inclusive, and an empty text passes; callers that need a value test for that
  // themselves.
  if (text.size() > limit) {
    *error = what + " \"" + text + "\" has " + std::to_string(text.size()) +
             " characters; the field holds " + std::to_string(limit);
    return false;
  }
  return true;
}

// Reads errno, so call it before any cleanup such as close, which may overwrite the value.
std::string SysError(const std::string& what) { return what + ": " + strerror(errno); }

// Appends one item's bytes to out, adding them to crc. Returns its length or -1.
int64_t CopyItem(const PackageItem& item, int out, uint64_t room, uint32_t* crc, std::string* error) {
  if (item.SourcePath.empty()) {
    // room is what remains up to kMaxOffset; an item that fills it exactly is accepted.
    if (item.Data.size() > room) {
      *error = "sub-image " + item.Name + " makes the package larger than 2 GiB";
      return -1;
    }
    if (FUNC_WriteAll(out, item.Data.data(), item.Data.size()) != 0) {
      *error = SysError("write");
      return -1;
    }
    *crc = UPDATE_PackageCrcStep(reinterpret_cast<const uint8_t*>(item.Data.data()), item.Data.size(), *crc);
    return static_cast<int64_t>(item.Data.size());
  }
  int in = open(item.SourcePath.c_str(), O_RDONLY);
  if (in < 0) {
    *error = SysError("cannot open " + item.SourcePath);
    return -1;
  }
  std::vector<uint8_t> buf(kChunk);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    // A signal that interrupts the read before any data arrived is no failure; the same read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = SysError("cannot read " + item.SourcePath);
      close(in);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Checked before the chunk is written, so the output never grows past the limit. The length
    // comes from the bytes actually read, not from a size asked for beforehand.
    if (total > room) {
      *error = "sub-image " + item.SourcePath + " makes the package larger than 2 GiB";
      close(in);
      return -1;
    }
    if (FUNC_WriteAll(out, buf.data(), static_cast<size_t>(n)) != 0) {
      *error = SysError("write");
      close(in);
      return -1;
    }
    *crc = UPDATE_PackageCrcStep(buf.data(), static_cast<uint64_t>(n), *crc);
  }
  close(in);
  return static_cast<int64_t>(total);
}

}  // namespace

int PKG_CheckPlan(const PackagePlan& plan, std::string* error) {
  if (!Fits("inner version", plan.InnerVersion, HEAD_INNER_CHARS, error) ||
      !Fits("second head field", plan.Reserved, HEAD_SECOND_CHARS, error) ||
      !Fits("public version", plan.PubVersion, HEAD_PUB_CHARS, error)) {
    return -1;
  }
  // Inner, second, public, crcSum (at most 10 digits) and three separators, plus a NUL.
  size_t head = plan.InnerVersion.size() + plan.Reserved.size() + plan.PubVersion.size() + 10 + 3;
  // The checksum is unknown until the payload is copied, so its widest value, 4294967295, is
  // assumed. Versions and second field totalling 100 characters therefore count as 113.
  if (head > HEAD_TEXT_SIZE - 1) {
    *error = "head text of " + std::to_string(head) + " characters does not fit its " +
             std::to_string(HEAD_TEXT_SIZE - 1) + " characters";
    return -1;
  }
  if (plan.Boards.empty()) {
    *error = "no compatible board type given";
    return -1;
  }
  if (plan.Boards.size() > BOARD_MAX_ENTRIES) {
    *error = std::to_string(plan.Boards.size()) + " board types; the update tool looks at " +
             std::to_string(BOARD_MAX_ENTRIES) + " only";
    return -1;
  }
  for (const std::string& board : plan.Boards) {
    if (!Fits("board type", board, BOARD_ENTRY_CHARS, error)) return -1;
    // Fits lets an empty text through, but an empty entry would blur the "$"-joined list: as the
    // first one it would vanish without a separator.
    if (board.empty()) {
      *error = "empty board type";
      return -1;
    }
  }
  // 64 entries of at most 19 characters and their separators always fit the 1792-byte list.
  static_assert(BOARD_MAX_ENTRIES * (BOARD_ENTRY_CHARS + 1) - 1 < COMPAT_LIST_SIZE);
  if (plan.Items.empty()) {
    *error = "no sub-image given";
    return -1;
  }
  bool used[MAX_SUB_IMAGES] = {};
  for (const PackageItem& item : plan.Items) {
    // Must precede the lookup in used, which the position indexes.
    if (item.Position < 0 || item.Position >= static_cast<int>(MAX_SUB_IMAGES)) {
      *error = "position " + std::to_string(item.Position) + " of " + item.Name +
               " is outside 0.." + std::to_string(MAX_SUB_IMAGES - 1) +
               " (the header area holds 14 entries)";
      return -1;
    }
    if (used[item.Position]) {
      *error = "position " + std::to_string(item.Position) + " is given twice";
      return -1;
    }
    used[item.Position] = true;
    // 127 characters leave at least one zero byte in the 128 bytes before the entry's length
    // field, so the stored name stays terminated.
    if (item.Name.find('\0') != std::string::npos || item.Name.size() > 127) {
      *error = std::string("sub-image name \"") + FUNC_Printable(item.Name.c_str()).Text +
               "\" does not fit its 127 characters";
      return -1;
    }
    if (FUNC_HasControlBytes(item.Name.c_str()) != 0) {
      *error = "sub-image name \"" + std::string(FUNC_Printable(item.Name.c_str()).Text) +
               "\" contains a control character";
      return -1;
    }
    if (item.FlashOffset > kMaxOffset) {
      *error = "flash offset of " + item.Name + " is 2 GiB or more";
      return -1;
    }
  }
  return 0;
}

int PKG_WritePackage(const PackagePlan& plan, const char* path, uint32_t* crc, std::string* error) {
  // Checked before the open, whose O_TRUNC would empty an existing file: a rejected plan leaves
  // that file untouched.
  if (PKG_CheckPlan(plan, error) != 0) return -1;
  int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    *error = SysError(std::string("cannot create ") + path);
    return -1;
  }
  bool ok = PKG_WritePackageTo(plan, out, crc, error) == 0;
  // Runs after a failure too, to release the descriptor, but an earlier error message is kept. A
  // late write error may only show up here.
  if (close(out) != 0 && ok) {
    *error = SysError("close");
    ok = false;
  }
  if (!ok) {
    unlink(path);
    return -1;
  }
  return 0;
}

int PKG_WritePackageTo(const PackagePlan& plan, int out, uint32_t* crc, std::string* error) {
  if (PKG_CheckPlan(plan, error) != 0) return -1;
  std::vector<const PackageItem*> order;
  for (const PackageItem& item : plan.Items) order.push_back(&item);
  // Positions are unique after the check, so the order is fully determined.
  std::sort(order.begin(), order.end(),
            [](const PackageItem* a, const PackageItem* b) { return a->Position < b->Position; });

  std::vector<uint8_t> header(PACKAGE_HEADER_SIZE, 0);
  uint32_t sum = PACKAGE_CRC_INIT;
  uint64_t offset = PACKAGE_HEADER_SIZE;
  bool ok = ftruncate(out, 0) == 0;
  if (!ok) *error = SysError("truncate");
  // ftruncate does not move the file position, so a descriptor used before needs this seek. It
  // also leaves the gap for the header.
  if (ok && lseek(out, PACKAGE_HEADER_SIZE, SEEK_SET) != PACKAGE_HEADER_SIZE) {
    *error = SysError("seek");
    ok = false;
  }
  for (const PackageItem* item : order) {
    if (!ok) break;
    // CopyItem keeps offset at or below kMaxOffset, so this subtraction cannot wrap.
    int64_t length = CopyItem(*item, out, kMaxOffset - offset, &sum, error);
    if (length < 0) {
      ok = false;
      break;
    }
    uint8_t* e = header.data() + SUB_IMAGE_TABLE_OFFSET + size_t(item->Position) * SUB_IMAGE_ENTRY_SIZE;
    memcpy(e, item->Name.data(), item->Name.size());
    StoreLe32(e + 128, static_cast<uint32_t>(length));
    // An empty item records offset 0. With a 4096-byte header, items of 100, 0 and 50 bytes get
    // offsets 4096, 0 and 4196.
    StoreLe32(e + 132, length > 0 ? static_cast<uint32_t>(offset) : 0);
    StoreLe32(e + 136, item->FlashOffset);
    offset += static_cast<uint64_t>(length);
  }
  if (ok) {
    std::string head = plan.InnerVersion + "$" + plan.Reserved + "$" + plan.PubVersion + "$" +
                       std::to_string(sum);
    // No NUL is copied; the zero-filled header supplies it.
    memcpy(header.data(), head.data(), head.size());
    std::string list;
    for (const std::string& board : plan.Boards) list += (list.empty() ? "" : "$") + board;
    memcpy(header.data() + HEAD_TEXT_SIZE, list.data(), list.size());
    // Items are sorted and not empty, so the last has the highest position. Positions 0 and 2 give
    // a count of 3, with entry 1 left all zero.
    StoreLe32(header.data() + SUB_IMAGE_COUNT_OFFSET, static_cast<uint32_t>(order.back()->Position + 1));
    if (lseek(out, 0, SEEK_SET) != 0 || FUNC_WriteAll(out, header.data(), header.size()) != 0) {
      *error = SysError("write");
      ok = false;
    }
  }
  // *crc is left unchanged on failure.
  if (!ok) return -1;
  *crc = sum;
  return 0;
}
