/* emu_fault.so: a fault point for the fault sweep, loaded with LD_PRELOAD into the update
 * tool and every dynamic program it starts (its own flash applets, mtd-utils' nandwrite
 * and ubiupdatevol). It stops one process at one chosen operation on one device so that a
 * scenario can inject a fault there (cut the power, kill the process, fill /tmp, mark a
 * block bad), then lets it go on.
 *
 * /emu/state/fault.arm, read once when a process starts, holds one line "KIND PATH N":
 *   erase PATH N   before the Nth erase (MEMERASE) of PATH by one process
 *   write PATH N   after the first write into the Nth distinct 128 KiB block of PATH
 *                  (MEMWRITE, write, pwrite), counted in one process; on a UBI volume
 *                  being updated (/dev/ubi*), after its Nth write (one block each)
 *   read PATH N    before the first read of the Nth distinct 128 KiB block of PATH
 *   ebch PATH N    after the atomic change of logical erase block N of a UBI volume
 *                  starts (UBI_IOCEBCH), before its data is written
 *   exec PATH WORD when a process starts whose argv[0] is PATH and argv[1] is WORD
 * The first process that reaches the point creates /emu/state/fault.hit ("PID KIND PATH
 * OFFSET", made exclusively: one hit per arming) and waits until /emu/state/fault.go
 * exists, at most 300 s. Without an arm file the library does nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <mtd/ubi-user.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define ARM_FILE "/emu/state/fault.arm"
#define HIT_FILE "/emu/state/fault.hit"
#define GO_FILE "/emu/state/fault.go"
#define BLOCK 131072
#define MAX_FD 1024

enum { K_NONE, K_ERASE, K_WRITE, K_READ, K_EBCH, K_EXEC };

static int kind = K_NONE;
static char path[128];
static char word[64];
static long want;          /* N of the arm line */
static long count;         /* erases, or distinct blocks seen, in this process */
static long last_block = -1;
static signed char fd_state[MAX_FD]; /* 0 unknown, 1 the armed path, -1 another file */
/* Bytes written so far through write() to a UBI volume being updated: its position does
 * not move while an update streams in. */
static long long streamed[MAX_FD];

