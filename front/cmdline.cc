/*
 * Turns the command line into an UpdateRequest and checks the address in it. UPDATE_ParseArgs sets
 * defaults, applies the word count rule of the first option, then walks the words from left to
 * right: later options override earlier ones, while component words add up as bits limited by the
 * board's mask. UPDATE_OptionValue alone decides which options take a value, and both the parser
 * and UPDATE_HasRelaunchMark rely on it, so they pair words alike. UPDATE_CheckRemote belongs
 * after the parse, as it reads the TransType and Remote set there.
 */
#include "front/cmdline.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "board/board_profile.h"
#include "base/log.h"
#include "front/version_report.h"

namespace {

struct Keyword {
  const char* word;
  uint16_t bits;
};

// Words must match whole and in this case. "slvaeuboot" is spelled the same way in the usage text,
// so changing it here alone would break the word users are told to type.
const Keyword kComponentKeywords[] = {
    {"uImage", COMP_UIMAGE},
    {"program", COMP_PROGRAM},
    {"program.img", COMP_PROGRAM},
    {"u-boot", COMP_UBOOT},
    {"u-boot.bin", COMP_UBOOT},
    {"uboot", COMP_UBOOT},
    {"config", COMP_CONFIG},
    {"config.img", COMP_CONFIG},
    {"activex", COMP_ACTIVEX},
    {"activex.img", COMP_ACTIVEX},
    {"slvaeuboot", COMP_SLAVE_UBOOT},
    {"slavekernel", COMP_SLAVE_KERNEL},
    {"slaveprogram", COMP_SLAVE_PROGRAM},
    {"tvconfig", COMP_TVCONFIG},
    {"tvconfig.img", COMP_TVCONFIG},
};

bool Is(const char* word, const char* a, const char* b = nullptr, const char* c = nullptr) {
  return strcmp(word, a) == 0 || (b != nullptr && strcmp(word, b) == 0) || (c != nullptr && strcmp(word, c) == 0);
}

// argc counts argv[0]; the arity rules look at argv[1] only.
bool ArityFails(int argc, char** argv) {
  // The caller must have checked that argc is at least 2. As the program name counts, "-tftp", an
  // address and "all" make 4, the least that passes for that option.
  const char* first = argv[1];
  if (strcmp(first, "-tftp") == 0) return argc < 4 || argc > 10;
  if (strcmp(first, "-ftp") == 0) return argc < 4 || argc > 14;
  if (strcmp(first, "-web") == 0) return argc < 3;
  if (strcmp(first, "-local") == 0) return argc < 3;
  if (strcmp(first, "-mycloud") == 0) return argc < 4 || argc > 10;
  if (strcmp(first, "-fix") == 0) return argc != 3;
  return false;
}

// Collects an unrecognised word. Words are kept whole: one that no longer fits the
// 511 characters of extra is left out rather than cut, so the packaged tool never
// receives a truncated word. The parse fails either way.
void AddExtra(char* extra, const char* word) {
  // New words go behind what is already there, so the caller must hand in extra as a terminated
  // string, empty at the start.
  size_t used = strnlen(extra, EXTRA_ARGS_SIZE);
  size_t len = strlen(word);
  // Leaves room for the blank and the terminator. With 500 characters in use, a word of 10 just
  // fits, while one of 11 is left out.
  if (used + len + 1 > EXTRA_ARGS_SIZE - 1) return;
  memcpy(extra + used, word, len);
  extra[used + len] = ' ';
  extra[used + len + 1] = '\0';
}

}  // namespace

// An option that takes a value must be listed here as well as in UPDATE_ParseArgs, or its value is
// parsed as a word of its own. "-fix" is not listed: the 0 or 1 after it is a separate word.
OptionValue UPDATE_OptionValue(const char* word) {
  if (Is(word, "-tftp", "-ftp")) return VALUE_REMOTE;
  if (Is(word, "-local", "-path", "-P")) return VALUE_PATH;
  if (Is(word, "-mycloud")) return VALUE_URL;
  if (Is(word, "-u", "-username")) return VALUE_USER;
  if (Is(word, "-p", "-password")) return VALUE_PASSWORD;
  return VALUE_NONE;
}

// Returns the index of the next word to look at. An option that ends the line has no value to
// skip, so it yields VALUE_NONE and a step of 1.
int UPDATE_NextArg(int argc, char** argv, int i, OptionValue* value) {
  *value = i + 1 < argc ? UPDATE_OptionValue(argv[i]) : VALUE_NONE;
  return *value != VALUE_NONE ? i + 2 : i + 1;
}

