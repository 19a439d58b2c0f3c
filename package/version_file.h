// The installed firmware's version file.
#pragma once

struct VersionInfo {
  char PubVersion[128];
  char InnerVersion[128];
  char BuildDate[11];
  char BuildTime[9];
};

// Reads "/.version" (lines PUB:, INN:, BUILD:; a later line of a kind wins). Values
// whose line is missing stay "Unknown" (versions) or empty (date, time). Returns 0, or
// -1 with "open version file error" logged when the file cannot be opened.
int FUNC_ReadVersionFile(char* pub, char* inner, char* date, char* time);
// Same, from another path (tests and the fuzzer).
int FUNC_ReadVersionFileAt(const char* path, char* pub, char* inner, char* date, char* time);
int FUNC_ReadVersion(VersionInfo* info);
