#include "front/start_record.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "front/cmdline.h"

namespace {

// The last "@" among the first length characters of text, or nullptr.
const char* LastAt(const char* text, size_t length) {
  const char* at = nullptr;
  for (const char* p = text; p < text + length; ++p) {
    if (*p == '@') at = p;
  }
  return at;
}

}  // namespace

void UPDATE_MaskUrlUserInfo(const char* url, char* out, unsigned long size) {
  if (size == 0) return;
  out[0] = '\0';
  const char* authority = strstr(url, "://");
  const size_t head = strcspn(url, "/?#");
  // "scheme://" counts only before the first "/", "?" or "#"; without it the user
  // information starts the text (the library then takes http).
  authority = authority != nullptr && static_cast<size_t>(authority - url) < head ? authority + 3 : url;
  // A URL parser ends the authority at the first "/", "?" or "#" and takes everything
  // before its last "@" as the user information, a name alone (a token, sent as Basic
  // authentication) as well as a name and password. A secret that holds one of those
  // characters unencoded ("http://u:pa#ss@host/") makes the parser read another
  // authority, yet the secret stands in the text all the same: the "@" is looked for up
  // to the first "/" (a secret holding "?" or "#"), else up to the first "?" or "#" (one
  // holding "/"). An "@" of a path or query may hide more than needed; never less.
  const char* at = LastAt(authority, strcspn(authority, "/"));
  if (at == nullptr) at = LastAt(authority, strcspn(authority, "?#"));
  if (at == nullptr) {
    FUNC_CopyText(out, url, size);
    return;
  }
  std::string shown(url, authority);
  shown += PASSWORD_MASK;
  shown += at;
  FUNC_CopyText(out, shown.c_str(), size);
}

void UPDATE_JoinStartArgs(int argc, char** argv, char* text, unsigned long size) {
  if (size == 0) return;
  text[0] = '\0';
  if (argc <= 0) return;
  FUNC_AppendText(text, argv[0], size);
  FUNC_AppendText(text, " ", size);
  // Options and their values are paired exactly as the parser pairs them, so a value that
  // looks like an option ("-u -password -p secret") never shifts the mask.
  for (int i = 1; i < argc;) {
    OptionValue value;
    int next = UPDATE_NextArg(argc, argv, i, &value);
    FUNC_AppendText(text, argv[i], size);
    FUNC_AppendText(text, " ", size);
    if (value == VALUE_PASSWORD) {
      FUNC_AppendText(text, PASSWORD_MASK, size);
      FUNC_AppendText(text, " ", size);
    } else if (value == VALUE_URL) {
      std::string shown(strlen(argv[i + 1]) + strlen(PASSWORD_MASK) + 1, '\0');
      UPDATE_MaskUrlUserInfo(argv[i + 1], shown.data(), shown.size());
      FUNC_AppendText(text, shown.c_str(), size);
      FUNC_AppendText(text, " ", size);
    } else if (value != VALUE_NONE) {
      FUNC_AppendText(text, argv[i + 1], size);
      FUNC_AppendText(text, " ", size);
    }
    i = next;
  }
}

void UPDATE_LogStart(int argc, char** argv, const UpdateRequest* request) {
  char text[512];
  UPDATE_JoinStartArgs(argc, argv, text, sizeof text);
  // The line's values (a cloud location among them) may hold C1 controls, which the
  // line's own check of C0 bytes lets pass.
  UPDATE_LOG("Start update process: %s\n", FUNC_Printable(text).Text);
  UPDATE_LOG_ONLY("TransType:%u, UpdateType:%u, ForceFlag:%u, remote:%s, user:%s, password:%s\n",
                  static_cast<unsigned>(request->TransType), static_cast<unsigned>(request->UpdateType),
                  static_cast<unsigned>(request->ForceFlag), FUNC_Printable(request->Remote).Text,
                  FUNC_Printable(request->User).Text, PASSWORD_MASK);
}
