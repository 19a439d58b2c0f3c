#include "install/language_config.h"

#include "base/paths.h"

#include <fcntl.h>
#include <mxml.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/log.h"
#include "base/shell.h"
#include "base/tmp_file.h"
#include "install/oem_custom.h"
#include "base/tmp_removal.h"

namespace {

struct LanguageRow {
  uint32_t Id;
  char Code[20];
};

// 128 rows; the rows after the last code stay empty and are never matched.
constexpr size_t kLanguageRows = 128;
constexpr size_t kLanguageCodes = 36;
const LanguageRow kLanguages[kLanguageRows] = {
    {0, "ZH"},  {1, "EN"},  {2, "ZH_TW"}, {3, "JA"},  {4, "KO"},   {5, "FR"},     {6, "ES"},
    {7, "RU"},  {8, "DE"},  {9, "FA"},    {10, "PL"}, {11, "ID"},  {12, "TH"},    {13, "PT"},
    {14, "AR"}, {15, "IW"}, {16, "IT"},   {17, "EL"}, {18, "CS"},  {19, "TR"},    {20, "DA"},
    {21, "NO"}, {22, "RO"}, {23, "DU"},   {24, "SK"}, {25, "HU"},  {26, "BUL"},   {27, "CRO"},
    {28, "LV"}, {29, "UK"}, {30, "SER"},  {31, "VN"}, {32, "UZ"},  {33, "KK"},    {34, "ES_MX"},
    {35, "PT_BR"},
};

bool LanguageSupported(const uint32_t set[4], unsigned id) {
  return id < LANGUAGE_LIMIT && ((set[id / 32] >> (id % 32)) & 1u) != 0;
}

// The standard unsigned conversion of [begin, end) as the recorder's 32-bit C library
// does it: leading blanks, an optional sign, decimal digits up to the first other
// character, no digits = 0, a minus sign negating modulo 2^32. A value above 4294967295
// gives 4294967295 (as strtoul's range error does there) and sets *saturated, instead
// of wrapping as a wider unsigned long would.
uint32_t ConvertUnsigned(const char* begin, const char* end, bool* saturated) {
  const char* p = begin;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xffffffffull) {
      *saturated = true;
      return 0xffffffffu;
    }
  }
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

void XmlError(const char* message) { UPDATE_LOG_ONLY("xml: %s\n", message); }

}  // namespace

const char* UPDATE_LanguageCode(uint32_t id) {
  for (size_t i = 0; i < kLanguageCodes; ++i) {
    if (kLanguages[i].Id == id) return kLanguages[i].Code;
  }
  return nullptr;
}

int UPDATE_ParseLanguageSet(const char* text, uint32_t set[4]) {
  bool saturated = false;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (p == nullptr) {
      set[i] = 0;
      continue;
    }
    const char* comma = strchr(p, ',');
    const char* end = comma != nullptr ? comma : p + strlen(p);
    set[i] = ConvertUnsigned(p, end, &saturated);
    p = comma != nullptr ? comma + 1 : nullptr;
  }
  return saturated ? 1 : 0;
}

int UPDATE_ParseDefaultLanguage(const char* text, uint8_t* default_language) {
  bool saturated = false;
  uint32_t value = ConvertUnsigned(text, text + strlen(text), &saturated);
  *default_language = static_cast<uint8_t>(value & 0xffu);
  return saturated ? 1 : 0;
}

int UPDATE_FormatLanguageCfg(uint8_t default_language, const uint32_t set[4], char* out, size_t size) {
  char default_line[64] = "";
  char support_line[64] = "";
  if (default_language < LANGUAGE_LIMIT) {
    // A supported id without a code (36 to 127) gets no line at all: an empty code is
    // no language, and the loader keeps the device's own default rather than take it.
    const char* code = UPDATE_LanguageCode(default_language);
    if (code != nullptr) snprintf(default_line, sizeof default_line, "DEFAULT_LANGUAGE:%s\r\n", code);
  }
  if ((set[0] | set[1] | set[2] | set[3]) != 0) {
    snprintf(support_line, sizeof support_line, "SUPPORT_LANGUAGE:%x,%x,%x,%x\r\n", set[0], set[1],
             set[2], set[3]);
  }
  int n = snprintf(out, size, "@@\r\nE_CONFIG_VER:1.00\r\n%s%s$$\r\n", default_line, support_line);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) out[0] = '\0';
    return -1;
  }
  return n;
}