bool UPDATE_HasRelaunchMark(int argc, char** argv) {
  for (int i = 1; i < argc;) {
    OptionValue value;
    int next = UPDATE_NextArg(argc, argv, i, &value);
    // Stepping over values keeps a "-loop" that is one from counting: in "-u -loop" it is the user
    // name, and i moves from 1 to 3.
    if (value == VALUE_NONE && strcmp(argv[i], "-loop") == 0) return true;
    i = next;
  }
  return false;
}

int UPDATE_ParseArgs(int argc, char** argv, UpdateRequest* request, char* extra) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  // Without a profile the mask is 0, so component words are accepted but select nothing.
  const uint16_t mask = profile != nullptr ? static_cast<uint16_t>(profile->ComponentMask) : 0;

  // Defaults come before the word count check, so a refused line leaves them in place too.
  // ForceFlag, FixFlag, FixValue and CloudUrl are not set here and keep the caller's values unless
  // an option changes them.
  request->UpdateType = 0;
  request->InfoType = INFO_USAGE;
  request->TransType = TRANS_TFTP;
  request->PathFlag = 0;
  request->CheckFlag = 0;
  request->RebootFlag = 1;
  FUNC_CopyText(request->User, "admin", sizeof request->User);
  FUNC_CopyText(request->Password, UPDATE_DEFAULT_FTP_PASSWORD, sizeof request->Password);
  request->Remote[0] = '\0';
  request->Path[0] = '\0';

  if (argc >= 2 && ArityFails(argc, argv)) return -1;

  // Set by the version and help options and by "-loop"; it keeps COMP_HANDOVER out of the request
  // at the end.
  bool marked = false;
  bool unknown = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // An option that needs a value but ends the line is an unrecognised word.
    const bool has_value = i + 1 < argc && UPDATE_OptionValue(word) != VALUE_NONE;  // pairs as UPDATE_NextArg
    // Call it only when has_value holds, or argv[i + 1] is the null that ends argv. Its ++i and
    // that of the loop together step over the value, so a "program" after "-path" is a path and
    // not a component.
    auto take = [&](char* field, size_t size) {
      FUNC_CopyText(field, argv[i + 1], size);
      ++i;
    };

    if (Is(word, "-version", "-ver", "-v")) {
      // Drops the components named so far; those named later on the line are added again.
      request->UpdateType = 0;
      request->InfoType = INFO_VERSION;
      marked = true;
    } else if (Is(word, "-i", "-innerversion")) {
      request->UpdateType = 0;
      request->InfoType = INFO_INNER_VERSION;
      marked = true;
    } else if (Is(word, "-help", "-h", "--help")) {  // "--help": what people type first
      request->UpdateType = 0;
      request->InfoType = INFO_USAGE;
      marked = true;
    } else if (Is(word, "-tftp") && has_value) {
      request->TransType = TRANS_TFTP;
      take(request->Remote, sizeof request->Remote);
    } else if (Is(word, "-ftp") && has_value) {
      request->TransType = TRANS_FTP;
      take(request->Remote, sizeof request->Remote);
    } else if (Is(word, "-local") && has_value) {
      request->TransType = TRANS_LOCAL;
      // Order counts: "-wait" before "-local" is undone here, while "-wait" after it still turns
      // the reboot off.
      request->RebootFlag = 1;
      request->PathFlag = 1;
      take(request->Path, sizeof request->Path);
    } else if (Is(word, "-mycloud") && has_value) {
      request->TransType = TRANS_CLOUD;
      take(request->CloudUrl, sizeof request->CloudUrl);
    } else if (Is(word, "-check", "-c")) {
      request->CheckFlag = 1;
    } else if (Is(word, "-reboot", "-r")) {
      request->RebootFlag = 1;
    } else if (Is(word, "-wait", "-w")) {
      request->RebootFlag = 0;
    } else if (Is(word, "-force", "-f")) {
      request->ForceFlag = 1;
    } else if (Is(word, "-path", "-P") && has_value) {
      request->PathFlag = 1;
      take(request->Path, sizeof request->Path);
    } else if (Is(word, "all")) {
      request->UpdateType |= static_cast<uint16_t>(COMP_ALL & mask);
    } else if (Is(word, "-loop")) {
      marked = true;
    } else if (Is(word, "-u", "-username") && has_value) {
      take(request->User, sizeof request->User);
    } else if (Is(word, "-p", "-password") && has_value) {
      take(request->Password, sizeof request->Password);
    } else if (Is(word, "-fix")) {
      request->FixFlag = 1;
    } else if (Is(word, "0")) {
      // "0" and "1" are accepted anywhere on the line, whether or not "-fix" came before.
      request->FixValue = 0;
    } else if (Is(word, "1")) {
      request->FixValue = 1;
    } else {
      bool component = false;
      for (const Keyword& k : kComponentKeywords) {
        if (strcmp(word, k.word) == 0) {
          // A known word whose bits the board lacks adds nothing, yet counts as recognised and
          // does not fail the parse.
          request->UpdateType |= static_cast<uint16_t>(k.bits & mask);
          component = true;
          break;
        }
      }
      if (!component) {
        // The loop goes on after an unknown word, so extra gathers the later ones too and the
        // request is still filled in before -1 is returned.
        AddExtra(extra, word);
        unknown = true;
      }
    }
  }
  // Added whatever the mask allows, and also when an unknown word makes the result -1.
  if (!marked) request->UpdateType |= COMP_HANDOVER;
  return unknown ? -1 : 0;
}

