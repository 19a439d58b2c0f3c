#include "package/package_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"
#include "base/heap_buffer.h"
#include "base/little_endian.h"
#include "base/log.h"
#include "base/tmp_file.h"
#include "base/unique_fd.h"
#include "package/package_crc.h"
#include "base/text.h"

static_assert(sizeof(off_t) == 8, "packages near 2 GiB need 64-bit file offsets: build with _FILE_OFFSET_BITS=64");

namespace {

constexpr size_t kChunkSize = 256 * 1024;

using Fd = UniqueFd;
using Buffer = HeapBuffer;

bool IsPlainFile(const struct stat& st) { return S_ISREG(st.st_mode); }

int RefuseKind(const char* path) {
  UPDATE_LOG("package %s is not a regular file.\n", path);
  errno = EINVAL;
  return -1;
}

}  // namespace

int UPDATE_OpenPackage(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (!IsPlainFile(st)) return RefuseKind(path);
  // Something else may take the name between the two steps: the open never blocks, and
  // what it opened is checked again.
  Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return -1;
  if (fstat(fd.get(), &st) != 0) return -1;
  if (!IsPlainFile(st)) return RefuseKind(path);
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags == -1 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

int UPDATE_ReadPackageHead(const char* path, HeadBuffer& head, char* compat) {
  head[HEAD_TEXT_SIZE] = '\0';
  Fd fd(UPDATE_OpenPackage(path));
  if (!fd.ok()) {
    UPDATE_LOG("Get version failed (error %s)\n", strerror(errno));
    return -1;
  }
  if (FUNC_ReadFull(fd.get(), head, HEAD_TEXT_SIZE) < 0 ||
      FUNC_ReadFull(fd.get(), compat, COMPAT_LIST_SIZE) < 0) {
    UPDATE_LOG("Read version file failed!\n");
    return -1;
  }
  // Either region may fill its buffer without a NUL; print each within its bounds.
  UPDATE_LOG_ONLY("read head:%s, compatlist: %s\n",
                  FUNC_PrintableBytes(head, strnlen(head, HEAD_TEXT_SIZE)).Text,
                  FUNC_PrintableBytes(compat, strnlen(compat, COMPAT_LIST_SIZE)).Text);
  return 0;
}

SubImageTable* UPDATE_ReadSubImages(const char* path) {
  Fd fd(UPDATE_OpenPackage(path));
  if (!fd.ok()) {
    UPDATE_LOG("Get patifition failed. BinFile:%s\n", path);
    return nullptr;
  }
  return UPDATE_ReadSubImagesFrom(fd.get(), path);
}

SubImageTable* UPDATE_ReadSubImagesFrom(int package_fd, const char* path) {
  if (lseek(package_fd, SUB_IMAGE_COUNT_OFFSET, SEEK_SET) < 0) {
    UPDATE_LOG("lseek image file failed. BinFile:%s\n", path);
    return nullptr;
  }
  uint8_t raw_count[4];
  ssize_t got = FUNC_ReadFull(package_fd, raw_count, sizeof raw_count);
  uint32_t count = got == 4 ? LoadLe32(raw_count) : 0;
  // The header area holds at most 14 entries (2052 + 14 * 144 = 4068); a larger count
  // would make the table run into the payload, so it is refused like a count of 0.
  if (count == 0 || count > MAX_SUB_IMAGES) {
    UPDATE_LOG("Read image file failed. BinFile:%s\n", path);
    return nullptr;
  }
  UPDATE_LOG("sub image count %lu\n", static_cast<unsigned long>(count));

  const size_t table_bytes = size_t{count} * SUB_IMAGE_ENTRY_SIZE;
  Buffer raw(table_bytes);
  auto* table = static_cast<SubImageTable*>(calloc(1, sizeof(SubImageTable)));
  auto* entries = static_cast<SubImageEntry*>(calloc(count, sizeof(SubImageEntry)));
  if (raw.get() == nullptr || table == nullptr || entries == nullptr) {
    UPDATE_LOG("malloc pstFileStruct failed.\n");
    free(entries);
    free(table);
    return nullptr;
  }
  memset(raw.get(), 0, table_bytes);
  // A short read is accepted: entries past the end of the file stay zero.
  if (FUNC_ReadFull(package_fd, raw.get(), table_bytes) < 0) {
    UPDATE_LOG("Read image file failed.\n");
    free(entries);
    free(table);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = raw.get() + size_t{i} * SUB_IMAGE_ENTRY_SIZE;
    // A name that fills its 128 bytes is cut to 127 characters so it always ends.
    memcpy(entries[i].FileName, e, sizeof entries[i].FileName - 1);
    entries[i].FileName[sizeof entries[i].FileName - 1] = '\0';
    entries[i].FileLength = LoadLe32(e + 128);
    entries[i].FileOffset = LoadLe32(e + 132);
    entries[i].FlashOffset = LoadLe32(e + 136);
  }
  table->Count = count;
  table->Entries = entries;
  return table;
}

void UPDATE_FreeSubImages(SubImageTable* table) {
  if (table != nullptr) free(table->Entries);
  free(table);
}

const SubImageEntry* UPDATE_SubImageAt(const SubImageTable* table, int index) {
  if (table == nullptr || index < 0 || static_cast<uint32_t>(index) >= table->Count) return nullptr;
  return &table->Entries[index];
}

int UPDATE_EntryPresent(const SubImageTable* table, int32_t index) {
  const SubImageEntry* entry = UPDATE_SubImageAt(table, index);
  return entry != nullptr && entry->FileLength != 0;
}

int UPDATE_CountPackageCrc(int fd, uint32_t* crc) {
  Buffer buf(kChunkSize);
  if (buf.get() == nullptr) {
    printf("malloc head memery failed!\n");
    fflush(stdout);
    return -1;
  }
  if (lseek(fd, PACKAGE_HEADER_SIZE, SEEK_SET) < 0) {
    printf("lseek packet file failed!\n");
    fflush(stdout);
    return -1;
  }
  uint32_t value = 0xFFFFFFFF;
  for (;;) {
    ssize_t n = read(fd, buf.get(), kChunkSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      printf("read head file failed!\n");
      fflush(stdout);
      return -1;
    }
    if (n == 0) break;
    value = UPDATE_PackageCrcStep(buf.get(), static_cast<uint64_t>(n), value);
  }
  *crc = value;
  return 0;
}

int UPDATE_CheckPackageCrc(uint32_t expected, const char* path) {
  uint32_t computed = 0;
  {
    Fd fd(UPDATE_OpenPackage(path));
    if (!fd.ok()) {
      UPDATE_LOG_ONLY("open file %s failed!\n", path);
      return -1;
    }
    if (UPDATE_CountPackageCrc(fd.get(), &computed) != 0) {
      UPDATE_LOG_ONLY("Count crc failed!\n");
      return -1;
    }
  }
  UPDATE_LOG_ONLY("Read head crc: %u, count file crc: %u.\n", expected, computed);
  return computed == expected ? 0 : -1;
}

int UPDATE_UnpackSubImage(const char* path, int64_t offset, int64_t length, const char* target, uint32_t* crc) {
  Buffer buf(kChunkSize);
  if (buf.get() == nullptr) {
    printf("malloc head memery failed!\n");
    fflush(stdout);
    return -1;
  }
  Fd in(UPDATE_OpenPackage(path));
  if (!in.ok()) {
    UPDATE_LOG("Get Binfile: %s failed\n", path);
    return -1;
  }
  if (lseek(in.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    UPDATE_LOG("lseek image file failed. BinFile:%s\n", path);
    return -1;
  }
  // A fresh file: a link or a second name at the target is replaced, never written through.
  Fd out(FUNC_CreateTmpFile(target, O_RDWR, 0755));
  if (!out.ok()) {
    UPDATE_LOG("open pszUnpackFileName file:%s. fail\n", target);
    return -1;
  }
  // Whatever fails after the target was made leaves no part of a sub-image behind.
  auto fail = [&] {
    close(out.release());
    unlink(target);
    return -1;
  };
  uint32_t running = PACKAGE_CRC_INIT;
  int64_t remaining = length;
  while (remaining > 0) {
    size_t want = remaining < static_cast<int64_t>(kChunkSize) ? static_cast<size_t>(remaining)
                                                               : kChunkSize;
    ssize_t n = read(in.get(), buf.get(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      UPDATE_LOG("read bin file fail\n");
      return fail();
    }
    if (n == 0) {
      // The package ends before the sub-image does: a part of it is no sub-image.
      UPDATE_LOG("BinFile:%s ends after %lld of %lld bytes of the sub image at %lld\n", path,
                 static_cast<long long>(length - remaining), static_cast<long long>(length),
                 static_cast<long long>(offset));
      return fail();
    }
    // A short write (full disk) is completed or reported, never silently dropped.
    if (FUNC_WriteAll(out.get(), buf.get(), static_cast<size_t>(n)) != 0) {
      UPDATE_LOG("write new file fail\n");
      return fail();
    }
    if (crc != nullptr) running = UPDATE_PackageCrcStep(buf.get(), static_cast<uint64_t>(n), running);
    remaining -= n;
  }
  if (crc != nullptr) *crc = running;
  return 0;
}