static void wait_released(const char* what, long long offset) {
  char line[256];
  int n = snprintf(line, sizeof line, "%ld %s %s %lld\n", (long)getpid(), what, path, offset);
  int fd = (int)syscall(SYS_openat, AT_FDCWD, HIT_FILE, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return; /* hit already used */
  if (n > 0) (void)syscall(SYS_write, fd, line, (size_t)n);
  syscall(SYS_close, fd);
  kind = K_NONE;
  for (int i = 0; i < 3000; ++i) {
    if (access(GO_FILE, F_OK) == 0) return;
    struct timespec t = {0, 100 * 1000 * 1000};
    nanosleep(&t, NULL);
  }
}

static int armed_fd(int fd) {
  if (kind == K_NONE || fd < 0 || fd >= MAX_FD) return 0;
  if (fd_state[fd] == 0) {
    char link[64], target[160];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = 0;
    fd_state[fd] = strcmp(target, path) == 0 ? 1 : -1;
    if (getenv("EMU_FAULT_DEBUG") != NULL) fprintf(stderr, "emu_fault: pid %d fd %d is %s\n", (int)getpid(), fd, target);
  }
  return fd_state[fd] == 1;
}

/* A read or write at offset: true when it is the first touching the wanted block. */
static int reaches(long long offset) {
  long block = (long)(offset / BLOCK);
  if (block == last_block) return 0;
  last_block = block;
  return ++count == want;
}

static long long position(int fd) { return (long long)lseek(fd, 0, SEEK_CUR); }

__attribute__((constructor)) static void arm(void) {
  FILE* f = fopen(ARM_FILE, "re");
  if (f == NULL) return;
  char k[16], third[64];
  if (fscanf(f, "%15s %127s %63s", k, path, third) == 3) {
    if (strcmp(k, "exec") == 0) {
      kind = K_EXEC;
      snprintf(word, sizeof word, "%s", third);
    } else {
      want = strtol(third, NULL, 10);
      kind = strcmp(k, "erase") == 0 ? K_ERASE : strcmp(k, "write") == 0 ? K_WRITE
           : strcmp(k, "read") == 0 ? K_READ : strcmp(k, "ebch") == 0 ? K_EBCH : K_NONE;
    }
  }
  fclose(f);
  if (getenv("EMU_FAULT_DEBUG") != NULL) fprintf(stderr, "emu_fault: pid %d kind %d path %s want %ld\n", (int)getpid(), kind, path, want);
  if (kind != K_EXEC) return;
  kind = K_NONE;
  char args[512];
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = read(fd, args, sizeof args - 1);
  close(fd);
  if (n <= 0) return;
  args[n] = 0;
  size_t first = strlen(args);
  if (strcmp(args, path) == 0 && (ssize_t)first + 1 < n && strcmp(args + first + 1, word) == 0) {
    wait_released("exec", 0);
  }
}

#define REAL(name) static __typeof__(name)* real_##name; if (!real_##name) real_##name = dlsym(RTLD_NEXT, #name)

int close(int fd) {
  REAL(close);
  if (fd >= 0 && fd < MAX_FD) fd_state[fd] = 0, streamed[fd] = 0;
  return real_close(fd);
}

static int ioctl_common(int (*real)(int, unsigned long, ...), int fd, unsigned long request, void* arg) {
  if (!armed_fd(fd)) return real(fd, request, arg);
  if (kind == K_ERASE && (request == MEMERASE || request == MEMERASE64)) {
    long long start = request == MEMERASE ? ((struct erase_info_user*)arg)->start
                                          : (long long)((struct erase_info_user64*)arg)->start;
    if (++count == want) wait_released("erase", start);
    return real(fd, request, arg);
  }
  int r = real(fd, request, arg);
  if (r == 0 && kind == K_WRITE && request == MEMWRITE) {
    long long start = (long long)((struct mtd_write_req*)arg)->start;
    if (reaches(start)) wait_released("write", start);
  } else if (r == 0 && kind == K_EBCH && request == UBI_IOCEBCH && ((struct ubi_leb_change_req*)arg)->lnum == want) {
    wait_released("ebch", want);
  }
  return r;
}

int ioctl(int fd, unsigned long request, ...) {
  REAL(ioctl);
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return ioctl_common(real_ioctl, fd, request, arg);
}

static void after_write(int fd, long long at, ssize_t r) {
  if (r > 0 && kind == K_WRITE && armed_fd(fd) && reaches(at)) wait_released("write", at);
}

static void before_read(int fd, long long at) {
  if (kind == K_READ && armed_fd(fd) && reaches(at)) wait_released("read", at);
}

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  if (kind != K_WRITE || !armed_fd(fd)) return real_write(fd, buf, n);
  const int volume = strncmp(path, "/dev/ubi", 8) == 0;
  long long at = volume ? streamed[fd] : position(fd);
  ssize_t r = real_write(fd, buf, n);
  if (volume) {
    if (r > 0 && ++count == want) wait_released("write", at);
    if (r > 0) streamed[fd] += r;
    return r;
  }
  after_write(fd, at, r);
  return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL(pwrite);
  ssize_t r = real_pwrite(fd, buf, n, at);
  after_write(fd, (long long)at, r);
  return r;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  REAL(pwrite64);
  ssize_t r = real_pwrite64(fd, buf, n, at);
  after_write(fd, (long long)at, r);
  return r;
}

ssize_t read(int fd, void* buf, size_t n) {
  REAL(read);
  if (kind == K_READ && armed_fd(fd)) before_read(fd, position(fd));
  return real_read(fd, buf, n);
}

ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
  REAL(read);
  (void)buflen;
  if (kind == K_READ && armed_fd(fd)) before_read(fd, position(fd));
  return real_read(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  REAL(pread);
  before_read(fd, (long long)at);
  return real_pread(fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
  REAL(pread64);
  before_read(fd, (long long)at);
  return real_pread64(fd, buf, n, at);
}

ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t buflen) {
  REAL(pread);
  (void)buflen;
  before_read(fd, (long long)at);
  return real_pread(fd, buf, n, at);
}

ssize_t __pread64_chk(int fd, void* buf, size_t n, off64_t at, size_t buflen) {
  REAL(pread64);
  (void)buflen;
  before_read(fd, (long long)at);
  return real_pread64(fd, buf, n, at);
}
