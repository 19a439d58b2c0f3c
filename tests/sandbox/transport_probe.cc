// Runs the progress operations, status files and transports inside a sandbox. The
// arguments are a sequence of operations run in one process (so the in-memory record
// carries from one to the next); the log is open throughout. Results go to standard
// error, one line each; standard output carries the console text of the log.
//   url TEXT                   set the record's Url (a cloud download was started)
//   init | initnull            UPDATE_InitDownloadStat(record | none)       -> init=R
//   stat S RATE                set the record's Stat and DownladRate
//   write                      UPDATE_WriteDownloadStat                     -> write=R
//   progress TOTAL NOW         UPDATE_HttpProgress
//   before BYTES               set the record's DlBefore (a resumed attempt starts)
//   giveup                     UPDATE_GiveUpRun (the session gave the run up)
//   rate N                     UPDATE_SetRate(N)
//   fail CODE                  UPDATE_ReportFailure(CODE)
//   read                       UPDATE_ReadDownloadStat from 7/9             -> read=RATE/STATUS
//   merge N                    UPDATE_MergeRate(N)                          -> merge=N
//   show                       ProgressState and record                     -> err=E pct=P done=D stat=S rate=R
//   cmd TYPE REMOTE USER PASS NAME     UPDATE_BuildFetchCmd                -> cmd=R then the command
//   get TYPE REMOTE USER PASS NAME URL UPDATE_GetPackage                   -> get=R
//   head TYPE REMOTE USER PASS NAME URL UPDATE_GetPackageHead              -> head=R then the head text
//   cloud URL                  UPDATE_CloudDownload                         -> cloud=R
//   http                       UPDATE_HttpDownload(record) / (none)         -> http=R
//   resumewatch SIZE AT STEP   the session's watch over a cloud download of SIZE bytes
//                              whose first attempt stalled at AT bytes and whose resumed
//                              attempt brings STEP bytes per poll (a second in the
//                              product), fed to UPDATE_HttpProgress as the library does;
//                              then UPDATE_SetRate(100)   -> watch=R polls=N fell=F
//                              (F: times the status file's rate fell from one poll to the next)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "front/watch.h"
#include "package/cloud_download.h"
#include "package/download_stat.h"
#include "package/progress.h"
#include "package/transport.h"

namespace {
uint32_t U(const char* s) { return static_cast<uint32_t>(strtoul(s, nullptr, 10)); }

// Plays a download that stalled and resumed, one step per poll of the watch: the first
// attempt up to its stall, the resumed one starting from 0 with only the rest as its
// total (the record holding the earlier bytes, as the transfer sets it), then the end.
class ResumedDownload : public WatchPacer {
 public:
  ResumedDownload(double size, double at, double step) : size_(size), at_(at), step_(step) {}
  void Pause() override {
    ++polls;
    if (phase_ == 0) {
      UPDATE_HttpProgress(nullptr, size_, at_, 0, 0);
      phase_ = 1;
    } else if (phase_ == 1) {
      pthread_mutex_lock(&g_ProgressMutex);
      g_DownloadStat.DlBefore = at_;
      pthread_mutex_unlock(&g_ProgressMutex);
      UPDATE_HttpProgress(nullptr, 0, 0, 0, 0);
      phase_ = 2;
    } else if (phase_ == 2) {
      got_ = got_ + step_ < size_ - at_ ? got_ + step_ : size_ - at_;
      UPDATE_HttpProgress(nullptr, size_ - at_, got_, 0, 0);
      if (got_ >= size_ - at_) phase_ = 3;
    } else {
      UPDATE_SetRate(100);
    }
    uint32_t rate = 0, status = 0;
    UPDATE_ReadDownloadStat(&rate, &status);
    if (rate < last_rate_) ++fell;
    last_rate_ = rate;
  }
  int polls = 0;
  int fell = 0;

 private:
  double size_, at_, step_;
  double got_ = 0;
  int phase_ = 0;
  uint32_t last_rate_ = 0;
};

class NoTool : public ToolProgress {
 public:
  int Read(int32_t*) override { return 0; }
};
}  // namespace