// The tables here are not tied to the parser, so a new option or component needs an entry in both
// places.
void UPDATE_PrintUsage() {
  struct Entry {
    const char* keyword;
    const char* text;
  };
  static const Entry kProtocols[] = {
      {"-tftp", "load remote file with tftp protocol"},
      {"-ftp", "load remote file with  ftp protocol"},
      {"-local", "load file from local path"},
      {"-mycloud", "load file from cloud"},
  };
  static const Entry kFiles[] = {
      {"all", "update uImage, program and webctrl of device"},
      {"uImage", "update uImage  of device"},
      {"program", "update program of device"},
      {"config", "update config of device"},
      {"u-boot", "update u-boot  of device"},
      {"activex", "update activex and logo of device"},
      {"slvaeuboot", "update slave uboot of device"},
      {"slavekernel", "update slave kernel of device"},
      {"slaveprogram", "update slave program of device"},
  };
  static const Entry kOptions[] = {
      {"-username", "ftp username to be used"},
      {"-password", "ftp password to be used"},
      {"-reboot", "reboot  device after update"},
      {"-wait", "not reboot device after update"},
      {"-force", "force update and ignore version"},
      {"-path", "path of files in tftp or ftp server"},
      {"-help", "print help"},
  };
  printf("Update %s\n\n", UPDATE_TOOL_VERSION);
  printf("update software of device.\n\n");
  printf("Usage: update PROTOCOL [remote ip/local path] FILE [OPTION]\n\n");
  printf("Usage: update PROTOCOL [remote ip/local path/url] FILE [OPTION]\n\n");
  printf("PROTOCOL:\n");
  for (const Entry& e : kProtocols) printf("        %-16s%s\n", e.keyword, e.text);
  printf("FILE:\n");
  for (const Entry& e : kFiles) printf("        %-16s%s\n", e.keyword, e.text);
  printf("OPTION:\n");
  for (const Entry& e : kOptions) printf("        %-10s%s\n", e.keyword, e.text);
  fflush(stdout);
}

int UPDATE_CheckRemote(const UpdateRequest* request) {
  // These kinds do not use Remote, which only "-tftp" and "-ftp" fill in.
  if (request->TransType == TRANS_WEB || request->TransType == TRANS_LOCAL || request->TransType == TRANS_CLOUD) {
    return 0;
  }
  // TFTP is the default, so a line that names no protocol also ends up here and gets the usage
  // text.
  if (request->Remote[0] == '\0') {
    UPDATE_PrintUsage();
    return -1;
  }
  int result = FUNC_CheckIpAddr(request->Remote);
  if (result != 0) UPDATE_LOG("invalid remote address: %s", request->Remote);
  return result;
}

// Checks the shape only: four groups of one to three digits with three dots between them. The
// value of a group is not looked at, and a host name fails at its first letter.
int FUNC_CheckIpAddr(const char* text) {
  int dots = 0;
  int digits = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
    } else if (*p == '.') {
      if (digits < 1 || digits > 3) {
        UPDATE_LOG("ip address  error(j)");
        return -1;
      }
      ++dots;
      digits = 0;
    } else {
      return -1;
    }
  }
  // The last group has no dot behind it, so its length is checked here. Empty text fails here as
  // well, with no dots counted.
  if (dots != 3 || digits < 1 || digits > 3) {
    UPDATE_LOG("ip address  error(i)");
    return -1;
  }
  return 0;
}
