#include "package/download_stat.h"

#include "base/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/log.h"
#include "base/shell.h"
#include "base/tmp_file.h"
#include "base/unique_fd.h"
#include "package/progress.h"
#include "base/tmp_removal.h"

DownloadStat g_DownloadStat;

namespace {

constexpr int kRecordBufferSize = 1000;
constexpr const char* kRecordFormat = "Stat:%u,DownladRate:%u";
// A lock that is kept from the writer is logged once per process, not at every record.
std::atomic<bool> g_lock_skip_logged{false};

// Opened write-only for synchronous writes, created 0644 when missing: other programs
// read it, none but this one writes it.
int OpenStatusFile(int extra_flags) {
  return FUNC_OpenTmpFile(PATH_DOWNLOAD_STAT, O_WRONLY | O_SYNC | extra_flags, 0644);
}

// Accepts "<key><digits>" at *p, advancing past it. Returns false (nothing stored) when
// the key or the first digit is missing. Digits saturate instead of wrapping.
bool ParseField(const char** p, const char* key, uint32_t* value) {
  size_t key_len = strlen(key);
  if (strncmp(*p, key, key_len) != 0) return false;
  const char* q = *p + key_len;
  if (*q < '0' || *q > '9') return false;
  uint64_t v = 0;
  while (*q >= '0' && *q <= '9') {
    v = v * 10 + static_cast<uint64_t>(*q - '0');
    if (v > UINT32_MAX) v = UINT32_MAX;
    ++q;
  }
  *value = static_cast<uint32_t>(v);
  *p = q;
  return true;
}

}  // namespace

