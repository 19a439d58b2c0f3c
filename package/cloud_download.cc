#include "package/cloud_download.h"

#include "base/paths.h"

// The table of transfer options uses the classic double-based progress callback and
// size queries, which newer libcurl headers mark deprecated.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/log.h"
#include "base/progress_line.h"
#include "base/shared_library.h"
#include "base/shell.h"
#include "base/text.h"
#include "base/tmp_file.h"
#include "base/unique_fd.h"
#include "package/progress.h"
#include "package/transport.h"
#include "package/update_request.h"
#include "base/tmp_removal.h"

// Seconds below 1 byte/s after which an attempt ends with a time-out (and may resume).
// Product builds keep 30; only test builds shorten it.
#ifndef UPDATE_HTTP_LOW_SPEED_TIME
#define UPDATE_HTTP_LOW_SPEED_TIME 30
#endif

// libcurl is loaded when the first cloud download starts, so that every other start of
// the executable (relaunch, flash tools, hand-over) does without it and its dependencies.
#ifndef UPDATE_CURL_SONAME
#define UPDATE_CURL_SONAME "libcurl.so.4"
#endif

namespace {

// The progress data pointer; the callback does not use it.
int g_progress_tag = 0;

struct CurlApi {
  decltype(&curl_easy_init) EasyInit;
  decltype(&curl_easy_setopt) EasySetopt;
  decltype(&curl_easy_perform) EasyPerform;
  decltype(&curl_easy_getinfo) EasyGetinfo;
  decltype(&curl_easy_cleanup) EasyCleanup;
};

CurlApi g_curl;
// A cloud download runs in this process and has not ended: from its record's set-up to
// the return of its transfer. Guarded by g_ProgressMutex.
bool g_download_open = false;
void* g_curl_library = nullptr;
pthread_mutex_t g_curl_load_mutex = PTHREAD_MUTEX_INITIALIZER;

// Loads libcurl once per process. Returns 0, or -1 with the loader's error in error.
int LoadCurl(char* error, size_t error_size) {
  const LibrarySymbol symbols[] = {
      LIBRARY_SYMBOL("curl_easy_init", g_curl.EasyInit),
      LIBRARY_SYMBOL("curl_easy_setopt", g_curl.EasySetopt),
      LIBRARY_SYMBOL("curl_easy_perform", g_curl.EasyPerform),
      LIBRARY_SYMBOL("curl_easy_getinfo", g_curl.EasyGetinfo),
      LIBRARY_SYMBOL("curl_easy_cleanup", g_curl.EasyCleanup),
  };
  pthread_mutex_lock(&g_curl_load_mutex);
  int result = FUNC_LoadLibrary(UPDATE_CURL_SONAME, &g_curl_library, symbols, sizeof symbols / sizeof symbols[0],
                                error, error_size);
  pthread_mutex_unlock(&g_curl_load_mutex);
  return result;
}

// What the progress callback last wrote to the status files during the running download,
// and when. An unchanged record is written again only a second or more after the last
// write: often enough that a reader watching the files' modification time sees a slow
// transfer alive, seldom enough to keep the per-chunk cost of the transfer down.
struct WrittenProgress {
  bool Valid;
  uint32_t Stat;
  uint32_t Rate;
  int64_t WrittenMs;  // monotonic clock
};
WrittenProgress g_written_progress;
constexpr int64_t kRewriteMs = 1000;

// Milliseconds on the monotonic clock: a step of the wall clock neither stalls nor
// hurries the rewrites.
int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Byte counts from the library as an unsigned number; negative or unknown gives 0.
uint64_t ToCount(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

// The download's line on a terminal: bytes so far and the whole package over every
// attempt (a resumed attempt counts from 0 again and states only what is left), the mean
// rate since the download started, the share.
struct DrawnDownload {
  int64_t StartMs;
  double LastBefore;  // the earlier attempts' bytes at the last callback
  bool EndShown;      // this attempt's end was drawn
};
DrawnDownload g_drawn_download;

// A byte count in the unit that keeps it short.
void Scaled(double bytes, double* value, const char** unit) {
  if (bytes >= 1024.0 * 1024.0) {
    *value = bytes / (1024.0 * 1024.0);
    *unit = "MiB";
  } else {
    *value = bytes / 1024.0;
    *unit = "KiB";
  }
}

void DrawDownload(double before, double total, double now) {
  if (!FUNC_ProgressOn()) return;
  DrawnDownload& drawn = g_drawn_download;
  if (before != drawn.LastBefore) {
    drawn.LastBefore = before;
    drawn.EndShown = false;
  }
  const double got = before + (now > 0 ? now : 0);
  const double elapsed = static_cast<double>(MonotonicMs() - drawn.StartMs) / 1000.0;
  double got_value, total_value, rate_value;
  const char *got_unit, *total_unit, *rate_unit;
  Scaled(got, &got_value, &got_unit);
  Scaled(elapsed > 0 ? got / elapsed : 0, &rate_value, &rate_unit);
  if (total > 0) {
    const double whole = before + total;
    Scaled(whole, &total_value, &total_unit);
    const unsigned percent = got >= whole ? 100u : static_cast<unsigned>(got * 100.0 / whole);
    // The end of the transfer is shown whatever the pace (once): the steps after it may
    // be silent for a while.
    if (now >= total && !drawn.EndShown) {
      drawn.EndShown = true;
      FUNC_ProgressShow("downloading: %.1f %s of %.1f %s (%u%%), %.1f %s/s", got_value, got_unit, total_value,
                        total_unit, percent, rate_value, rate_unit);
    } else {
      FUNC_ProgressUpdate("downloading: %.1f %s of %.1f %s (%u%%), %.1f %s/s", got_value, got_unit, total_value,
                          total_unit, percent, rate_value, rate_unit);
    }
  } else {
    FUNC_ProgressUpdate("downloading: %.1f %s, %.1f %s/s", got_value, got_unit, rate_value, rate_unit);
  }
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
  // A run the session gave up on has its download marked failed: the transfer stops
  // here, and no record of it says running again.
  if (UPDATE_RunGivenUp() != 0) {
    pthread_mutex_unlock(&g_ProgressMutex);
    return 1;
  }
  g_DownloadStat.Stat = DL_STAT_RUNNING;
  g_DownloadStat.DlTotal = total;
  g_DownloadStat.DlNow = now;
  // A resumed attempt counts from 0 and states only what is left: the share is taken of
  // the whole package, with the bytes of the earlier attempts on both sides. Until the
  // server has stated a length it cannot be computed, and a reply whose length does not
  // match the earlier ones must not pull it back: the figure only rises (0 after
  // initialisation), so readers, the merged rate and the session's watch, which counts
  // only a rise, see the download go on where it stopped.
  const double before = g_DownloadStat.DlBefore;
  if (total > 0 && now >= 0) {
    double rate = (before + now) * 100.0 / (before + total);
    if (rate > 100.0) rate = 100.0;
    const uint32_t share = static_cast<uint32_t>(rate);
    if (share > g_DownloadStat.DownladRate) g_DownloadStat.DownladRate = share;
  }
  WrittenProgress current = {true, g_DownloadStat.Stat, g_DownloadStat.DownladRate, MonotonicMs()};
  bool unchanged = g_written_progress.Valid && g_written_progress.Stat == current.Stat &&
                   g_written_progress.Rate == current.Rate;
  bool recent = g_written_progress.Valid && current.WrittenMs - g_written_progress.WrittenMs < kRewriteMs;
  pthread_mutex_unlock(&g_ProgressMutex);
  DrawDownload(before, total, now);
  if (unchanged && recent) return 0;
  if (UPDATE_WriteDownloadStat() == 0) g_written_progress = current;
  return 0;
}

namespace {

// Ends a download that failed: status 4 in the record and the status file, the package
// and the status file removed. The package goes first, so that whatever becomes of the
// record no run takes what was left of the transfer for a package.
void FailDownload(DownloadStat* record) {
  FUNC_ClearTmpName(PATH_PACKAGE);
  SetStat(record, DL_STAT_FAILED);
  UPDATE_WriteFinalDownloadStat();
  FUNC_RunTmpRemoval("rm -rf /tmp/Program.bin /tmp/download_stat.log");
}

struct StreamCloser {
  void operator()(FILE* stream) const { fclose(stream); }
};
using OutputStream = std::unique_ptr<FILE, StreamCloser>;

struct CurlCleanup {
  void operator()(CURL* curl) const { g_curl.EasyCleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

}  // namespace

CloudResult UPDATE_HttpDownload(DownloadStat* record) {
  if (record == nullptr) {
    UPDATE_LOG("Invalid param.\n");
    return CLOUD_NOT_STARTED;
  }
  char load_error[512];
  if (LoadCurl(load_error, sizeof load_error) != 0) {
    UPDATE_LOG("Cloud download unavailable, %s\n", load_error);
    FailDownload(record);
    return CLOUD_FAILED;
  }
  char out_path[DOWNLOAD_OUT_PATH_SIZE];
  char url[DOWNLOAD_URL_SIZE];
  pthread_mutex_lock(&g_ProgressMutex);
  FUNC_CopyText(out_path, record->OutPath, sizeof out_path);
  FUNC_CopyText(url, record->Url, sizeof url);
  g_written_progress.Valid = false;
  pthread_mutex_unlock(&g_ProgressMutex);
  g_drawn_download = {MonotonicMs(), 0, false};

  UniqueFd out_fd(FUNC_CreateTmpFile(out_path, O_RDWR, 0644));
  OutputStream output(out_fd.get() >= 0 ? fdopen(out_fd.get(), "w+b") : nullptr);
  if (!output) {
    UPDATE_LOG("Fail to open file\n");
    return CLOUD_NOT_STARTED;
  }
  out_fd.release();  // the stream owns it now
  FILE* out = output.get();
  setvbuf(out, nullptr, _IONBF, 0);
  CurlHandle handle(g_curl.EasyInit());
  if (!handle) {
    UPDATE_LOG("NULL pointer");
    return CLOUD_NOT_STARTED;
  }
  CURL* curl = handle.get();
  g_curl.EasySetopt(curl, CURLOPT_URL, url);
  g_curl.EasySetopt(curl, CURLOPT_WRITEFUNCTION, UPDATE_HttpWrite);
  g_curl.EasySetopt(curl, CURLOPT_WRITEDATA, out);
  g_curl.EasySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  g_curl.EasySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  g_curl.EasySetopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(UPDATE_HTTP_LOW_SPEED_TIME));
  g_curl.EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  g_curl.EasySetopt(curl, CURLOPT_PROGRESSFUNCTION, UPDATE_HttpProgress);
  g_curl.EasySetopt(curl, CURLOPT_PROGRESSDATA, &g_progress_tag);
  g_curl.EasySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  g_curl.EasySetopt(curl, CURLOPT_MAXREDIRS, 3L);
  // The package comes by HTTP or HTTPS, from the start and after every redirect (the
  // library applies this set to redirects too): another scheme (ftp, file, ...) would
  // fetch by a protocol whose reply codes the checks below do not judge (an FTP 226
  // looks like a 2xx), or read a local file. The library refuses the rest
  // (CURLE_UNSUPPORTED_PROTOCOL); a library that cannot be told so downloads nothing.
  if (g_curl.EasySetopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)) != CURLE_OK) {
    handle.reset();
    output.reset();
    FailDownload(record);
    UPDATE_LOG("Cloud download unavailable, the library cannot be limited to HTTP(S).\n");
    return CLOUD_FAILED;
  }
  // The 1 ms pause after each chunk sets the pace of the whole transfer; the kernel's
  // default timer slack (50 us) would stretch every pause by up to that much. The slack
  // belongs to this thread only and is restored afterwards.
  int timer_slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);

