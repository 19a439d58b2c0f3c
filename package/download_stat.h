// The download status record of a cloud download and its mirror file, which other
// programs on the device poll, plus the merge of the download rate into the update rate.
#pragma once

#include "base/paths.h"

#include <cstdint>

constexpr int DOWNLOAD_URL_SIZE = 256;
constexpr int DOWNLOAD_OUT_PATH_SIZE = 128;

// Values of DownloadStat::Stat.
enum DownloadStatus : uint32_t {
  DL_STAT_RUNNING = 0,    // running, or finished with a plausible size
  DL_STAT_INIT = 1,       // initialised, no data yet
  DL_STAT_TOO_SMALL = 2,  // finished, but too small to be a package
  DL_STAT_FAILED = 4,     // transfer failed; also a missing status file
  DL_STAT_UNREADABLE = 5, // the status file exists but cannot be opened
};

struct DownloadStat {
  double DlTotal;        // bytes to download in the current attempt (library's count)
  double DlNow;          // bytes downloaded so far in the current attempt
  double DlBefore;       // bytes of the earlier attempts: where the current one resumes
  uint32_t DownladRate;  // share of the whole package, 0..100; never falls within a download
  uint32_t Stat;         // DownloadStatus
  char Url[DOWNLOAD_URL_SIZE];  // non-empty once a cloud download started in this process
  char OutPath[DOWNLOAD_OUT_PATH_SIZE];
};

// The process-wide record, guarded by g_ProgressMutex (package/progress.h).
extern DownloadStat g_DownloadStat;

// Merges the download rate into percent: (percent + rate) / 2 while the status file
// says running or initialised; otherwise logs the failure, removes the package and the
// status file, and sets percent to 101.
void UPDATE_MergeRate(uint32_t* percent);

// Reads rate and status from the status file. A missing file gives status 4, rate 0;
// a file that cannot be opened leaves both untouched; a value that cannot be parsed
// reads as 0, and a rate above 100 reads as 100.
void UPDATE_ReadDownloadStat(uint32_t* rate, uint32_t* status);

// Clears record (status 1, rate 0, no bytes, no Url/OutPath) and writes the status file.
// Returns 0, or -1 without a record or when the file cannot be written.
int UPDATE_InitDownloadStat(DownloadStat* record);

// Rewrites the status file from g_DownloadStat under an exclusive advisory lock, then
// refreshes the update rate with UPDATE_SetRate(0). Another holder of the lock is waited
// for briefly (FUNC_LockWithin); past that the record is skipped (logged once). Returns
// 0 (also for a skipped record), or -1 when the file cannot be opened or written (the
// rate is then not refreshed). For the records of a running transfer.
int UPDATE_WriteDownloadStat();

// Writes the record that ends a download (Stat 0 for a finished package, 2 or 4) as
// UPDATE_WriteDownloadStat does, but waits up to 5 s for another holder of the lock.
// When the holder keeps it all that time (logged): a finished download's record is
// written over the old one without the lock, and a failure's status file is removed
// instead (a missing file reads as failed), so that the file never goes on saying
// running or initialised. The update rate is refreshed in every case. Returns 0, 1 when
// the lock was kept from it, or -1 when the file cannot be opened or written.
int UPDATE_WriteFinalDownloadStat();
