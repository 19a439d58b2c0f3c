// The cloud transport: HTTP(S) download of the package with libcurl, resuming after
// stalls and publishing its progress in the download status record and file.
#pragma once

#include <cstddef>

#include "package/download_stat.h"

// A completed download must be larger than this to count as a package.
constexpr int CLOUD_MIN_PACKAGE_SIZE = 10240;

// How a cloud download ended. The first three are the download statuses that the record
// and the status file are left with; CLOUD_NOT_STARTED means nothing was transferred and
// the status file was not given an outcome. The numbers reach the exit status.
enum CloudResult : int {
  CLOUD_DONE = DL_STAT_RUNNING,        // the package is in place
  CLOUD_TOO_SMALL = DL_STAT_TOO_SMALL, // no file at the location: what came is removed
  CLOUD_FAILED = DL_STAT_FAILED,       // transfer failed: package and status file removed
  CLOUD_NOT_STARTED = -1,              // no record, status file not prepared, output file
                                       // not opened, or no library handle
};

// Downloads url into /tmp/Program.bin unless that file exists already (then CLOUD_DONE
// and nothing is fetched). A location longer than the record holds is CLOUD_FAILED.
CloudResult UPDATE_CloudDownload(const char* url);

// The session gave the run up (UPDATE_GiveUpRun) while a cloud download may still be
// under way: a download that has not ended is marked failed at once in the record and
// the status file, which is then removed with the package (as after any failed
// download), so that no reader takes it for running or finished; its transfer stops at
// the library's next progress report. A download that ended keeps its record.
void UPDATE_AbandonCloudDownload();

// Downloads record->Url into record->OutPath.
CloudResult UPDATE_HttpDownload(DownloadStat* record);

// The library's write callback: writes size * count bytes to the FILE* file unbuffered,
// flushes, pauses 1 ms. Returns the number of items written.
size_t UPDATE_HttpWrite(void* data, size_t size, size_t count, void* file);

// The library's progress callback: publishes total/now of this attempt and the share of
// the whole package (the bytes of the earlier attempts, DlBefore, counted on both sides;
// it never falls) in the record and the status file. The status files are rewritten
// when the record changes, and at the first call a second or more after the last
// rewrite even when it does not. Returns 0, or 1 (the library then ends the transfer)
// once the run was given up.
int UPDATE_HttpProgress(void* user_data, double total, double now, double upload_total, double upload_now);
