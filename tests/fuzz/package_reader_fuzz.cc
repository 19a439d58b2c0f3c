// Feeds the package reader whole header areas: the input becomes the content of an
// in-memory file (memfd, opened by path through /proc/self/fd) and is read back through
// the head, table, checksum and copy-out operations; the head text then goes through the
// field split. Only a copied-out sub-image (at most the input's size) is written, to a
// file in the working directory: the copy makes its target anew, which a memfd is not.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/head_text.h"
#include "package/package_reader.h"

namespace {

int g_package_fd = -1;
std::string g_package;
std::string g_target;

bool WriteInput(const uint8_t* data, size_t size) {
  return ftruncate(g_package_fd, 0) == 0 &&
         pwrite(g_package_fd, data, size, 0) == static_cast<ssize_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader echoes its messages on the console; keep the fuzzer's output readable.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  g_package_fd = memfd_create("package", 0);
  if (g_package_fd < 0) abort();
  g_package = "/proc/self/fd/" + std::to_string(g_package_fd);
  g_target = "package_reader_fuzz.subimage";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) abort();
  HeadBuffer head = {};
  char compat[COMPAT_LIST_SIZE] = {};
  if (UPDATE_ReadPackageHead(g_package.c_str(), head, compat) != 0) abort();
  // Either region may be full without a NUL; the split must stay inside the head.
  HeadFields fields;
  UPDATE_SplitHeadText(head, &fields);
  if (strnlen(fields.InnerVersion, sizeof fields.InnerVersion) > HEAD_INNER_CHARS ||
      strnlen(fields.PubVersion, sizeof fields.PubVersion) > HEAD_PUB_CHARS ||
      strnlen(fields.CrcSum, sizeof fields.CrcSum) > HEAD_CRC_CHARS || fields.Count < 1) {
    abort();
  }

  const uint32_t select = size > 2192 ? data[2192] : 0;
  const bool heavy = size > 2193 && data[2193] % 8 == 0;
  SubImageTable* table = UPDATE_ReadSubImages(g_package.c_str());
  if (table != nullptr) {
    if (table->Count == 0 || table->Count > MAX_SUB_IMAGES) abort();
    for (uint32_t i = 0; i < table->Count; ++i) {
      const SubImageEntry* e = UPDATE_SubImageAt(table, static_cast<int>(i));
      if (e == nullptr || strnlen(e->FileName, sizeof e->FileName) == sizeof e->FileName) abort();
      // Entries may point anywhere; the copy succeeds exactly when the file holds the
      // whole entry, and then holds all of it. The copy and the checksum each take a
      // 256 KiB buffer, which is slow under the sanitizers: only one input in eight (by
      // the reserved bytes of entry 0) copies one entry out.
      if (!heavy || i != select % table->Count) continue;
      const int64_t start = e->FileOffset;
      const int64_t expect = e->FileLength > 0 ? e->FileLength : 0;
      const bool inside = start >= 0 && (expect == 0 || start + expect <= static_cast<int64_t>(size));
      const int copied = UPDATE_UnpackSubImage(g_package.c_str(), e->FileOffset, e->FileLength, g_target.c_str());
      if ((copied == 0) != inside) abort();
      if (copied == 0) {
        FILE* f = fopen(g_target.c_str(), "rb");
        if (f == nullptr) abort();
        fseek(f, 0, SEEK_END);
        long got = ftell(f);
        fclose(f);
        if (got != expect) abort();
      }
    }
    if (UPDATE_SubImageAt(table, static_cast<int>(table->Count)) != nullptr) abort();
    UPDATE_FreeSubImages(table);
  }
  if (heavy) UPDATE_CheckPackageCrc(fields.Crc, g_package.c_str());
  return 0;
}
