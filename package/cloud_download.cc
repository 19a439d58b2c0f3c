#include "package/cloud_download.h"

// The table of transfer options uses the classic double-based progress callback and
// size queries, which newer libcurl headers mark deprecated.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "front/log.h"
#include "front/shell.h"
#include "front/tmp_file.h"
#include "front/update_request.h"
#include "package/progress.h"
#include "package/transport.h"

// Seconds below 1 byte/s after which an attempt ends with a time-out (and may resume).
// Product builds keep 30; only test builds shorten it.
#ifndef UPDATE_HTTP_LOW_SPEED_TIME
#define UPDATE_HTTP_LOW_SPEED_TIME 30
#endif

namespace {

// The progress data pointer; the callback does not use it.
int g_progress_tag = 0;

// Byte counts from the library as an unsigned number; negative or unknown gives 0.
uint64_t ToCount(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

void SetStat(DownloadStat* record, uint32_t stat) {
  pthread_mutex_lock(&g_ProgressMutex);
  record->Stat = stat;
  pthread_mutex_unlock(&g_ProgressMutex);
}

}  // namespace

size_t UPDATE_HttpWrite(void* data, size_t size, size_t count, void* file) {
  // The stream was made unbuffered when it was opened; flushing keeps every counted
  // byte in the file when an attempt ends.
  FILE* out = static_cast<FILE*>(file);
  size_t written = fwrite(data, size, count, out);
  fflush(out);
  usleep(1000);
  return written;
}

int UPDATE_HttpProgress(void*, double total, double now, double, double) {
  pthread_mutex_lock(&g_ProgressMutex);
  g_DownloadStat.Stat = DL_STAT_RUNNING;
  g_DownloadStat.DlTotal = total;
  g_DownloadStat.DlNow = now;
  // Until the server has stated a length the percentage cannot be computed: the last
  // value stays (0 after initialisation), so readers only ever see 0..100.
  if (total > 0 && now >= 0) {
    double rate = now * 100.0 / total;
    if (rate > 100.0) rate = 100.0;
    g_DownloadStat.DownladRate = static_cast<uint32_t>(rate);
  }
  pthread_mutex_unlock(&g_ProgressMutex);
  UPDATE_WriteDownloadStat();
  return 0;
}

int UPDATE_HttpDownload(DownloadStat* record) {
  if (record == nullptr) {
    UPDATE_LOG("Invalid param.\n");
    return -1;
  }
  char out_path[DOWNLOAD_OUT_PATH_SIZE];
  char url[DOWNLOAD_URL_SIZE];
  pthread_mutex_lock(&g_ProgressMutex);
  FUNC_CopyText(out_path, record->OutPath, sizeof out_path);
  FUNC_CopyText(url, record->Url, sizeof url);
  pthread_mutex_unlock(&g_ProgressMutex);

  int out_fd = FUNC_CreateTmpFile(out_path, O_RDWR, 0666);
  FILE* out = out_fd >= 0 ? fdopen(out_fd, "w+b") : nullptr;
  if (out == nullptr) {
    if (out_fd >= 0) close(out_fd);
    UPDATE_LOG("Fail to open file\n");
    return -1;
  }
  setvbuf(out, nullptr, _IONBF, 0);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    fclose(out);
    UPDATE_LOG("NULL pointer");
    return -1;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, UPDATE_HttpWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(UPDATE_HTTP_LOW_SPEED_TIME));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, UPDATE_HttpProgress);
  curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, &g_progress_tag);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);

  long received = 0;
  long attempt_offset = 0;
  long response = 0;
  double length = -1;
  CURLcode result;
  for (;;) {
    attempt_offset = received;
    result = curl_easy_perform(curl);
    response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    if (result != CURLE_OK || response != 200) {
      UPDATE_LOG("Http breakpoint transmission fails. err is %d/%d\n", static_cast<int>(result),
                 static_cast<int>(response));
    }
    length = -1;
    double got = 0;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD, &length);
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD, &got);
    uint64_t attempt_bytes = ToCount(got);
    received += static_cast<long>(attempt_bytes);
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM, received);
    // Resume only a stalled attempt that moved data and did not get everything; the
    // loop ends as soon as an attempt makes no progress.
    if (!(result == CURLE_OPERATION_TIMEDOUT && attempt_bytes >= 1 && attempt_bytes != ToCount(length))) break;
  }

  if (result != CURLE_OK) {
    curl_easy_cleanup(curl);
    SetStat(record, DL_STAT_FAILED);
    fclose(out);
    UPDATE_WriteDownloadStat();
    FUNC_RunShell("rm -rf /tmp/Program.bin /tmp/download_stat.log");
    UPDATE_LOG("Fail to call curl_easy_perform, err:%d", static_cast<int>(result));
    return DL_STAT_FAILED;
  }

  // A resumed last attempt (206) states the length of the remaining part only: the
  // package size is what came before it plus that part, so a good download that
  // resumed near its end is not taken for a missing file.
  int64_t size = length < 0 ? -1 : static_cast<int64_t>(ToCount(length));
  if (response == 206 && size >= 0) size += attempt_offset;
  uint32_t stat;
  if (size > CLOUD_MIN_PACKAGE_SIZE - 1) {
    stat = DL_STAT_RUNNING;
    SetStat(record, stat);
  } else {
    stat = DL_STAT_TOO_SMALL;
    SetStat(record, stat);
    UPDATE_WriteDownloadStat();
    UPDATE_LOG("File too small, maybe no file on website.");
  }
  curl_easy_cleanup(curl);
  fclose(out);
  return static_cast<int>(stat);
}

int UPDATE_CloudDownload(const char* url) {
  // Only a plain file counts as a package already here; a link is replaced.
  struct stat st;
  if (lstat(PACKAGE_DOWNLOAD_PATH, &st) == 0 && S_ISREG(st.st_mode)) return 0;
  if (url == nullptr) url = "";
  // A location cut to fit the record would fetch from somewhere else: refuse it.
  if (strlen(url) > DOWNLOAD_URL_SIZE - 1) {
    UPDATE_LOG("Download location longer than %d characters.\n", DOWNLOAD_URL_SIZE - 1);
    return DL_STAT_FAILED;
  }
  int result = UPDATE_InitDownloadStat(&g_DownloadStat);
  if (result != 0) {
    UPDATE_LOG("failed to init download stat");
    return result;
  }
  pthread_mutex_lock(&g_ProgressMutex);
  FUNC_CopyText(g_DownloadStat.Url, url, sizeof g_DownloadStat.Url);
  FUNC_CopyText(g_DownloadStat.OutPath, PACKAGE_DOWNLOAD_PATH, sizeof g_DownloadStat.OutPath);
  pthread_mutex_unlock(&g_ProgressMutex);
  return UPDATE_HttpDownload(&g_DownloadStat);
}
