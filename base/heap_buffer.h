// A malloc'ed buffer freed when it goes out of scope. malloc rather than new: the
// product builds without exceptions and checks for a failed allocation itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class HeapBuffer {
 public:
  explicit HeapBuffer(size_t size) : data_(static_cast<uint8_t*>(malloc(size))) {}
  ~HeapBuffer() { free(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  // nullptr when the allocation failed.
  uint8_t* get() const { return data_; }

 private:
  uint8_t* data_;
};

// Owner of one malloc'ed object (a record handed over between threads, for instance).
struct FreeDelete {
  void operator()(void* p) const { free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDelete>;
