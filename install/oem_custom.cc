#include "install/oem_custom.h"

#include "base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/shell.h"
#include "base/tmp_file.h"
#include "install/custom_archive.h"
#include "base/tmp_removal.h"

namespace {

constexpr size_t kCommandSize = 512;
constexpr size_t kLineSize = 512;  // lines of at most 511 characters
// unzip's target: the archive's members are under "oem/".
constexpr const char* kUnpackDir = "/tmp";

struct DeviceKey {
  const char* key;
  size_t length;
};
// Order matters: the first key a line begins with is the one queried.
constexpr DeviceKey kDeviceKeys[] = {
    {"DEVICE_SERIAL_NUMBER", 20},
    {"MAC_ADDRESS", 11},
    {"BOARD_SERIAL_NUMBER", 19},
};

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A piece unpacked into this run's folder: a plain file with one name. Its group and
// others lose write permission the archive may have given, before it leaves the folder
// that nobody else can enter. Returns true when it may be loaded.
bool OwnPiece(const char* path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (plain) fchmod(fd, st.st_mode & 0755);
  close(fd);
  if (plain && FUNC_IsOwnTmpFile(path) == 1) return true;
  UPDATE_LOG_ONLY("%s is not a file of this run: not loaded.\n", path);
  return false;
}

// Formats a command into a 512-character buffer; a command that would be cut is not run.
bool MakeCommand(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool MakeCommand(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out, kCommandSize, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= kCommandSize) {
    UPDATE_LOG("command too long: %.64s...\n", out);
    out[0] = '\0';
    return false;
  }
  return true;
}

// Reads one piece of a line: up to 511 bytes, through the first newline. Returns the
// number of bytes read (0 at the end of the file); NUL bytes are kept.
size_t ReadPiece(FILE* in, char* buf) {
  size_t len = 0;
  while (len < kLineSize - 1) {
    int c = getc(in);
    if (c == EOF) break;
    buf[len++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[len] = '\0';
  return len;
}

// Runs the nvram query for a key and leaves its first output line in line (cut to 511
// characters, always ending in a newline). Returns its length, 0 when it printed nothing.
size_t QueryNvram(const char* listing, const char* key, char* line) {
  char command[kCommandSize];
  // "/proc/nvram" is a plain word, so the device's command stays "cat /proc/nvram | ...".
  char word[kCommandSize];
  bool made = FUNC_ShellWord(listing, word, sizeof word) == 0 &&
              MakeCommand(command, "cat %s | grep %s", word, key);
  if (!made) return 0;
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return 0;
  size_t len = ReadPiece(pipe, line);
  // The rest of the output is not read: closing the pipe ends the query however much
  // the listing still holds.
  pclose(pipe);
  if (len > 0 && line[len - 1] != '\n') {
    // A longer (or unterminated) first line is cut so that it still ends the line it
    // replaces: the next manufacturing line must not run into it.
    if (len == kLineSize - 1) --len;
    line[len++] = '\n';
    line[len] = '\0';
  }
  return len;
}

// The device key a line begins with, or nullptr. A line without ":" in its first 511
// characters has no key.
const char* LineKey(const char* piece, size_t len) {
  const char* colon = static_cast<const char*>(memchr(piece, ':', len));
  if (colon == nullptr) return nullptr;
  size_t key_len = static_cast<size_t>(colon - piece);
  for (const DeviceKey& k : kDeviceKeys) {
    if (key_len >= k.length && memcmp(piece, k.key, k.length) == 0) return k.key;
  }
  return nullptr;
}

}  // namespace

int UPDATE_CustomArchiveRoom(uint64_t unpacked_bytes, uint64_t archive_bytes, uint64_t free_bytes,
                             const char** reason) {
  const char* unused;
  if (reason == nullptr) reason = &unused;
  if (unpacked_bytes > CUSTOM_UNPACKED_LIMIT) {
    *reason = "it unpacks to more than the 32 MiB customization data may take";
    return -1;
  }
  // Beside the members, room for once more the archive's own size: the loaders' copies
  // (the packed resources, already compressed data; the merged manufacturing lines) are
  // about as large as those pieces are in the archive.
  if (archive_bytes > free_bytes || unpacked_bytes > free_bytes - archive_bytes) {
    *reason = "its unpacked members and the archive itself take more than /tmp has free";
    return -1;
  }
  *reason = "";
  return 0;
}

int UPDATE_LoadCustom(const char* archive, const char* nvram_listing) {
  char command[kCommandSize];
  char word[kCommandSize];
  // unzip itself is trusted with nothing: an archive that could place a file anywhere
  // but under /tmp/oem (the flash writer runs /tmp/busybox) or make unzip ask a question
  // is refused whole.
  const char* reason = "";
  CustomArchiveMembers members = {};
  if (UPDATE_CheckCustomArchive(archive, &reason, &members) != 0) {
    UPDATE_LOG_ONLY("custom archive %s refused: %s.\n", archive, reason);
    UPDATE_LOG_ONLY("tar file %s failed.\n", archive);
    return -1;
  }
  if (members.Oem == 0) {
    UPDATE_LOG_ONLY("custom archive %s holds nothing under oem/.\n", archive);
    return 0;
  }
  // The sizes the archive states bound what unzip may write: a small archive of zeros
  // would otherwise fill /tmp, which the rest of the update and the device need.
  struct statvfs fs;
  const uint64_t free_bytes =
      statvfs(kUnpackDir, &fs) == 0 ? static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize : 0;
  struct stat archive_st;
  if (stat(archive, &archive_st) != 0) {
    UPDATE_LOG_ONLY("custom archive %s refused: %s.\n", archive, strerror(errno));
    UPDATE_LOG_ONLY("tar file %s failed.\n", archive);
    return -1;
  }
  const uint64_t archive_bytes = static_cast<uint64_t>(archive_st.st_size);
  if (UPDATE_CustomArchiveRoom(members.OemBytes, archive_bytes, free_bytes, &reason) != 0) {
    UPDATE_LOG_ONLY("custom archive %s refused: %s (%llu bytes unpacked, archive %llu bytes, %llu free).\n",
                    archive, reason, static_cast<unsigned long long>(members.OemBytes),
                    static_cast<unsigned long long>(archive_bytes), static_cast<unsigned long long>(free_bytes));
    UPDATE_LOG_ONLY("tar file %s failed.\n", archive);
    return -1;
  }
  // Other members (a "__MACOSX/" folder, a readme) stay in the archive: only "oem/" is
  // named to unzip, so nothing else reaches /tmp.
  if (FUNC_ShellWord(archive, word, sizeof word) != 0 ||
      !(members.Other == 0
            ? MakeCommand(command, "mkdir -p %s;unzip %s -d %s", PATH_OEM_DIR, word, kUnpackDir)
            : MakeCommand(command, "mkdir -p %s;unzip %s 'oem/*' -d %s", PATH_OEM_DIR, word, kUnpackDir))) {
    UPDATE_LOG_ONLY("tar file %s failed.\n", archive);
    return -1;
  }
  // unzip writes only into a folder this run made just now, which nobody else can enter
  // (or, in the sticky /tmp, replace); the command's own "mkdir -p" then finds it.
  struct stat made;
  if (FUNC_MakeTmpDir(PATH_OEM_DIR, 0700) != 0 || lstat(PATH_OEM_DIR, &made) != 0) {
    UPDATE_LOG_ONLY("cannot make %s: %s.\n", PATH_OEM_DIR, strerror(errno));
    UPDATE_LOG_ONLY("tar file %s failed.\n", archive);
    return -1;
  }
  UPDATE_LOG_ONLY("%s .\n", command);
  int status = FUNC_RunShell(command);
  struct stat after;
  if (status == 0 && (FUNC_IsOwnTmpDir(PATH_OEM_DIR) != 1 || lstat(PATH_OEM_DIR, &after) != 0 ||
                      after.st_dev != made.st_dev || after.st_ino != made.st_ino)) {
    UPDATE_LOG_ONLY("%s is not the folder this run made.\n", PATH_OEM_DIR);
    status = -1;
  }
  if (status != 0) {
    // Whatever unzip wrote before it stopped (a member larger than the archive said, a
    // full /tmp) goes again.
    char remove[kCommandSize];
    if (MakeCommand(remove, "rm -rf %s", PATH_OEM_DIR)) FUNC_RunTmpRemoval(remove);
    UPDATE_LOG_ONLY("tar file %s failed.\n", archive);
    return status;
  }
  // A piece that is there is loaded only when it is this run's own file.
  if ((Exists(PATH_OEM_MANUINFO) && !OwnPiece(PATH_OEM_MANUINFO)) ||
      UPDATE_LoadManuInfo(PATH_OEM_MANUINFO, nvram_listing) != 0) {
    UPDATE_LOG_ONLY("UPDATE_LoadManuInfo failed.\n");
  }
  if ((Exists(PATH_OEM_CFGINFO) && !OwnPiece(PATH_OEM_CFGINFO)) || UPDATE_LoadCfgInfo(PATH_OEM_CFGINFO) != 0) {
    UPDATE_LOG_ONLY("UPDATE_LoadCfgInfo failed.\n");
  }
  if (UPDATE_LoadLogoFile(OEM_LOGO_NAME) != 0) {
    UPDATE_LOG_ONLY("UPDATE_LoadLogoFile %s failed.\n", OEM_LOGO_NAME);
  }
  if (UPDATE_LoadResFile(OEM_RES_NAME) != 0) {
    UPDATE_LOG_ONLY("UPDATE_LoadLogoFile %s failed.\n", OEM_RES_NAME);
  }
  return 0;
}

int UPDATE_LoadManuInfo(const char* file, const char* nvram_listing) {
  UPDATE_LOG_ONLY("UPDATE_LoadManuInfo file : %s.\n", file);
  if (!Exists(file)) return 0;
  int r = UPDATE_AdaptManuInfo(file, PATH_OEM_MANUINFO_MERGED, nvram_listing);
  if (r != 0) {
    UPDATE_LOG_ONLY("UPDATE_AdaptManuInfo file failed: %s.\n", file);
    return r;
  }
  char command[kCommandSize];
  char word[kCommandSize];
  if (FUNC_ShellWord(PATH_OEM_MANUINFO_MERGED, word, sizeof word) != 0 ||
      !MakeCommand(command, "loadtools %s ManuInfo", word)) {
    return -1;
  }
  UPDATE_LOG_ONLY("%s\n", command);
  return FUNC_RunShell(command);
}

int UPDATE_AdaptManuInfo(const char* source, const char* output, const char* nvram_listing) {
  FILE* in = fopen(source, "r+");
  if (in == nullptr) {
    UPDATE_LOG("Read MaunInfoFile: %s failed\n", source);
    return -1;
  }
  char command[kCommandSize];
  char word[kCommandSize];
  if (FUNC_ShellWord(output, word, sizeof word) == 0 && MakeCommand(command, "rm -rf %s", word)) {
    FUNC_RunTmpRemoval(command);
  }
  // A fresh file: never written through a link left in its place.
  int fd = FUNC_CreateTmpFile(output, O_RDWR, 0644);
  FILE* out = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (out == nullptr) {
    if (fd >= 0) close(fd);
    UPDATE_LOG("Write MaunInfoFile: %s failed\n", output);
    fclose(in);
    return -1;
  }

  char piece[kLineSize];
  char replacement[kLineSize];
  bool line_start = true;
  bool skip_rest = false;  // the rest of a long line whose start was replaced
  bool failed = false;
  size_t len;
  while (!failed && (len = ReadPiece(in, piece)) > 0) {
    bool ends_line = piece[len - 1] == '\n';
    if (skip_rest) {
      skip_rest = !ends_line;
      continue;
    }
    const char* out_text = piece;
    size_t out_len = len;
    // Only the start of a line carries a key; the continuation of a long line never does.
    const char* key = line_start ? LineKey(piece, len) : nullptr;
    if (key != nullptr) {
      size_t got = QueryNvram(nvram_listing, key, replacement);
      if (got > 0) {
        out_text = replacement;
        out_len = got;
        skip_rest = !ends_line;
      }
    }
    if (fwrite(out_text, 1, out_len, out) != out_len) failed = true;
    line_start = ends_line;
  }
  if (ferror(in)) failed = true;
  if (fflush(out) != 0) failed = true;
  fclose(in);
  if (fclose(out) != 0) failed = true;
  if (failed) {
    UPDATE_LOG("Write MaunInfoFile: %s failed\n", output);
    return -1;
  }
  return 0;
}

int UPDATE_LoadCfgInfo(const char* file) {
  char command[kCommandSize];
  char word[kCommandSize];
  bool made = FUNC_ShellWord(file, word, sizeof word) == 0 &&
              MakeCommand(command, "loadtools %s CfgInfo", word);
  if (!Exists(file)) return 0;
  if (!made) return -1;
  UPDATE_LOG_ONLY("%s\n", command);
  return FUNC_RunShell(command);
}

int UPDATE_LoadLogoFile(const char* name) {
  char path[kCommandSize];
  if (snprintf(path, sizeof path, "%s/%s", PATH_OEM_DIR, name) >= static_cast<int>(sizeof path)) return -1;
  if (!Exists(path)) return 0;
  char moved[kCommandSize];
  if (snprintf(moved, sizeof moved, "%s/%s", "/tmp", name) >= static_cast<int>(sizeof moved)) return -1;
  // The flash tool reads the logo from a fixed name in /tmp, which only ever holds the
  // piece of this run (never an earlier pass's logo, never what someone else left).
  if (strcmp(moved, PATH_OEM_LOGO_MOVED) != 0 || !OwnPiece(path)) return -1;
  char command[kCommandSize];
  char word[kCommandSize];
  char moved_word[kCommandSize];
  if (FUNC_ShellWord(path, word, sizeof word) != 0 || FUNC_ShellWord(moved, moved_word, sizeof moved_word) != 0) {
    return -1;
  }
  if (FUNC_ClearTmpName(moved) != 0) {
    UPDATE_LOG_ONLY("cannot replace %s: %s.\n", moved, strerror(errno));
    return -1;
  }
  if (MakeCommand(command, "mv %s /tmp/", word)) FUNC_RunShell(command);
  if (FUNC_IsOwnTmpFile(moved) != 1) {
    UPDATE_LOG_ONLY("move %s to /tmp failed.\n", path);
    return -1;
  }
  if (!MakeCommand(command, "flash_tool w %s", moved_word)) return -1;
  UPDATE_LOG_ONLY("%s\n", command);
  return FUNC_RunShell(command);
}

int UPDATE_LoadResFile(const char* name) {
  char path[kCommandSize];
  if (snprintf(path, sizeof path, "%s/%s", PATH_OEM_DIR, name) >= static_cast<int>(sizeof path)) return -1;
  if (!Exists(path)) return 0;
  if (!OwnPiece(path)) return -1;
  char command[kCommandSize];
  char name_word[kCommandSize];
  char packed_word[kCommandSize];
  if (FUNC_ShellWord(name, name_word, sizeof name_word) != 0 ||
      FUNC_ShellWord(PATH_OEM_RES_PACKED, packed_word, sizeof packed_word) != 0) {
    return -1;
  }
  // tar writes into a file this run made just now; the command's status is that of
  // "cd -", so success is seen in what the file holds afterwards.
  if (FUNC_PrepareTmpFile(PATH_OEM_RES_PACKED, 0644) != 0) {
    UPDATE_LOG_ONLY("cannot replace %s: %s.\n", PATH_OEM_RES_PACKED, strerror(errno));
    return -1;
  }
  if (MakeCommand(command, "cd %s;tar zcvf %s %s;cd -", PATH_OEM_DIR, packed_word, name_word)) {
    FUNC_RunShell(command);
  }
  struct stat st;
  if (FUNC_IsOwnTmpFile(PATH_OEM_RES_PACKED) != 1 || lstat(PATH_OEM_RES_PACKED, &st) != 0 || st.st_size == 0) {
    UPDATE_LOG_ONLY("pack %s failed.\n", path);
    FUNC_ClearTmpName(PATH_OEM_RES_PACKED);
    return -1;
  }
  if (!MakeCommand(command, "flash_tool w %s", packed_word)) return -1;
  UPDATE_LOG_ONLY("%s\n", command);
  return FUNC_RunShell(command);
}
