#include "base/tmp_removal.h"

#include <fcntl.h>

#include <cstring>

#include "base/log.h"
#include "base/paths.h"
#include "base/shell.h"
#include "base/tmp_file.h"

namespace {

constexpr size_t kMaxWord = 128;
constexpr char kTmpPrefix[] = "/tmp/";

const TmpName* KnownName(const char* word) {
  for (const TmpName& name : kTmpNames) {
    if (strcmp(name.Path, word) == 0) return &name;
  }
  return nullptr;
}

// Whether the folder that holds path (a name inside a folder of the run) is this
// process's own: only then does the name lead where the run put it.
bool ParentIsOwn(const char* path) {
  char parent[kMaxWord];
  const char* slash = strrchr(path, '/');
  const size_t len = static_cast<size_t>(slash - path);
  if (len == 0 || len >= sizeof parent) return false;
  memcpy(parent, path, len);
  parent[len] = '\0';
  return FUNC_IsOwnTmpDir(parent) == 1;
}

// Calls visit(word) for each word of command that starts with "/tmp/". Returns -1 as
// soon as one does, or when such a word is longer than kMaxWord; else 0.
template <typename Visit>
int EachTmpWord(const char* command, Visit visit) {
  const char* p = command;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    const size_t len = static_cast<size_t>(p - start);
    if (len < sizeof kTmpPrefix - 1 || memcmp(start, kTmpPrefix, sizeof kTmpPrefix - 1) != 0) continue;
    char word[kMaxWord];
    if (len >= sizeof word) return -1;
    memcpy(word, start, len);
    word[len] = '\0';
    if (visit(word) != 0) return -1;
  }
  return 0;
}

}  // namespace

int FUNC_RunTmpRemoval(const char* command) {
  const int cleared = EachTmpWord(command, [](const char* word) {
    const TmpName* name = KnownName(word);
    if (name == nullptr) {
      UPDATE_LOG_ONLY("%s is no name of this program: not removed.\n", word);
      return -1;
    }
    if (name->Kind == TMP_INSIDE && !ParentIsOwn(word)) {
      UPDATE_LOG_ONLY("%s lies in no folder of this run: not removed.\n", word);
      return -1;
    }
    // A plain empty file of ours: the command then removes it and nothing else.
    if (FUNC_PrepareTmpFile(word, 0600) != 0) {
      UPDATE_LOG_ONLY("%s cannot be cleared: not removed.\n", word);
      return -1;
    }
    return 0;
  });
  if (cleared != 0) return -1;
  const int status = FUNC_RunShell(command);
  EachTmpWord(command, [](const char* word) { return FUNC_ClearTmpName(word) == 0 ? 0 : -1; });
  return status;
}