int main(int argc, char** argv) {
  UPDATE_ResetProgress();
  UPDATE_OpenLog();
  int i = 1;
  auto need = [&](int n) {
    if (i + n >= argc) {
      fprintf(stderr, "probe: %s needs %d arguments\n", argv[i], n);
      exit(2);
    }
  };
  while (i < argc) {
    const char* op = argv[i];
    if (strcmp(op, "url") == 0) {
      need(1);
      snprintf(g_DownloadStat.Url, sizeof g_DownloadStat.Url, "%s", argv[i + 1]);
      i += 2;
    } else if (strcmp(op, "init") == 0) {
      fprintf(stderr, "init=%d\n", UPDATE_InitDownloadStat(&g_DownloadStat));
      i += 1;
    } else if (strcmp(op, "initnull") == 0) {
      fprintf(stderr, "init=%d\n", UPDATE_InitDownloadStat(nullptr));
      i += 1;
    } else if (strcmp(op, "stat") == 0) {
      need(2);
      g_DownloadStat.Stat = U(argv[i + 1]);
      g_DownloadStat.DownladRate = U(argv[i + 2]);
      i += 3;
    } else if (strcmp(op, "write") == 0) {
      fprintf(stderr, "write=%d\n", UPDATE_WriteDownloadStat());
      i += 1;
    } else if (strcmp(op, "progress") == 0) {
      need(2);
      UPDATE_HttpProgress(nullptr, atof(argv[i + 1]), atof(argv[i + 2]), 0, 0);
      i += 3;
    } else if (strcmp(op, "before") == 0) {
      need(1);
      pthread_mutex_lock(&g_ProgressMutex);
      g_DownloadStat.DlBefore = atof(argv[i + 1]);
      pthread_mutex_unlock(&g_ProgressMutex);
      i += 2;
    } else if (strcmp(op, "giveup") == 0) {
      UPDATE_GiveUpRun();
      i += 1;
    } else if (strcmp(op, "rate") == 0) {
      need(1);
      UPDATE_SetRate(U(argv[i + 1]));
      i += 2;
    } else if (strcmp(op, "fail") == 0) {
      need(1);
      UPDATE_ReportFailure(atoi(argv[i + 1]));
      i += 2;
    } else if (strcmp(op, "read") == 0) {
      uint32_t rate = 7, status = 9;
      UPDATE_ReadDownloadStat(&rate, &status);
      fprintf(stderr, "read=%u/%u\n", rate, status);
      i += 1;
    } else if (strcmp(op, "merge") == 0) {
      need(1);
      uint32_t percent = U(argv[i + 1]);
      UPDATE_MergeRate(&percent);
      fprintf(stderr, "merge=%u\n", percent);
      i += 2;
    } else if (strcmp(op, "show") == 0) {
      ProgressState p = UPDATE_GetProgress();
      fprintf(stderr, "err=%d pct=%d done=%d stat=%u rate=%u\n", p.ErrorCode, p.Percent, p.Done, g_DownloadStat.Stat,
             g_DownloadStat.DownladRate);
      i += 1;
    } else if (strcmp(op, "cmd") == 0) {
      need(5);
      char cmd[FETCH_CMD_SIZE];
      memset(cmd, 'x', sizeof cmd);
      int r = UPDATE_BuildFetchCmd(atoi(argv[i + 1]), argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5], "", cmd);
      fprintf(stderr, "cmd=%d\n%s\n", r, r == 0 ? cmd : "");
      i += 6;
    } else if (strcmp(op, "get") == 0) {
      need(6);
      fprintf(stderr, "get=%d\n", UPDATE_GetPackage(atoi(argv[i + 1]), argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5],
                                            argv[i + 6]));
      i += 7;
    } else if (strcmp(op, "head") == 0) {
      need(6);
      HeadBuffer head = {};
      char compat[1792] = {0};
      int r = UPDATE_GetPackageHead(atoi(argv[i + 1]), argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5],
                                    argv[i + 6], head, compat);
      fprintf(stderr, "head=%d\n%.256s\n", r, head);
      i += 7;
    } else if (strcmp(op, "cloud") == 0) {
      need(1);
      fprintf(stderr, "cloud=%d\n", UPDATE_CloudDownload(argv[i + 1]));
      i += 2;
    } else if (strcmp(op, "http") == 0) {
      fprintf(stderr, "http=%d\n", UPDATE_HttpDownload(nullptr));
      i += 1;
    } else if (strcmp(op, "resumewatch") == 0) {
      need(3);
      ResumedDownload download(atof(argv[i + 1]), atof(argv[i + 2]), atof(argv[i + 3]));
      NoTool tool;
      int r = UPDATE_WatchProgressWith(&download, &tool);
      fprintf(stderr, "watch=%d polls=%d fell=%d\n", r, download.polls, download.fell);
      i += 4;
    } else {
      fprintf(stderr, "probe: unknown operation %s\n", op);
      return 2;
    }
    fflush(stdout);
  }
  UPDATE_CloseLog();
  return 0;
}
