// Reading an update package: head text, compatibility list, sub-image table, checksum,
// and copying a sub-image out.
#pragma once

#include <cstdint>
#include <memory>

constexpr int PACKAGE_HEADER_SIZE = 4096;
constexpr int HEAD_TEXT_SIZE = 256;
// A head buffer: the 256-byte region and room for the NUL that ends a region without one.
constexpr int HEAD_BUFFER_SIZE = HEAD_TEXT_SIZE + 1;
using HeadBuffer = char[HEAD_BUFFER_SIZE];
constexpr int COMPAT_LIST_SIZE = 1792;
constexpr int SUB_IMAGE_COUNT_OFFSET = 2048;
constexpr int SUB_IMAGE_TABLE_OFFSET = 2052;
constexpr int SUB_IMAGE_ENTRY_SIZE = 144;
// Entries that fit in the header area: 2052 + 14 * 144 = 4068 <= 4096.
constexpr uint32_t MAX_SUB_IMAGES = 14;

// One sub-image descriptor, decoded from its 144 little-endian bytes.
struct SubImageEntry {
  char FileName[128];
  int32_t FileLength;
  int32_t FileOffset;
  int32_t FlashOffset;
};

// The table with its count, so that no stage reads past it.
struct SubImageTable {
  uint32_t Count;
  SubImageEntry* Entries;
};

// Opens the package at path for reading (close-on-exec). Anything but a plain file (a
// FIFO, a device, a directory) is refused before it is opened for reading, with the
// message "package %s is not a regular file.\n": a FIFO without a writer would block the
// open for ever. Every reader of the package opens it here. Returns the descriptor, or
// -1 with errno set (EINVAL for a refused kind).
int UPDATE_OpenPackage(const char* path);

// Fills head (the 256-byte region, always followed by a NUL) and compat (1792 bytes),
// both zero-filled by the caller, from the first 2048 bytes of the package. Returns 0 or
// -1.
int UPDATE_ReadPackageHead(const char* path, HeadBuffer& head, char* compat);

// Reads the sub-image table. Returns a heap table (release with UPDATE_FreeSubImages) or
// nullptr. A count of 0 or above MAX_SUB_IMAGES is refused; entries past the end of the
// file are zero; names are always NUL-terminated.
SubImageTable* UPDATE_ReadSubImages(const char* path);
// The same from the open package package_fd (its offset moves); path only names it in
// the log.
SubImageTable* UPDATE_ReadSubImagesFrom(int package_fd, const char* path);
// Releases a table from UPDATE_ReadSubImages; nullptr is allowed.
void UPDATE_FreeSubImages(SubImageTable* table);
// Owner of a table from UPDATE_ReadSubImages.
struct SubImageTableFree {
  void operator()(SubImageTable* table) const { UPDATE_FreeSubImages(table); }
};
using SubImageTablePtr = std::unique_ptr<SubImageTable, SubImageTableFree>;
// The entry at index, or nullptr when the table is missing or index is not below Count.
const SubImageEntry* UPDATE_SubImageAt(const SubImageTable* table, int index);
// 1 when the entry at index exists and has a non-zero length, else 0.
int UPDATE_EntryPresent(const SubImageTable* table, int32_t index);

// 0 when the checksum of bytes 4096..end equals expected, -1 otherwise.
int UPDATE_CheckPackageCrc(uint32_t expected, const char* path);
// Checksum of bytes 4096..end of the open file fd into *crc. Returns 0 or -1.
int UPDATE_CountPackageCrc(int fd, uint32_t* crc);
// The package checksum step applied to count bytes (fastest path of package_crc.h; the
// result is always that of the one-byte table step).
uint32_t UPDATE_PackageCrcStep(const uint8_t* bytes, uint64_t count, uint32_t crc);

// Copies length bytes from offset of the package into target (created anew).
// Returns 0, or -1 when the package cannot be read, ends before the last of those bytes,
// or the target cannot be made or written (a target made is then removed).
// crc (may be nullptr) receives the package checksum of the bytes copied, from
// PACKAGE_CRC_INIT. The target is made mode 0755 (it may be a program): never writable
// by anyone but its owner.
int UPDATE_UnpackSubImage(const char* path, int64_t offset, int64_t length, const char* target,
                          uint32_t* crc = nullptr);
