// Runs the package operations inside a sandbox, against the sandbox's own fixed paths
// ("/.version", "/proc/board_type", "/tmp/Program.bin"). One operation per call:
//   package_probe read PATH          what the reader reads, in mkpkg inspect's line format
//   package_probe valid FORCE PATH   UPDATE_CheckValid on the package's head; prints the
//                                    result, the expected checksum and the version texts
//   package_probe ramcopy PATH       UPDATE_NeedRamCopy's result
//   package_probe crc PATH SUM       UPDATE_CheckPackageCrc's result
//   package_probe unpack PATH OFFSET LENGTH TARGET   UPDATE_UnpackSubImage's result
//   package_probe tool PATH OFFSET LENGTH            UPDATE_ExtractTool's result for an
//                                    entry with this offset and length
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "install/tool_extract.h"
#include "package/head_text.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/validity.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* op = argv[1];
  const char* path = argv[2];
  if (strcmp(op, "read") == 0) {
    HeadBuffer head = {};
    char compat[COMPAT_LIST_SIZE + 1] = {};
    if (UPDATE_ReadPackageHead(path, head, compat) != 0) return 1;
    SubImageTable* table = UPDATE_ReadSubImages(path);
    if (table == nullptr) return 1;
    printf("head: %.*s\n", HEAD_TEXT_SIZE, head);
    HeadFields f;
    UPDATE_SplitHeadText(head, &f);
    printf("inner version: %s\nfield 2: %s\n", f.InnerVersion, f.Second);
    printf("compatibility list: %s\n", compat);
    printf("sub-images: %u\n", table->Count);
    for (uint32_t i = 0; i < table->Count; ++i) {
      const SubImageEntry& e = table->Entries[i];
      printf("entry %u: name=\"%s\" length=%d offset=%d flash=0x%08X\n", i, e.FileName, e.FileLength,
             e.FileOffset, static_cast<uint32_t>(e.FlashOffset));
    }
    UPDATE_FreeSubImages(table);
    return 0;
  }
  if (strcmp(op, "valid") == 0 && argc == 4) {
    HeadBuffer head = {};
    char compat[COMPAT_LIST_SIZE] = {};
    UPDATE_OpenLog();
    if (UPDATE_ReadPackageHead(argv[3], head, compat) != 0) return 1;
    uint32_t crc = 0;
    VersionTexts versions = {};
    int r = UPDATE_CheckValid(atoi(argv[2]), head, compat, &crc, &versions);
    printf("result %d crc %u head %.*s package %s installed %s inner %s\n", r, crc, HEAD_TEXT_SIZE, head,
           versions.PackagePub, versions.InstalledPub, versions.InstalledInner);
    UPDATE_CloseLog();
    return 0;
  }
  if (strcmp(op, "ramcopy") == 0) {
    printf("%d\n", UPDATE_NeedRamCopy(path));
    return 0;
  }
  if (strcmp(op, "crc") == 0 && argc == 4) {
    UPDATE_OpenLog();
    printf("%d\n", UPDATE_CheckPackageCrc(static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)), path));
    UPDATE_CloseLog();
    return 0;
  }
  if (strcmp(op, "unpack") == 0 && argc == 6) {
    UPDATE_OpenLog();
    printf("%d\n", UPDATE_UnpackSubImage(path, atoll(argv[3]), atoll(argv[4]), argv[5]));
    UPDATE_CloseLog();
    return 0;
  }
  if (strcmp(op, "tool") == 0 && argc == 6) {
    SubImageEntry entry = {};
    snprintf(entry.FileName, sizeof entry.FileName, "busybox");
    entry.FileOffset = atoi(argv[3]);
    entry.FileLength = atoi(argv[4]);
    // The region as the check saw it: in the package named last.
    PackageDigests digests;
    UPDATE_ClearDigests(&digests);
    UPDATE_AddRegionAt(&digests, 0, entry.FileOffset, entry.FileLength);
    if (UPDATE_DigestPackageFile(argv[5], nullptr, &digests) != 0) return 2;
    UPDATE_OpenLog();
    printf("%d\n", UPDATE_ExtractTool(&entry, path, UPDATE_RegionDigest(&digests, 0)));
    UPDATE_CloseLog();
    return 0;
  }
  return 2;
}