  long received = 0;
  long attempt_offset = 0;
  long response = 0;
  double length = -1;
  CURLcode result;
  for (;;) {
    attempt_offset = received;
    pthread_mutex_lock(&g_ProgressMutex);
    record->DlBefore = static_cast<double>(received);
    pthread_mutex_unlock(&g_ProgressMutex);
    result = g_curl.EasyPerform(curl);
    response = 0;
    g_curl.EasyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    if (result != CURLE_OK || response != 200) {
      UPDATE_LOG("Http breakpoint transmission fails. err is %d/%d\n", static_cast<int>(result),
                 static_cast<int>(response));
    }
    length = -1;
    double got = 0;
    g_curl.EasyGetinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD, &length);
    g_curl.EasyGetinfo(curl, CURLINFO_SIZE_DOWNLOAD, &got);
    uint64_t attempt_bytes = ToCount(got);
    received += static_cast<long>(attempt_bytes);
    g_curl.EasySetopt(curl, CURLOPT_RESUME_FROM, received);
    // Resume only a stalled attempt that moved data and did not get everything; the
    // loop ends as soon as an attempt makes no progress.
    if (!(result == CURLE_OPERATION_TIMEDOUT && attempt_bytes >= 1 && attempt_bytes != ToCount(length))) break;
  }
  if (timer_slack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(timer_slack), 0, 0, 0);
  handle.reset();
  output.reset();

  if (result != CURLE_OK) {
    FailDownload(record);
    UPDATE_LOG("Fail to call curl_easy_perform, err:%d", static_cast<int>(result));
    return CLOUD_FAILED;
  }

  // The library completes a transfer whatever the server answered: an error page, a
  // refused range (416) after a stall, or a body cut short can all end "without error".
  // Only a success reply (206 for a resumed attempt) that delivered every announced byte
  // is a package; a short reply of any status keeps its "no file" code.
  bool resumed = attempt_offset > 0;
  if (resumed && response != 206) {
    FailDownload(record);
    UPDATE_LOG("Http download failed, server replied %ld.\n", response);
    return CLOUD_FAILED;
  }
  // A resumed last attempt (206) states the length of the remaining part only: the
  // package size is what came before it plus that part, so a good download that
  // resumed near its end is not taken for a missing file.
  int64_t size = length < 0 ? -1 : static_cast<int64_t>(ToCount(length));
  if (resumed && size >= 0) size += attempt_offset;
  if (size <= CLOUD_MIN_PACKAGE_SIZE - 1) {
    // What came is an error page or a fragment: removed before the record, as for a
    // failure, so that no later run takes it for the package.
    FUNC_ClearTmpName(PATH_PACKAGE);
    SetStat(record, DL_STAT_TOO_SMALL);
    UPDATE_WriteFinalDownloadStat();
    UPDATE_LOG("File too small, maybe no file on website.");
    return CLOUD_TOO_SMALL;
  }
  if (response < 200 || response > 299) {
    FailDownload(record);
    UPDATE_LOG("Http download failed, server replied %ld.\n", response);
    return CLOUD_FAILED;
  }
  if (received != size) {
    FailDownload(record);
    UPDATE_LOG("Http download incomplete, %ld of %lld bytes.\n", received, static_cast<long long>(size));
    return CLOUD_FAILED;
  }
  // The end of the transfer has its own record: the last progress record may have been
  // skipped, or may come from before the last bytes. A run given up meanwhile keeps
  // its download failed.
  pthread_mutex_lock(&g_ProgressMutex);
  const bool given_up = UPDATE_RunGivenUp() != 0;
  if (!given_up) {
    record->Stat = DL_STAT_RUNNING;
    record->DownladRate = 100;
  }
  pthread_mutex_unlock(&g_ProgressMutex);
  if (given_up) {
    FailDownload(record);
    UPDATE_LOG("Http download given up.\n");
    return CLOUD_FAILED;
  }
  UPDATE_WriteFinalDownloadStat();
  return CLOUD_DONE;
}

