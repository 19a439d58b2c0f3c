// Feeds the package reader whole header areas: the input is written to a scratch file in
// the working directory (the build tree) and read back through the head, table, checksum
// and copy-out operations; the head text then goes through the field split.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/head_text.h"
#include "package/package_reader.h"

namespace {

std::string g_package;
std::string g_target;

bool WriteInput(const uint8_t* data, size_t size) {
  int fd = open(g_package.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader echoes its messages on the console; keep the fuzzer's output readable.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  g_package = "package_reader_fuzz." + std::to_string(getpid()) + ".bin";
  g_target = "package_reader_fuzz." + std::to_string(getpid()) + ".out";
  atexit([] {
    unlink(g_package.c_str());
    unlink(g_target.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) abort();
  char head[HEAD_TEXT_SIZE] = {};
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

  SubImageTable* table = UPDATE_ReadSubImages(g_package.c_str());
  if (table != nullptr) {
    if (table->Count == 0 || table->Count > MAX_SUB_IMAGES) abort();
    for (uint32_t i = 0; i < table->Count; ++i) {
      const SubImageEntry* e = UPDATE_SubImageAt(table, static_cast<int>(i));
      if (e == nullptr || strnlen(e->FileName, sizeof e->FileName) == sizeof e->FileName) abort();
      // Entries may point anywhere; the copy takes what the file has.
      if (UPDATE_UnpackSubImage(g_package.c_str(), e->FileOffset, e->FileLength, g_target.c_str()) == 0) {
        int64_t start = e->FileOffset;
        int64_t expect = 0;
        if (e->FileLength > 0 && start < static_cast<int64_t>(size)) {
          expect = std::min<int64_t>(e->FileLength, static_cast<int64_t>(size) - start);
        }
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
  UPDATE_CheckPackageCrc(fields.Crc, g_package.c_str());
  return 0;
}
