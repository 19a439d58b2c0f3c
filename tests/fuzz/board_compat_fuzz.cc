// Feeds the compatibility test a board type (input up to the first newline) and a list
// region of 1792 bytes (the rest, possibly without NUL), against a plain model of the rule.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/board_compat.h"
#include "package/package_reader.h"

namespace {

// The rule, written plainly: the first 64 "$"-separated entries of the list (which ends
// at its first NUL or the region's end), each cut to 19 characters, compared with the
// board type over 19 characters.
bool Model(const std::vector<char>& region, const std::string& board) {
  const char* p = region.data();
  const char* end = p + strnlen(p, region.size());
  for (int n = 0; n < BOARD_MAX_ENTRIES; ++n) {
    const char* sep = static_cast<const char*>(memchr(p, '$', static_cast<size_t>(end - p)));
    const char* stop = sep != nullptr ? sep : end;
    char entry[BOARD_ENTRY_CHARS + 1] = {};
    memcpy(entry, p, std::min<size_t>(static_cast<size_t>(stop - p), BOARD_ENTRY_CHARS));
    if (strncmp(board.c_str(), entry, BOARD_ENTRY_CHARS) == 0) return true;
    if (sep == nullptr) return false;
    p = sep + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* nl = memchr(data, '\n', size);
  size_t cut = nl != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : 0;
  std::string board(text, cut);
  board = board.c_str();
  size_t from = nl != nullptr ? cut + 1 : 0;
  std::vector<char> region(COMPAT_LIST_SIZE, '\0');
  memcpy(region.data(), text + from, std::min<size_t>(size - from, region.size()));
  const bool expect = Model(region, board);
  // A guard byte after the region catches a walk past its end.
  std::vector<char> guarded(region);
  guarded.push_back('$');
  int r = UPDATE_CheckBoard(guarded.data(), board.c_str());
  if ((r == 0) != expect || (r != 0 && r != -1) || guarded.back() != '$') abort();
  return 0;
}
