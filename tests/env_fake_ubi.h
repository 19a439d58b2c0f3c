// A fake UBI world for the boot environment tests: a kernel command line, the sysfs
// trees of one UBI device with one volume, and the volume's node as a plain file, all
// in a scratch folder of its own, and an environment context of its own on them.
// Blocks of the volume change without UBI: the block-change seam only counts, or fails
// on request.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flash/env_access.h"
#include "flash/env_context.h"
#include "flash/env_store.h"
#include "flash/storage_discovery.h"
#include "scratch_dir.h"

namespace envtest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An image with the given records, a correct checksum, and zero fill.
inline std::vector<uint8_t> MakeImage(const std::vector<std::string>& records) {
  std::vector<uint8_t> image(ENV_IMAGE_SIZE, 0);
  size_t pos = ENV_DATA_OFFSET;
  for (const std::string& r : records) {
    memcpy(image.data() + pos, r.data(), r.size());
    pos += r.size() + 1;
  }
  uint32_t crc = ENV_Crc32(0, image.data() + ENV_DATA_OFFSET, ENV_DATA_SIZE);
  for (int i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(crc >> (8 * i));
  return image;
}

// The records of an image, up to the empty record.
inline std::vector<std::string> Records(const uint8_t* image) {
  std::vector<std::string> out;
  const char* data = reinterpret_cast<const char*>(image + ENV_DATA_OFFSET);
  size_t pos = 0;
  while (pos < ENV_DATA_SIZE && data[pos] != '\0') {
    size_t len = strnlen(data + pos, ENV_DATA_SIZE - pos);
    out.emplace_back(data + pos, len);
    pos += len + 1;
  }
  return out;
}

// Counts block changes; fails the change numbered fail_at (1-based) when set.
inline int g_changes = 0;
inline int g_fail_at = 0;
inline int CountingLebChange(int, uint32_t, uint32_t) {
  ++g_changes;
  return g_changes == g_fail_at ? -1 : 0;
}

class FakeUbi {
 public:
  static constexpr uint32_t kLeb = 131072;

  // A fresh tree with the environment volume "MPOOL" of 8 blocks as ubi0_0 and the
  // command line "ENV=NAND", and a fresh context on it.
  FakeUbi() {
    EXPECT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    fs::create_directories(root_ / "shm");
    cmdline_ = (root_ / "cmdline").string();
    devices_ = (root_ / "devices").string();
    klass_ = (root_ / "class").string();
    shm_ = (root_ / "shm").string();
    SetCmdLine("console=ttyS0,115200 ENV=NAND quiet");
    AddDevice(0, "1", std::to_string(kLeb), "1024", "2048", "3");
    AddVolume(0, 0, "MPOOL\n", kLeb, 8 * uint64_t{kLeb});
    Restart();
    g_changes = 0;
    g_fail_at = 0;
  }

  EnvPaths Paths() const {
    return {cmdline_.c_str(), devices_.c_str(), klass_.c_str(), shm_.c_str()};
  }
  EnvSystem System() const { return {Paths(), CountingLebChange}; }
  // The context on this tree, as the layer left it.
  EnvContext& env() { return *env_; }
  // A new context, as a new process finds the layer: nothing open, scanned or cached.
  EnvContext& Restart() {
    env_ = std::make_unique<EnvContext>(System());
    return *env_;
  }

  void SetCmdLine(const std::string& text) { WriteFile(cmdline_, text); }

  // Device files; an empty text leaves that file out.
  void AddDevice(int d, const std::string& count, const std::string& eb, const std::string& total,
                 const std::string& minio, const std::string& mtd) {
    fs::path dir = fs::path(devices_) / ("ubi" + std::to_string(d));
    fs::create_directories(dir);
    const std::pair<const char*, std::string> files[] = {{"volumes_count", count},
                                                         {"eraseblock_size", eb},
                                                         {"total_eraseblocks", total},
                                                         {"min_io_size", minio},
                                                         {"mtd_num", mtd}};
    for (const auto& [file, text] : files) {
      if (!text.empty()) WriteFile(dir / file, text + "\n");
    }
  }

  // A volume: its sysfs directory (linked from the class directory, as the kernel
  // does) and its node, a file of data_bytes bytes filled with 0xFF like erased flash.
  void AddVolume(int d, int v, const std::string& name, uint32_t leb, uint64_t data_bytes) {
    std::string entry = "ubi" + std::to_string(d) + "_" + std::to_string(v);
    fs::path dir = fs::path(devices_) / ("ubi" + std::to_string(d)) / entry;
    WriteFile(dir / "usable_eb_size", std::to_string(leb) + "\n");
    WriteFile(dir / "reserved_ebs", std::to_string(leb ? data_bytes / leb : 0) + "\n");
    WriteFile(dir / "data_bytes", std::to_string(data_bytes) + "\n");
    WriteFile(dir / "name", name);
    WriteFile(dir / "dev", "250:" + std::to_string(v + 1) + "\n");
    fs::create_directories(klass_);
    fs::create_directory_symlink(dir, fs::path(klass_) / entry);
    WriteFile(fs::path(shm_) / entry, std::string(data_bytes, '\xff'));
  }

  fs::path VolumeDir(int d, int v) const {
    return fs::path(devices_) / ("ubi" + std::to_string(d)) /
           ("ubi" + std::to_string(d) + "_" + std::to_string(v));
  }
  std::string Node(int d = 0, int v = 0) const {
    return (fs::path(shm_) / ("ubi" + std::to_string(d) + "_" + std::to_string(v))).string();
  }
  std::string Volume() const { return ReadFile(Node()); }

  // Writes an image into the volume at offset.
  void Put(uint64_t offset, const std::vector<uint8_t>& image) {
    std::fstream f(Node(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  std::vector<uint8_t> Get(uint64_t offset) const {
    std::string all = Volume();
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(offset),
                                all.begin() + static_cast<std::ptrdiff_t>(offset + ENV_IMAGE_SIZE));
  }
  uint64_t Primary() const { return 6 * uint64_t{kLeb}; }
  uint64_t Backup() const { return 7 * uint64_t{kLeb}; }

  const fs::path& root() const { return root_; }
  const std::string& devices() const { return devices_; }
  const std::string& klass() const { return klass_; }

 private:
  ScratchDir scratch_;  // declared before the context, so that it goes after it
  fs::path root_;
  std::string cmdline_, devices_, klass_, shm_;
  std::unique_ptr<EnvContext> env_;
};

// Opens the NAND slot of the context as the access layer would. Returns the handle or -1.
inline int OpenNand(EnvContext& env) {
  MiFlashOpenParams params = {};
  params.Size = sizeof(params);
  int handle = ENV_NO_HANDLE;
  EXPECT_EQ(MI_FLASH_Open(env, &params, &handle), ENV_OK);
  return handle;
}

}  // namespace envtest
