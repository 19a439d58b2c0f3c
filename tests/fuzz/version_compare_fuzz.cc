// Feeds the version grammar and ordering pairs of texts cut from the input at the first
// NUL, and checks the rules that hold for any input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/version_compare.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // VER_Compare echoes its records on the console.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = memchr(data, 0, size);
  size_t first = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  std::string a(text, first);
  std::string b = first < size ? std::string(text + first + 1, size - first - 1) : "";
  b = b.c_str();  // up to its own NUL

  for (const std::string* s : {&a, &b}) {
    ParsedVersion v{};
    int valid = VER_Parse(s->c_str(), &v);
    if (valid != 0 && valid != 1) abort();
    if (v.Type[5] != '\0' || v.Value[9] != '\0' || (v.C != 0 && v.C != 1)) abort();
    // Only the first 17 positions count.
    if (s->size() > 17) {
      ParsedVersion w{};
      if (VER_Parse(s->substr(0, 17).c_str(), &w) != valid || memcmp(&v, &w, sizeof v) != 0) abort();
    }
  }
  int ab = VER_Compare(a.c_str(), b.c_str());
  int ba = VER_Compare(b.c_str(), a.c_str());
  if (ab < -1 || ab > 1 || ba < -1 || ba > 1) abort();
  const bool test_build = (!a.empty() && a.back() == 'T') || (!b.empty() && b.back() == 'T');
  if (test_build && (ab != 1 || ba != 1)) abort();
  ParsedVersion pa{};
  ParsedVersion pb{};
  if (!test_build) {
    if ((VER_Parse(a.c_str(), &pa) == 0 || VER_Parse(b.c_str(), &pb) == 0) && (ab != 0 || ba != 0)) abort();
    // With the same C flag both directions compare the same characters: opposite results,
    // or -1 both ways for different types.
    if (VER_Parse(a.c_str(), &pa) == 1 && VER_Parse(b.c_str(), &pb) == 1 && pa.C == pb.C &&
        !(ab == -ba || (ab == -1 && ba == -1))) {
      abort();
    }
  }
  int self = VER_Compare(a.c_str(), a.c_str());
  if (self != 0 && !(self == 1 && !a.empty() && a.back() == 'T')) abort();
  return 0;
}
