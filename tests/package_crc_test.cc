#include "package/package_crc.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "package/package_reader.h"

namespace {

uint32_t Crc(const std::string& s, uint32_t crc = PACKAGE_CRC_INIT) {
  return UPDATE_PackageCrcStep(reinterpret_cast<const uint8_t*>(s.data()), s.size(), crc);
}

TEST(PackageCrc, CheckValues) {
  EXPECT_EQ(Crc("123456789"), 0x0376E6E7u);
  EXPECT_EQ(Crc("abc"), 0x9B73448Cu);
  EXPECT_EQ(Crc(""), 0xFFFFFFFFu);
  const uint8_t one = 1;
  // T[1] is the polynomial: one byte of value 1 from a zero register.
  EXPECT_EQ(UPDATE_PackageCrcStepBytewise(&one, 1, 0), PACKAGE_CRC_POLY);
}

// Every fast path equals the one-byte step for all lengths around the block sizes, all
// alignments, and any running value, also when the data is fed in pieces.
TEST(PackageCrc, FastPathsMatchByteStep) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(4096 + 64);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const bool clmul = UPDATE_PackageCrcHasClmul() != 0;
  if (!clmul) std::cout << "no carry-less multiplication here: only the sliced path is checked\n";
  for (size_t align = 0; align < 16; ++align) {
    for (size_t len : {0, 1, 3, 15, 16, 17, 31, 63, 64, 65, 127, 128, 129, 200, 1000, 4096}) {
      const uint8_t* p = data.data() + align;
      uint32_t seed = static_cast<uint32_t>(rng());
      uint32_t ref = UPDATE_PackageCrcStepBytewise(p, len, seed);
      EXPECT_EQ(UPDATE_PackageCrcStepSliced(p, len, seed), ref) << len << "@" << align;
      EXPECT_EQ(UPDATE_PackageCrcStep(p, len, seed), ref) << len << "@" << align;
      if (clmul) {
        EXPECT_EQ(UPDATE_PackageCrcStepClmul(p, len, seed), ref) << len << "@" << align;
      }
    }
  }
  // Pieces: the running value carries across calls.
  uint32_t whole = UPDATE_PackageCrcStepBytewise(data.data(), data.size(), PACKAGE_CRC_INIT);
  uint32_t pieces = PACKAGE_CRC_INIT;
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
    size_t n = std::min(step, data.size() - at);
    pieces = UPDATE_PackageCrcStep(data.data() + at, n, pieces);
  }
  EXPECT_EQ(pieces, whole);
}

// Carrying a running value over zero bytes, and the checksum of a stretch taken from the
// running values at its ends, equal the byte step over the same bytes.
TEST(PackageCrc, ShiftAndStretchMatchTheByteStep) {
  std::mt19937 rng(11);
  std::vector<uint8_t> zeros(70000, 0);
  for (uint64_t count : {0, 1, 2, 7, 64, 255, 4096, 65537, 70000}) {
    const uint32_t seed = static_cast<uint32_t>(rng());
    EXPECT_EQ(UPDATE_PackageCrcShift(seed, count), UPDATE_PackageCrcStepBytewise(zeros.data(), count, seed)) << count;
  }
  std::vector<uint8_t> data(9000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t from : {0, 1, 100, 4096}) {
    for (size_t to : {from, from + 1, from + 17, size_t{9000}}) {
      const uint32_t before = UPDATE_PackageCrcStepBytewise(data.data(), from, PACKAGE_CRC_INIT);
      const uint32_t after = UPDATE_PackageCrcStepBytewise(data.data() + from, to - from, before);
      EXPECT_EQ(UPDATE_PackageCrcOfStretch(before, after, to - from),
                UPDATE_PackageCrcStepBytewise(data.data() + from, to - from, PACKAGE_CRC_INIT))
          << from << ".." << to;
    }
  }
}

}  // namespace
