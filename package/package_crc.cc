#include "package/package_crc.h"

#include <array>
#include <cstring>

#include "package/package_reader.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define UPDATE_CRC_X86 1
#endif

namespace {

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

// Table k holds the checksum contribution of byte value b followed by k zero bytes.
constexpr SliceTables MakeTables() {
  SliceTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b << 24;
    for (int i = 0; i < 8; ++i) c = (c & 0x80000000u) ? (c << 1) ^ PACKAGE_CRC_POLY : c << 1;
    t[0][b] = c;
  }
  for (int k = 1; k < 16; ++k)
    for (int b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}

constexpr SliceTables kTables = MakeTables();
static_assert(kTables[0][1] == PACKAGE_CRC_POLY);

inline uint32_t LoadBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

#ifdef UPDATE_CRC_X86
// x^n mod P, as the 32 low coefficients.
constexpr uint64_t XPowModP(int n) {
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ PACKAGE_CRC_POLY : r << 1;
  return r;
}

// A 128-bit accumulator A (bit i = coefficient of x^i) moved 128 or 512 bits further
// and reduced: A_hi * (x^(d+64) mod P) + A_lo * (x^d mod P), congruent to A * x^d.
__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// 16 bytes with the first one as the most significant.
__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i LoadBig128(const uint8_t* q) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), swap);
}
#endif

}  // namespace

uint32_t UPDATE_PackageCrcStepBytewise(const uint8_t* bytes, uint64_t count, uint32_t crc) {
  for (uint64_t i = 0; i < count; ++i) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ bytes[i]];
  return crc;
}

uint32_t UPDATE_PackageCrcStepSliced(const uint8_t* p, uint64_t count, uint32_t crc) {
  while (count >= 16) {
    uint32_t w = LoadBig32(p) ^ crc;
    crc = kTables[15][w >> 24] ^ kTables[14][(w >> 16) & 0xff] ^ kTables[13][(w >> 8) & 0xff] ^
          kTables[12][w & 0xff] ^ kTables[11][p[4]] ^ kTables[10][p[5]] ^ kTables[9][p[6]] ^
          kTables[8][p[7]] ^ kTables[7][p[8]] ^ kTables[6][p[9]] ^ kTables[5][p[10]] ^
          kTables[4][p[11]] ^ kTables[3][p[12]] ^ kTables[2][p[13]] ^ kTables[1][p[14]] ^
          kTables[0][p[15]];
    p += 16;
    count -= 16;
  }
  return UPDATE_PackageCrcStepBytewise(p, count, crc);
}

#ifdef UPDATE_CRC_X86

int UPDATE_PackageCrcHasClmul() {
  static const int has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
                         __builtin_cpu_supports("sse4.1");
  return has;
}

// The data is a polynomial whose first byte's top bit is the highest coefficient. Four
// 128-bit lanes are folded 512 bits at a time, then into one lane, whose remainder
// (times x^32) the table step finishes together with the tail. The running crc enters
// by being added to the first four bytes.
__attribute__((target("pclmul,ssse3,sse4.1"))) uint32_t UPDATE_PackageCrcStepClmul(
    const uint8_t* p, uint64_t count, uint32_t crc) {
  if (count < 64) return UPDATE_PackageCrcStepSliced(p, count, crc);
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(XPowModP(512 + 64)),
                                      static_cast<int64_t>(XPowModP(512)));
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(XPowModP(128 + 64)),
                                      static_cast<int64_t>(XPowModP(128)));
  __m128i a0 = _mm_xor_si128(LoadBig128(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m128i a1 = LoadBig128(p + 16);
  __m128i a2 = LoadBig128(p + 32);
  __m128i a3 = LoadBig128(p + 48);
  p += 64;
  count -= 64;
  while (count >= 64) {
    a0 = _mm_xor_si128(Fold(a0, k512), LoadBig128(p));
    a1 = _mm_xor_si128(Fold(a1, k512), LoadBig128(p + 16));
    a2 = _mm_xor_si128(Fold(a2, k512), LoadBig128(p + 32));
    a3 = _mm_xor_si128(Fold(a3, k512), LoadBig128(p + 48));
    p += 64;
    count -= 64;
  }
  __m128i a = _mm_xor_si128(Fold(a0, k128), a1);
  a = _mm_xor_si128(Fold(a, k128), a2);
  a = _mm_xor_si128(Fold(a, k128), a3);
  while (count >= 16) {
    a = _mm_xor_si128(Fold(a, k128), LoadBig128(p));
    p += 16;
    count -= 16;
  }
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, swap));
  return UPDATE_PackageCrcStepSliced(p, count, UPDATE_PackageCrcStepSliced(rest, 16, 0));
}

#else

int UPDATE_PackageCrcHasClmul() { return 0; }
uint32_t UPDATE_PackageCrcStepClmul(const uint8_t* p, uint64_t count, uint32_t crc) {
  return UPDATE_PackageCrcStepSliced(p, count, crc);
}

#endif

namespace {

// a * b modulo the polynomial; bit i of a value is the coefficient of x^i.
uint32_t MulMod(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 31; i >= 0; --i) {
    r = (r & 0x80000000u) ? (r << 1) ^ PACKAGE_CRC_POLY : r << 1;
    if ((b >> i) & 1u) r ^= a;
  }
  return r;
}

}  // namespace

uint32_t UPDATE_PackageCrcShift(uint32_t crc, uint64_t count) {
  // x^(8 count) by squaring, starting from x^8 (one zero byte).
  uint32_t power = 1;
  uint32_t square = 0x100;
  for (; count != 0; count >>= 1) {
    if (count & 1u) power = MulMod(power, square);
    square = MulMod(square, square);
  }
  return MulMod(crc, power);
}

// With S the stretch and c the running value before it: after = c x^8n + S x^32, and the
// stretch's own checksum is INIT x^8n + S x^32 (all modulo the polynomial).
uint32_t UPDATE_PackageCrcOfStretch(uint32_t before, uint32_t after, uint64_t count) {
  return after ^ UPDATE_PackageCrcShift(before ^ PACKAGE_CRC_INIT, count);
}

const char* UPDATE_PackageCrcPathName() { return UPDATE_PackageCrcHasClmul() ? "clmul" : "sliced"; }

uint32_t UPDATE_PackageCrcStep(const uint8_t* bytes, uint64_t count, uint32_t crc) {
  if (UPDATE_PackageCrcHasClmul()) return UPDATE_PackageCrcStepClmul(bytes, count, crc);
  return UPDATE_PackageCrcStepSliced(bytes, count, crc);
}
