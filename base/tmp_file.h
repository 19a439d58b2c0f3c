// Files this program writes under fixed names in /tmp. Anyone may create names there,
// so a link (or a FIFO, or a second name of another file) may wait at such a name: it
// is never followed or written through.
#pragma once

#include <sys/types.h>

// Removes whatever is at path unless it is a directory. Returns 0 when the name is free,
// -1 with errno set otherwise (EISDIR when a directory is in the way).
int FUNC_ClearTmpName(const char* path);

// What runs between the removal of the name and the creation of the new file: nothing in
// the product; tests make someone else's file appear at that instant.
struct TmpNameRace {
  void (*Between)(const char* path, void* context);
  void* Context;
};

// Creates path anew as an empty plain file: FUNC_ClearTmpName, then open with flags |
// O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC and mode. A name made by someone else in
// between is never opened: the removal and creation are tried again, three times in
// all. Returns the descriptor, or -1 with errno set (EEXIST when the name was taken
// every time).
int FUNC_CreateTmpFile(const char* path, int flags, mode_t mode, const TmpNameRace* race = nullptr);

// Opens path for writing (flags: O_WRONLY or O_RDWR, optionally O_TRUNC, O_SYNC) without
// following a link. A plain file with a single name is opened in place, so its readers
// and their locks keep working; anything else there is replaced as by
// FUNC_CreateTmpFile. Returns the descriptor, or -1 with errno set.
int FUNC_OpenTmpFile(const char* path, int flags, mode_t mode);

// Makes path an empty plain file of this process, closed, so that a command run next
// writes into it without following anything (in the sticky /tmp nobody else can
// replace it). Returns 0, or -1 with errno set.
int FUNC_PrepareTmpFile(const char* path, mode_t mode);

// 1 when path (not followed) is a plain file of this process's user that neither group
// nor others may write: nobody else can have changed it or hold it open for writing. 0
// for anything else there, -1 with errno set when nothing is there or it cannot be seen.
int FUNC_IsOwnPlainFile(const char* path);
