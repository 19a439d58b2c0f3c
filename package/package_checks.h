// Checks on where the package lies: in RAM or not, and its directory.
#pragma once

// 1 when path lies on tmpfs or ramfs, 0 otherwise (also when the query fails, which is
// logged with the file system otherwise found).
int UPDATE_IsRamFs(const char* path);
// The same without a record: 1 on tmpfs or ramfs, 0 elsewhere, -1 (errno set) when the
// query fails.
int UPDATE_OnRamFs(const char* path);
// 1 when the package must be copied to "/tmp/Program.bin" before use, else 0.
int UPDATE_NeedRamCopy(const char* path);
// Directory of a package path whose last part is "Program.bin", with its trailing "/"
// ("/tmp/" for "/tmp/Program.bin", "." for "Program.bin"). Returns 0, or -1 (logged) when
// the path names another file or the directory does not fit size.
int UPDATE_GetPackageDir(const char* path, char* dir, unsigned long size);
