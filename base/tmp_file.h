// The door to /tmp. Anyone may create names there, so a link, a FIFO, a folder, a second
// name of another file or someone else's file may wait at any fixed name: none is ever
// followed, written through or trusted. Names this run makes are made fresh with an
// explicit mode; names a peer leaves count only when root (this process's user) left
// them and nobody else can change them. base/paths.h lists every name with its kind.
#pragma once

#include <sys/types.h>

// Removes whatever is at path, a folder with all it holds included, never following a
// link. Returns 0 when the name is free, -1 with errno set otherwise.
int FUNC_ClearTmpName(const char* path);

// What runs between the removal of the name and the creation of the new file: nothing in
// the product; tests make someone else's file appear at that instant.
struct TmpNameRace {
  void (*Between)(const char* path, void* context);
  void* Context;
};

// Creates path anew as an empty plain file of this process with exactly mode, whatever
// the umask: FUNC_ClearTmpName, then open with flags | O_CREAT | O_EXCL | O_NOFOLLOW |
// O_CLOEXEC. A name made by someone else in between is never opened: the removal and
// creation are tried again, three times in all. Returns the descriptor, or -1 with errno
// set (EEXIST when the name was taken every time).
int FUNC_CreateTmpFile(const char* path, int flags, mode_t mode, const TmpNameRace* race = nullptr);

// Opens path for writing (flags: O_WRONLY or O_RDWR, optionally O_TRUNC, O_SYNC) without
// following a link. A file this process left there (FUNC_IsOwnTmpFile) is opened in
// place, so its readers and their locks keep working; anything else there is replaced
// as by FUNC_CreateTmpFile. Returns the descriptor, or -1 with errno set.
int FUNC_OpenTmpFile(const char* path, int flags, mode_t mode);

// Makes path an empty plain file of this process with mode, closed, so that a command run
// next writes into it without following anything (in the sticky /tmp nobody else can
// replace it). Returns 0, or -1 with errno set: the command must not run then.
int FUNC_PrepareTmpFile(const char* path, mode_t mode);

// Makes path a new empty folder of this process with exactly mode (whatever was there is
// removed first, as by FUNC_CreateTmpFile). Returns 0, or -1 with errno set.
int FUNC_MakeTmpDir(const char* path, mode_t mode, const TmpNameRace* race = nullptr);

// 1 when path (not followed) is a folder of this process's user that neither group nor
// others may write, 0 for anything else there, -1 with errno set when nothing is there.
int FUNC_IsOwnTmpDir(const char* path);

// 1 when path (not followed) is a plain file of this process's user that neither group
// nor others may write: nobody else can have changed it or hold it open for writing. 0
// for anything else there, -1 with errno set when nothing is there or it cannot be seen.
int FUNC_IsOwnPlainFile(const char* path);

// FUNC_IsOwnPlainFile with a single name: no second name elsewhere leads to the file.
// What a peer leaves at a fixed name counts only when this holds.
int FUNC_IsOwnTmpFile(const char* path);

// For a name a peer leaves (a download, an earlier run's tool, a status file): 1 when it
// counts (FUNC_IsOwnTmpFile), 0 when nothing is there or whatever was there has been
// removed (logged once: "NAME was not left by this program: removed."), -1 with errno
// set when it could not be removed.
int FUNC_KeepPeerFile(const char* path);
