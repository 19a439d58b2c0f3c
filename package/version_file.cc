#include "package/version_file.h"

#include "base/paths.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/text.h"

namespace {

// Reads one line into buf (at most size - 1 characters); the rest of a longer line is
// read and dropped, so that no piece of it is mistaken for a line of its own.
// Returns false at the end of the file.
bool ReadLine(FILE* file, char* buf, size_t size) {
  if (fgets(buf, static_cast<int>(size), file) == nullptr) return false;
  size_t len = strlen(buf);
  if (len > 0 && buf[len - 1] != '\n') {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  return true;
}

}  // namespace

int FUNC_ReadVersionFileAt(const char* path, char* pub, char* inner, char* date, char* time) {
  FUNC_CopyText(pub, "Unknown", 128);
  FUNC_CopyText(inner, "Unknown", 128);
  date[0] = '\0';
  time[0] = '\0';
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    UPDATE_LOG("open version file error");
    return -1;
  }
  char line[128];
  while (ReadLine(file, line, sizeof line)) {
    char a[128];
    char b[128];
    if (strncmp(line, "PUB:", 4) == 0) {
      if (sscanf(line, "PUB:%127s", a) == 1) FUNC_CopyText(pub, a, 128);
    } else if (strncmp(line, "INN:", 4) == 0) {
      if (sscanf(line, "INN:%127s", a) == 1) FUNC_CopyText(inner, a, 128);
    } else if (strncmp(line, "BUILD:", 6) == 0) {
      int n = sscanf(line, "BUILD:%127s %127s", a, b);
      if (n >= 1) FUNC_CopyText(date, a, 11);
      if (n >= 2) FUNC_CopyText(time, b, 9);
    }
  }
  fclose(file);
  return 0;
}

int FUNC_ReadVersionFile(char* pub, char* inner, char* date, char* time) {
  return FUNC_ReadVersionFileAt(PATH_VERSION_FILE, pub, inner, date, time);
}

int FUNC_ReadVersion(VersionInfo* info) {
  return FUNC_ReadVersionFile(info->PubVersion, info->InnerVersion, info->BuildDate, info->BuildTime);
}
