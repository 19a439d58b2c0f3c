// The installed firmware's version file, the board files, and the version report.
#pragma once

constexpr const char* UPDATE_TOOL_VERSION = "v2.01";
constexpr const char* VERSION_FILE_PATH = "/.version";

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

// First line of "cat /proc/board_type" / "cat /proc/uboot_rev" without its last
// character, into out (128 bytes). Returns 0, or -1 leaving "Unknown".
int FUNC_ReadBoardType(char* out);
int FUNC_ReadUbootRev(char* out);

// Console-only report of kind 0 (inner version), 1, 20 or any other (tool version).
void UPDATE_PrintVersion(int kind);