int UPDATE_ReadLanguageCapsFrom(const char* path, uint32_t set_out[4], uint8_t* default_out) {
  uint32_t set[4] = {0, 0, 0, 0};
  uint8_t default_language = LANGUAGE_NONE;
  struct stat st;
  if (stat(path, &st) != 0) {
    UPDATE_LOG("%s inexistence\n", path);
    return -1;
  }
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    UPDATE_LOG("Failed to open file(%s)\n", path);
    return -1;
  }
  mxmlSetErrorCallback(XmlError);
  mxml_node_t* tree = mxmlLoadFile(nullptr, file, MXML_NO_CALLBACK);
  fclose(file);
  if (tree == nullptr) {
    UPDATE_LOG("XmlNode is NULL.\n");
    return -1;
  }

  mxml_node_t* custom = mxmlFindElement(tree, tree, "ACustomCfg", nullptr, nullptr, MXML_DESCEND);
  if (custom == nullptr) {
    UPDATE_LOG("A custom node is NULL.\n");
  } else {
    const char* value = mxmlElementGetAttr(custom, "SupportLanguage");
    if (value != nullptr && UPDATE_ParseLanguageSet(value, set) != 0) {
      UPDATE_LOG("SupportLanguage(%.64s) holds a number above 4294967295, taken as 4294967295.\n", value);
    }
  }

  mxml_node_t* current = mxmlFindElement(tree, tree, "CurLanguage", nullptr, nullptr, MXML_DESCEND);
  if (current == nullptr) {
    UPDATE_LOG("Current language node is NULL.\n");
  } else {
    const char* text = mxmlGetText(current, nullptr);
    if (text != nullptr && UPDATE_ParseDefaultLanguage(text, &default_language) != 0) {
      UPDATE_LOG("CurLanguage(%.64s) is a number above 4294967295, taken as 4294967295.\n", text);
    }
  }
  mxmlDelete(tree);

  if (default_language == LANGUAGE_NONE && (set[0] | set[1] | set[2] | set[3]) == 0) {
    UPDATE_LOG("Default and support language are inexistence.\n");
    return -1;
  }
  if (!LanguageSupported(set, default_language)) {
    UPDATE_LOG("Default language(%u) is not in support language(%u/%u/%u/%u).\n",
               static_cast<unsigned>(default_language), set[0], set[1], set[2], set[3]);
    return -1;
  }
  memcpy(set_out, set, sizeof set);
  *default_out = default_language;
  return 0;
}

int UPDATE_ReadLanguageCaps(uint32_t set[4], uint8_t* default_language) {
  return UPDATE_ReadLanguageCapsFrom(PATH_DEVCAP, set, default_language);
}

void UPDATE_LoadLanguage() {
  uint32_t set[4];
  uint8_t default_language;
  if (UPDATE_ReadLanguageCaps(set, &default_language) != 0) return;
  UPDATE_LOG("Get xml language default:%u, support:%u,%u,%u,%u.\n",
             static_cast<unsigned>(default_language), set[0], set[1], set[2], set[3]);

  char text[256];
  int len = UPDATE_FormatLanguageCfg(default_language, set, text, sizeof text);
  // A fresh file of this process: a link or a second name of another file left at the
  // name is replaced, never written through.
  int fd = FUNC_CreateTmpFile(PATH_CFGINFO, O_WRONLY, 0644);
  if (fd < 0) {
    UPDATE_LOG("Failed to open %s.\n", PATH_CFGINFO);
    return;
  }
  int error = 0;
  if (len <= 0) {
    error = EOVERFLOW;
  } else if (FUNC_WriteAll(fd, text, static_cast<size_t>(len)) != 0) {
    error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // A cut file would reset the languages to whatever part of it arrived.
    UPDATE_LOG("Failed to write %s: %s.\n", PATH_CFGINFO, strerror(error));
  } else {
    int r = UPDATE_LoadCfgInfo(PATH_CFGINFO);
    if (r != 0) UPDATE_LOG("Failed to load %s, %ld.\n", PATH_CFGINFO, static_cast<long>(r));
  }
  FUNC_RunTmpRemoval("rm -f /tmp/cfginfo.txt");
}
