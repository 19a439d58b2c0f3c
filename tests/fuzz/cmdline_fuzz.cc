// Feeds the command-line parser argument vectors cut from the input at NUL bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/board_profile.h"
#include "front/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Being static, the board selection runs once per process; if it fails, each input returns
  // before parsing.
  static bool selected = UPDATE_SelectBoard() == 0;
  if (!selected) return 0;
  std::vector<std::string> words = {"update"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // The tail after the last NUL is a word even when empty: "a\0b" gives update, a, b, and empty
  // input gives update plus one empty word.
  words.push_back(current);
  if (words.size() > 64) return 0;
  std::vector<char*> argv;
  // These pointers refer into the strings of words, so words must not grow or change from here
  // until the parser returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  UpdateRequest request;
  memset(&request, 0, sizeof request);
  char extra[EXTRA_ARGS_SIZE] = {};
  // The result is ignored because a rejected command line is a valid outcome too; only the
  // termination checks below judge the run.
  UPDATE_ParseArgs(static_cast<int>(words.size()), argv.data(), &request, extra);
  // Every text field stays terminated within its size.
  if (strnlen(extra, sizeof extra) >= sizeof extra) __builtin_trap();
  if (strnlen(request.Remote, sizeof request.Remote) >= sizeof request.Remote) __builtin_trap();
  if (strnlen(request.Path, sizeof request.Path) >= sizeof request.Path) __builtin_trap();
  if (strnlen(request.CloudUrl, sizeof request.CloudUrl) >= sizeof request.CloudUrl) __builtin_trap();
  return 0;
}
