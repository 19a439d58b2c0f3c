// The cloud transport: HTTP(S) download of the package with libcurl, resuming after
// stalls and publishing its progress in the download status record and file.
#pragma once

#include <cstddef>

#include "package/download_stat.h"

// A completed download must be larger than this to count as a package.
constexpr int CLOUD_MIN_PACKAGE_SIZE = 10240;

// Downloads url into /tmp/Program.bin unless that file exists already (then 0 and
// nothing is fetched). Returns 0, UPDATE_InitDownloadStat's -1, 4 for a location longer
// than the record holds, or UPDATE_HttpDownload's result.
int UPDATE_CloudDownload(const char* url);

// Downloads record->Url into record->OutPath. Returns 0 success, 2 too small (no file at
// the location), 4 transfer failed (package and status file removed), -1 without a
// record, when the output file cannot be opened or no library handle can be made.
int UPDATE_HttpDownload(DownloadStat* record);

// The library's write callback: writes size * count bytes to the FILE* file unbuffered,
// flushes, pauses 1 ms. Returns the number of items written.
size_t UPDATE_HttpWrite(void* data, size_t size, size_t count, void* file);

// The library's progress callback: publishes total/now and the download percentage in
// the record and the status file. Always returns 0.
int UPDATE_HttpProgress(void* user_data, double total, double now, double upload_total, double upload_now);
