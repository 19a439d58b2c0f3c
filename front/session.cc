#include "front/session.h"

#include "base/paths.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/cmdline.h"
#include "front/instance_count.h"
#include "base/log.h"
#include "front/nor_unlock.h"
#include "package/package_names.h"
#include "front/relocate.h"
#include "front/result_report.h"
#include "front/start_record.h"
#include "front/watch.h"
#include "front/worker_thread.h"
#include "install/prompt.h"
#include "package/cloud_download.h"
#include "package/download_stat.h"
#include "package/progress.h"
#include "package/update_result.h"

namespace {

// pidof matches a process by the last part of its argv[0]; a full path as the name would
// never match, so an instance started by path would not see another one.
const char* ProgramName(const char* argv0) {
  const char* slash = strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

// A verify-only run writes no flash, so it has nothing to recover by a reboot.
void RebootUnlessVerifyOnly(bool verify_only) {
  if (!verify_only) UPDATE_Reboot();
}

// A packaged tool that reported no progress for the watch's whole limit is ended before
// the session goes on to its failure and reboot: a reboot must never cut a tool that
// still runs. It may ignore the polite signal; after the kill the wait is bounded, since
// a process that outlives SIGKILL is stuck in the kernel and only the reboot helps.
void StopPackagedTool() {
  if (UPDATE_ToolRunning() == 0) return;
  UPDATE_LOG("the packaged tool reported no progress, stopping it.\n");
  UPDATE_SignalTool(SIGTERM);
  if (UPDATE_WaitWorkerEnd(TOOL_TERM_WAIT) == 0) return;
  UPDATE_SignalTool(SIGKILL);
  if (UPDATE_WaitWorkerEnd(TOOL_KILL_WAIT) != 0) UPDATE_LOG("the packaged tool does not end.\n");
}

}  // namespace

int UPDATE_RunSession(int argc, char** argv, UpdateRequest* request) {
  const bool verify_only = request->CheckFlag == 1;

  if (UPDATE_RunFromRam(argv) != 0) {
    RebootUnlessVerifyOnly(verify_only);
    return RESULT_FAILED;
  }

  if (argc > 0 && FUNC_CountPid(ProgramName(argv[0])) > 1) {
    printf("Update is running, please wait.");
    fflush(stdout);
    return RESULT_FAILED;
  }

  UPDATE_OpenLog();
  UPDATE_LogStart(argc, argv, request);

  int remote = UPDATE_CheckRemote(request);
  if (remote != 0) {
    UPDATE_CloseLog();
    return remote;
  }

  // No other thread runs yet: the statically initialised mutex is unlocked and unused.
  pthread_mutex_destroy(&g_ProgressMutex);
  if (pthread_mutex_init(&g_ProgressMutex, nullptr) != 0) {
    UPDATE_LOG("Init mutex failed!");
    UPDATE_CloseLog();
    RebootUnlessVerifyOnly(verify_only);
    return RESULT_FAILED;
  }

  if (UPDATE_StartWorker(request) != 0) {
    UPDATE_LOG("load or update failed!");
    UPDATE_CloseLog();
    RebootUnlessVerifyOnly(verify_only);
    return RESULT_FAILED;
  }

  int result = UPDATE_WatchProgress();
  // Decided before anything is reported: a worker that goes on (a writer the console or
  // a slow medium held) writes nothing more to flash behind this outcome.
  if (result != 0) {
    UPDATE_GiveUpRun();
    // A download still under way would leave its record saying running.
    UPDATE_AbandonCloudDownload();
  }
  if (result == WATCH_TIMEOUT) StopPackagedTool();
  // A worker that reported its end finishes its last steps first; a stuck one is not
  // waited for (see front/worker_thread.cc).
  UPDATE_WaitWorkerEnd(result == WATCH_TIMEOUT ? 0 : WORKER_END_WAIT);

  if (result != 0) {
    if (request->CheckFlag == 0) {
      UPDATE_LOG("Update failed. System reboot soon...");
      request->RebootFlag = 1;
    } else {
      UPDATE_LOG("load or update failed!err:%d\n", result);
      request->RebootFlag = 0;
      UPDATE_CleanAll();
    }
  }

  UPDATE_UnlockNorFlash();

  if (result == 0) {
    UPDATE_ReportResult(request);
    if (request->RebootFlag == 1 && request->CheckFlag == 0) {
      UPDATE_LOG("Update success. System reboot now...");
      UPDATE_Reboot();
    }
  } else if (request->RebootFlag == 1) {
    UPDATE_Reboot();
  }

  // A prompt the worker is still blocked in must not leave the console raw.
  UPDATE_RestoreConsole();
  UPDATE_CloseLog();
  return result;
}

void UPDATE_Reboot() {
  const unsigned delays[] = {6, 2, 1};
  for (unsigned delay : delays) {
    sleep(delay);
    sync();
    kill(1, SIGTERM);
  }
  int fd = open("/proc/rmc/test", O_WRONLY);
  if (fd >= 0) {
    if (write(fd, "r", 1) < 0) {
      // the reset driver's answer does not change the outcome
    }
    close(fd);
  }
}
