// Byte-level package building and scratch files for the package tests. Builds the format
// by hand, independent of the package writer, so that each checks the other.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "scratch_dir.h"

// A test whose update log goes to "update.log" in its own scratch directory.
class LoggedScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    log_ = dir_.File("update.log");
    ASSERT_EQ(UPDATE_OpenLogAt(log_.c_str()), 0);
  }
  void TearDown() override { UPDATE_CloseLog(); }

  ScratchDir dir_;
  std::string log_;
};

inline void PutLe32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A 4096-byte header area with head text, compatibility list and count.
inline std::string RawHeader(const std::string& head, const std::string& compat, uint32_t count) {
  std::string h(4096, '\0');
  memcpy(h.data(), head.data(), std::min<size_t>(head.size(), 256));
  memcpy(h.data() + 256, compat.data(), std::min<size_t>(compat.size(), 1792));
  PutLe32(&h, 2048, count);
  return h;
}

inline void PutEntry(std::string* bytes, int index, const std::string& name, uint32_t length,
                     uint32_t offset, uint32_t flash_offset) {
  size_t at = 2052 + static_cast<size_t>(index) * 144;
  if (bytes->size() < at + 144) bytes->resize(at + 144, '\0');
  memcpy(bytes->data() + at, name.data(), std::min<size_t>(name.size(), 128));
  PutLe32(bytes, at + 128, length);
  PutLe32(bytes, at + 132, offset);
  PutLe32(bytes, at + 136, flash_offset);
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}
