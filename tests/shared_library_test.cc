#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using StrlenFn = size_t (*)(const char*);

TEST(SharedLibrary, LoadsOnceAndResolvesTheTable) {
  StrlenFn length = nullptr;
  void* handle = nullptr;
  const LibrarySymbol symbols[] = {LIBRARY_SYMBOL("strlen", length)};
  char error[128] = "untouched";
  const char* missing = "stale";
  ASSERT_EQ(FUNC_LoadLibrary("libc.so.6", &handle, symbols, 1, error, sizeof error, &missing), 0) << error;
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(missing, nullptr);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("abc"), 3u);
  // A second call keeps the handle it was given.
  void* first = handle;
  EXPECT_EQ(FUNC_LoadLibrary("libc.so.6", &handle, symbols, 1, error, sizeof error), 0);
  EXPECT_EQ(handle, first);
}

TEST(SharedLibrary, Failures) {
  struct Case {
    const char* what;
    const char* soname;
    const char* second_symbol;
    const char* error_start;
    const char* missing;
  } cases[] = {
      {"no such library", "libnot-there.so.7", "strlen", "cannot load libnot-there.so.7: ", nullptr},
      {"missing symbol", "libc.so.6", "no_such_function_here", "cannot load libc.so.6: symbol no_such_function_here: ",
       "no_such_function_here"},
  };
  for (const Case& c : cases) {
    StrlenFn first = nullptr;
    StrlenFn second = nullptr;
    void* handle = nullptr;
    const LibrarySymbol symbols[] = {LIBRARY_SYMBOL("strlen", first), LIBRARY_SYMBOL(c.second_symbol, second)};
    char error[256] = {};
    const char* missing = "stale";
    EXPECT_EQ(FUNC_LoadLibrary(c.soname, &handle, symbols, 2, error, sizeof error, &missing), -1) << c.what;
    EXPECT_EQ(strncmp(error, c.error_start, strlen(c.error_start)), 0) << c.what << ": " << error;
    if (c.missing == nullptr) {
      EXPECT_EQ(missing, nullptr) << c.what;
    } else {
      EXPECT_STREQ(missing, c.missing) << c.what;
    }
    // Nothing half-resolved is left behind.
    EXPECT_EQ(handle, nullptr) << c.what;
    EXPECT_EQ(first, nullptr) << c.what;
    EXPECT_EQ(second, nullptr) << c.what;
  }
  // The error is cut to its buffer.
  void* handle = nullptr;
  char small[8];
  EXPECT_EQ(FUNC_LoadLibrary("libnot-there.so.7", &handle, nullptr, 0, small, sizeof small), -1);
  EXPECT_STREQ(small, "cannot ");
}

}  // namespace
