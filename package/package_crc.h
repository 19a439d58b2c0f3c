// The package checksum (CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first,
// no final inversion) in three interchangeable forms that give identical results.
#pragma once

#include <cstdint>

constexpr uint32_t PACKAGE_CRC_POLY = 0x04C11DB7;
constexpr uint32_t PACKAGE_CRC_INIT = 0xFFFFFFFF;

// The reference one-byte table step: crc = (crc << 8) ^ T[(crc >> 24) ^ byte] per byte.
uint32_t UPDATE_PackageCrcStepBytewise(const uint8_t* bytes, uint64_t count, uint32_t crc);
// Portable table slicing over 16 bytes per step. Always available.
uint32_t UPDATE_PackageCrcStepSliced(const uint8_t* bytes, uint64_t count, uint32_t crc);
// Carry-less multiplication folding. Only call when UPDATE_PackageCrcHasClmul() is 1.
uint32_t UPDATE_PackageCrcStepClmul(const uint8_t* bytes, uint64_t count, uint32_t crc);
// 1 when this processor can run the carry-less path, else 0.
int UPDATE_PackageCrcHasClmul();
// Name of the path UPDATE_PackageCrcStep uses on this processor ("clmul" or "sliced").
const char* UPDATE_PackageCrcPathName();

// The running value crc carried over count zero bytes (crc times x^(8 count), modulo the
// polynomial), in a few dozen steps whatever the count.
uint32_t UPDATE_PackageCrcShift(uint32_t crc, uint64_t count);
// The checksum (from PACKAGE_CRC_INIT) of the bytes between two points of one running
// checksum: before is its value where they start, after where they end, count their
// number. Lets one pass over a file yield the checksum of any stretch of it.
uint32_t UPDATE_PackageCrcOfStretch(uint32_t before, uint32_t after, uint64_t count);
