#include "front/worker_thread.h"

#include <pthread.h>
#include <time.h>

#include <memory>
#include <new>

#include "front/update_flow.h"

// How the detached worker ends cleanly: it works on its own heap copy of the request
// and frees it itself, so the session may release its request whenever it returns. The
// worker counts itself out under g_worker_lock when its flow has returned; the session
// waits for that (bounded) right after the watch, so a worker that reported its end
// finishes its last steps (update record, clean-up) before the outcome and the exit.
// A worker still stuck after the bound (a watch time-out) is left running: it touches
// only its own copy, the guarded progress state and the log, whose handle is guarded so
// that a late record is written whole or skipped once the log is closed.
namespace {

pthread_mutex_t g_worker_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_worker_ended;
pthread_once_t g_worker_once = PTHREAD_ONCE_INIT;
int g_workers_running = 0;

void InitWorkerCond() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&g_worker_ended, &attr);
  pthread_condattr_destroy(&attr);
}

void CountWorkerIn() {
  pthread_mutex_lock(&g_worker_lock);
  ++g_workers_running;
  pthread_mutex_unlock(&g_worker_lock);
}

void CountWorkerOut() {
  pthread_mutex_lock(&g_worker_lock);
  --g_workers_running;
  pthread_cond_broadcast(&g_worker_ended);
  pthread_mutex_unlock(&g_worker_lock);
}

// What a started thread runs; owned by the starter until the thread runs, then by the
// thread.
struct WorkerStart {
  void (*Run)(void*);
  void* Arg;
};

void* RunWorker(void* arg) {
  {
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
    start->Run(start->Arg);
  }
  CountWorkerOut();
  return nullptr;
}

// The worker's copy of the request: owned by the starter until the thread runs, then by
// the thread.
using RequestCopy = std::unique_ptr<UpdateRequest>;

void RunRequest(void* arg) {
  const RequestCopy request(static_cast<UpdateRequest*>(arg));
  UPDATE_LoadUpdate(request.get());
}

// Attributes of a detached thread, released with their owner.
class DetachedThreadAttr {
 public:
  DetachedThreadAttr() : made_(pthread_attr_init(&attr_) == 0) {
    ready_ = made_ && pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED) == 0;
  }
  ~DetachedThreadAttr() {
    if (made_) pthread_attr_destroy(&attr_);
  }
  DetachedThreadAttr(const DetachedThreadAttr&) = delete;
  DetachedThreadAttr& operator=(const DetachedThreadAttr&) = delete;

  bool ready() const { return ready_; }
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_;
  bool made_;
  bool ready_ = false;
};

}  // namespace

int UPDATE_StartWorkerRunning(void (*run)(void*), void* arg) {
  pthread_once(&g_worker_once, InitWorkerCond);
  std::unique_ptr<WorkerStart> start(new (std::nothrow) WorkerStart{run, arg});
  if (start == nullptr) return -1;
  const DetachedThreadAttr attr;
  if (!attr.ready()) return -1;
  CountWorkerIn();
  pthread_t thread;
  if (pthread_create(&thread, attr.get(), RunWorker, start.get()) != 0) {
    CountWorkerOut();
    return -1;
  }
  start.release();  // the thread frees it
  return 0;
}

int UPDATE_StartWorker(const UpdateRequest* request) {
  RequestCopy copy(new (std::nothrow) UpdateRequest(*request));
  if (copy == nullptr) return -1;
  if (UPDATE_StartWorkerRunning(RunRequest, copy.get()) != 0) return -1;
  copy.release();  // the thread frees it
  return 0;
}

int UPDATE_WaitWorkerEnd(unsigned seconds) { return UPDATE_WaitWorkerEndMs(seconds * 1000u); }

int UPDATE_WaitWorkerEndMs(unsigned milliseconds, int* bound_reached) {
  pthread_once(&g_worker_once, InitWorkerCond);
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int timed_out = 0;
  pthread_mutex_lock(&g_worker_lock);
  while (g_workers_running > 0) {
    if (pthread_cond_timedwait(&g_worker_ended, &g_worker_lock, &deadline) != 0) {
      timed_out = 1;
      break;
    }
  }
  int running = g_workers_running;
  pthread_mutex_unlock(&g_worker_lock);
  if (bound_reached != nullptr) *bound_reached = timed_out;
  return running > 0 ? -1 : 0;
}