CloudResult UPDATE_CloudDownload(const char* url) {
  // Only a plain file that this program left there counts as a package already here;
  // anything else (a link, a file someone else made or could write) is replaced.
  if (UPDATE_PackageLeftByOther() == 0 && FUNC_IsOwnTmpFile(PATH_PACKAGE) == 1) return CLOUD_DONE;
  if (url == nullptr) url = "";
  // A location cut to fit the record would fetch from somewhere else: refuse it.
  if (strlen(url) > DOWNLOAD_URL_SIZE - 1) {
    UPDATE_LOG("Download location longer than %d characters.\n", DOWNLOAD_URL_SIZE - 1);
    return CLOUD_FAILED;
  }
  if (UPDATE_InitDownloadStat(&g_DownloadStat) != 0) {
    UPDATE_LOG("failed to init download stat");
    return CLOUD_NOT_STARTED;
  }
  pthread_mutex_lock(&g_ProgressMutex);
  FUNC_CopyText(g_DownloadStat.Url, url, sizeof g_DownloadStat.Url);
  FUNC_CopyText(g_DownloadStat.OutPath, PATH_PACKAGE, sizeof g_DownloadStat.OutPath);
  // From here a session that gives up finds the download open; one that gave up before
  // has its transfer stop at the first progress report.
  g_download_open = true;
  pthread_mutex_unlock(&g_ProgressMutex);
  CloudResult result = UPDATE_HttpDownload(&g_DownloadStat);
  pthread_mutex_lock(&g_ProgressMutex);
  g_download_open = false;
  pthread_mutex_unlock(&g_ProgressMutex);
  return result;
}

void UPDATE_AbandonCloudDownload() {
  pthread_mutex_lock(&g_ProgressMutex);
  // Only a record that still says initialised or running: an ended download has its
  // own final record (a failure's already removed).
  const bool open = g_download_open &&
                    (g_DownloadStat.Stat == DL_STAT_RUNNING || g_DownloadStat.Stat == DL_STAT_INIT);
  if (open) g_DownloadStat.Stat = DL_STAT_FAILED;
  pthread_mutex_unlock(&g_ProgressMutex);
  if (!open) return;
  UPDATE_LOG("the download was given up.\n");
  // The package first, as for any failed download; the final record's rate merge then
  // reports the failure and removes the status file.
  FUNC_ClearTmpName(PATH_PACKAGE);
  UPDATE_WriteFinalDownloadStat();
}
