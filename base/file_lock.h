// Advisory locks on files that other programs also lock: a writer waits for another
// holder only so long, so that no reader can hold up the update.
#pragma once

// The wait for another holder: Tries attempts in all, Pause between two of them.
struct LockWait {
  int Tries;
  void (*Pause)(void* context);
  void* Context;
};

// Takes an exclusive flock on fd. Another holder is waited for as wait says (nullptr: 10
// attempts 5 ms apart, about 45 ms) and no longer. Returns 0 when the lock is held, -1
// with errno set otherwise (EWOULDBLOCK when another holder kept it all along).
int FUNC_LockWithin(int fd, const LockWait* wait = nullptr);
