#include "front/worker_thread.h"

#include <pthread.h>
#include <time.h>

#include <memory>
#include <new>

#include "front/update_flow.h"

// How the worker ends cleanly: it works on its own heap copy of the request and frees it
// itself, so the session may release its request whenever it returns. The worker counts
// itself out under g_worker_lock when its flow has returned; the session waits for that
// (bounded) right after the watch, so a worker that reported its end finishes its last
// steps (update record, clean-up) before the outcome and the exit. A worker that has
// counted out is then joined: its thread's own end (the per-thread destructors of the
// libraries it used, libcrypto's among them) must be over before the process exits, or
// the exit's clean-up of those libraries runs beside them and corrupts the heap.
// A worker still stuck after the bound (a watch time-out) is left running: it touches
// only its own copy, the guarded progress state and the log, whose handle is guarded so
// that a late record is written whole or skipped once the log is closed.
namespace {

pthread_mutex_t g_worker_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_worker_ended;
pthread_once_t g_worker_once = PTHREAD_ONCE_INIT;
int g_workers_running = 0;

// The started threads not joined yet, guarded by g_worker_lock. A thread that finds no
// free slot runs detached (only tests start that many).
constexpr int kWorkerSlots = 16;
struct WorkerSlot {
  bool Used;
  bool Returned;  // counted out: its join waits only for the thread's own end
  pthread_t Thread;
};
WorkerSlot g_slots[kWorkerSlots];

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

void CountWorkerOut(int slot) {
  pthread_mutex_lock(&g_worker_lock);
  --g_workers_running;
  if (slot >= 0) g_slots[slot].Returned = true;
  pthread_cond_broadcast(&g_worker_ended);
  pthread_mutex_unlock(&g_worker_lock);
}

// What a started thread runs; owned by the starter until the thread runs, then by the
// thread.
struct WorkerStart {
  void (*Run)(void*);
  void* Arg;
  int Slot;  // -1: detached
};

void* RunWorker(void* arg) {
  int slot;
  {
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
    slot = start->Slot;
    start->Run(start->Arg);
  }
  CountWorkerOut(slot);
  return nullptr;
}

// Takes a free slot (marked used) under g_worker_lock, or returns -1.
int TakeSlot() {
  pthread_mutex_lock(&g_worker_lock);
  int found = -1;
  for (int i = 0; i < kWorkerSlots && found < 0; ++i) {
    if (!g_slots[i].Used) {
      g_slots[i].Used = true;
      g_slots[i].Returned = false;
      found = i;
    }
  }
  pthread_mutex_unlock(&g_worker_lock);
  return found;
}

void FreeSlot(int slot) {
  pthread_mutex_lock(&g_worker_lock);
  g_slots[slot].Used = false;
  pthread_mutex_unlock(&g_worker_lock);
}

// Joins every worker that has counted out, each up to deadline (its thread's end runs
// only library destructors). Returns -1 when one of them had not ended by then (it stays
// to be joined by a later wait), else 0.
int JoinReturnedWorkers(const struct timespec& deadline) {
  int result = 0;
  for (int i = 0; i < kWorkerSlots; ++i) {
    pthread_mutex_lock(&g_worker_lock);
    const bool due = g_slots[i].Used && g_slots[i].Returned;
    const pthread_t thread = g_slots[i].Thread;
    pthread_mutex_unlock(&g_worker_lock);
    if (!due) continue;
    // Only this function joins, and only the session's thread (or a test's) waits.
    if (pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &deadline) != 0) {
      result = -1;
      continue;
    }
    FreeSlot(i);
  }
  return result;
}

// The worker's copy of the request: owned by the starter until the thread runs, then by
// the thread.
using RequestCopy = std::unique_ptr<UpdateRequest>;

void RunRequest(void* arg) {
  const RequestCopy request(static_cast<UpdateRequest*>(arg));
  UPDATE_LoadUpdate(request.get());
}

// Attributes of a worker thread, joinable or detached, released with their owner.
class WorkerThreadAttr {
 public:
  explicit WorkerThreadAttr(bool detached) : made_(pthread_attr_init(&attr_) == 0) {
    ready_ = made_ && pthread_attr_setdetachstate(
                          &attr_, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) == 0;
  }
  ~WorkerThreadAttr() {
    if (made_) pthread_attr_destroy(&attr_);
  }
  WorkerThreadAttr(const WorkerThreadAttr&) = delete;
  WorkerThreadAttr& operator=(const WorkerThreadAttr&) = delete;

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
  const int slot = TakeSlot();
  std::unique_ptr<WorkerStart> start(new (std::nothrow) WorkerStart{run, arg, slot});
  const WorkerThreadAttr attr(slot < 0);
  if (start == nullptr || !attr.ready()) {
    if (slot >= 0) FreeSlot(slot);
    return -1;
  }
  CountWorkerIn();
  // Under the lock: the thread's count-out cannot make the slot joinable before its id
  // is stored.
  pthread_mutex_lock(&g_worker_lock);
  pthread_t thread;
  const int created = pthread_create(&thread, attr.get(), RunWorker, start.get());
  if (created == 0 && slot >= 0) g_slots[slot].Thread = thread;
  pthread_mutex_unlock(&g_worker_lock);
  if (created != 0) {
    if (slot >= 0) FreeSlot(slot);
    CountWorkerOut(-1);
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
  if (running > 0) return -1;
  return JoinReturnedWorkers(deadline);
}