void UPDATE_ReadDownloadStat(uint32_t* rate, uint32_t* status) {
  struct stat st;
  if (lstat(PATH_DOWNLOAD_STAT, &st) != 0 && errno == ENOENT) {
    *status = DL_STAT_FAILED;
    *rate = 0;
    return;
  }
  // A link at the name is not read through: it reads as a file that cannot be opened.
  int fd = open(PATH_DOWNLOAD_STAT, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (file == nullptr && fd >= 0) close(fd);
  if (file == nullptr) {
    UPDATE_LOG("failed to open");
    return;
  }
  // Someone else's file at the name (or one they may write) is no record of this run.
  struct stat own;
  if (fstat(fileno(file), &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != geteuid() ||
      (own.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fclose(file);
    UPDATE_LOG("failed to open");
    return;
  }
  // One record is a few dozen characters; whatever follows it (or a huge line of
  // garbage) is never read.
  char text[64];
  size_t n = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[n] = '\0';

  uint32_t read_status = 0;
  uint32_t read_rate = 0;
  const char* p = text;
  if (ParseField(&p, "Stat:", &read_status)) ParseField(&p, ",DownladRate:", &read_rate);
  // Readers rely on 0..100; a foreign value above it must not push the merged update
  // rate out of range.
  if (read_rate > 100) read_rate = 100;
  *rate = read_rate;
  *status = read_status;
}

void UPDATE_MergeRate(uint32_t* percent) {
  uint32_t rate = 0;
  uint32_t status = DL_STAT_UNREADABLE;
  UPDATE_ReadDownloadStat(&rate, &status);
  if (status == DL_STAT_RUNNING || status == DL_STAT_INIT) {
    *percent = (*percent + rate) / 2;
    return;
  }
  UPDATE_LOG("Download failed err is[%u]\n", status);
  FUNC_RunTmpRemoval("rm -rf /tmp/Program.bin /tmp/download_stat.log");
  *percent = 101;
}

int UPDATE_InitDownloadStat(DownloadStat* record) {
  if (record == nullptr) {
    UPDATE_LOG("Invalid param.");
    return -1;
  }
  pthread_mutex_lock(&g_ProgressMutex);
  record->DlNow = 0;
  record->DlTotal = 0;
  record->DlBefore = 0;
  record->Stat = DL_STAT_INIT;
  record->DownladRate = 0;
  memset(record->Url, 0, sizeof record->Url);
  memset(record->OutPath, 0, sizeof record->OutPath);
  uint32_t stat_value = record->Stat;
  uint32_t rate_value = record->DownladRate;
  pthread_mutex_unlock(&g_ProgressMutex);

  char text[kRecordBufferSize];
  int len = snprintf(text, sizeof text, kRecordFormat, stat_value, rate_value);
  if (len < 0 || len > kRecordBufferSize - 1) {
    UPDATE_LOG("Invalid param, maxLen=%d, strLen=%d.", kRecordBufferSize, len);
    return -1;
  }
  int fd = OpenStatusFile(O_TRUNC);
  if (fd < 0) {
    UPDATE_LOG("failed to open");
    return -1;
  }
  if (FUNC_WriteAll(fd, text, static_cast<size_t>(len)) != 0) {
    UPDATE_LOG("failed to write");
    close(fd);
    return -1;
  }
  close(fd);
  return 0;
}

namespace {

void PauseTenMs(void*) { usleep(10000); }
// The wait of a record that ends a download, about 5 s: a reader that keeps the lock
// longer than that is not reading the file, it is in the way.
const LockWait kFinalWait = {500, PauseTenMs, nullptr};

enum RecordWrite { RECORD_WRITTEN = 0, RECORD_LOCK_KEPT = 1, RECORD_ERROR = -1 };

// The record text of g_DownloadStat; returns its length.
size_t FormatRecord(char (&text)[kRecordBufferSize], uint32_t* stat) {
  pthread_mutex_lock(&g_ProgressMutex);
  uint32_t stat_value = g_DownloadStat.Stat;
  uint32_t rate_value = g_DownloadStat.DownladRate;
  pthread_mutex_unlock(&g_ProgressMutex);
  if (stat != nullptr) *stat = stat_value;
  int len = snprintf(text, sizeof text, kRecordFormat, stat_value, rate_value);
  return len < 0 ? 0 : static_cast<size_t>(len);
}

// Replaces the status file's text under an exclusive lock, waiting for another holder as
// wait says. When the holder keeps it and over_lock is set, the text goes over the old
// one without the lock, written before the file is cut to it, so that no reader ever
// finds the file empty.
RecordWrite WriteRecord(const char* text, size_t len, const LockWait* wait, bool over_lock) {
  UniqueFd fd(OpenStatusFile(0));
  if (!fd.ok()) {
    UPDATE_LOG("failed to open");
    return RECORD_ERROR;
  }
  // Truncate only once the lock is held, so that a cooperating reader that locks never
  // sees the file empty between two records.
  if (FUNC_LockWithin(fd.get(), wait) == 0) {
    bool written = ftruncate(fd.get(), 0) == 0 && FUNC_WriteAll(fd.get(), text, len) == 0;
    flock(fd.get(), LOCK_UN);
    if (!written) {
      UPDATE_LOG("failed to write");
      return RECORD_ERROR;
    }
    return RECORD_WRITTEN;
  }
  if (over_lock &&
      (FUNC_WriteAll(fd.get(), text, len) != 0 || ftruncate(fd.get(), static_cast<off_t>(len)) != 0)) {
    UPDATE_LOG("failed to write");
    return RECORD_ERROR;
  }
  return RECORD_LOCK_KEPT;
}

}  // namespace

int UPDATE_WriteDownloadStat() {
  char text[kRecordBufferSize];
  size_t len = FormatRecord(text, nullptr);
  // Anyone who can read the file can lock it: a holder that keeps the lock past a short
  // wait costs this record (the next one a second later at most tries again), never the
  // download.
  RecordWrite result = WriteRecord(text, len, nullptr, false);
  if (result == RECORD_ERROR) return -1;
  if (result == RECORD_LOCK_KEPT && !g_lock_skip_logged.exchange(true)) {
    UPDATE_LOG_ONLY("%s is locked by another program, download status not written.\n", PATH_DOWNLOAD_STAT);
  }
  UPDATE_SetRate(0);
  return 0;
}

int UPDATE_WriteFinalDownloadStat() {
  char text[kRecordBufferSize];
  uint32_t stat = DL_STAT_FAILED;
  size_t len = FormatRecord(text, &stat);
  bool finished = stat == DL_STAT_RUNNING;
  // A skipped final record would leave "running" or "initialised" for good: readers, the
  // rate merge and the next run would take a download that ended for one still going.
  RecordWrite result = WriteRecord(text, len, &kFinalWait, finished);
  if (result == RECORD_ERROR) return -1;
  if (result == RECORD_LOCK_KEPT) {
    if (finished) {
      UPDATE_LOG_ONLY("%s is locked by another program, final download status written without the lock.\n",
                      PATH_DOWNLOAD_STAT);
    } else {
      UPDATE_LOG_ONLY("%s is locked by another program, download status removed instead.\n", PATH_DOWNLOAD_STAT);
      FUNC_ClearTmpName(PATH_DOWNLOAD_STAT);
    }
  }
  UPDATE_SetRate(0);
  return result == RECORD_LOCK_KEPT ? 1 : 0;
}
