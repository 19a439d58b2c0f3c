// Prints every fixed name under /tmp of base/paths.h (kTmpNames) as "PATH KIND", one a
// line, KIND one of made-file, made-dir, peer-file, private-dir, inside; so that a test
// that plants things at those names covers a name as soon as it is added there.
// Exit status 0, or 1 for a kind this probe does not know (the test then fails).
#include <cstdio>

#include "base/paths.h"

namespace {

const char* KindWord(TmpNameKind kind) {
  switch (kind) {
    case TMP_MADE_FILE: return "made-file";
    case TMP_MADE_DIR: return "made-dir";
    case TMP_PEER_FILE: return "peer-file";
    case TMP_PRIVATE_DIR: return "private-dir";
    case TMP_INSIDE: return "inside";
  }
  return nullptr;
}

}  // namespace

int main() {
  int status = 0;
  for (const TmpName& name : kTmpNames) {
    const char* word = KindWord(name.Kind);
    if (word == nullptr) {
      word = "unknown";
      status = 1;
    }
    printf("%s %s\n", name.Path, word);
  }
  return status;
}
