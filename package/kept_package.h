// The package that every step after the signature check reads: a file that nobody but
// root can change, so that what is installed is what was checked. A package whose file
// and every folder above it only root can change, in RAM, is used where it is (a
// download in /tmp, the copy a parent run handed over); any other (a medium, a folder
// someone else can write, a file someone else owns) is first copied into a private file
// of a fresh folder under /tmp.
#pragma once

#include "package/package_names.h"

#include "base/paths.h"

constexpr const char* KEPT_PACKAGE_DIR_TEMPLATE = PATH_KEPT_PACKAGE_DIR;

class KeptPackage {
 public:
  KeptPackage() = default;
  // Removes the private copy and its folder (with the names the installation made in
  // it), if one was made.
  ~KeptPackage();
  KeptPackage(const KeptPackage&) = delete;
  KeptPackage& operator=(const KeptPackage&) = delete;

  // The file to read: the private copy, or the package itself when it was kept in place.
  const char* Path() const { return path_; }
  // 1 when a private copy was made.
  int Copied() const { return dir_[0] != '\0' ? 1 : 0; }

 private:
  friend int UPDATE_KeepPackageIn(const char* dir_template, const char* path, KeptPackage* kept);
  char dir_[PACKAGE_NAME_SIZE] = {};
  char path_[PACKAGE_NAME_SIZE] = {};
};

// 1 when path is an absolute path without links to a plain file of this process's user
// that group and others cannot write, on a RAM file system, whose every folder belongs
// to this user or root and is writable by nobody else (or sticky, as /tmp): nobody but
// root can change the file or what the name leads to. 0 otherwise.
int UPDATE_PackageKeptByRoot(const char* path);

// Makes kept name a file nobody but root can change that holds the package at path: the
// package itself when UPDATE_PackageKeptByRoot, else a copy in a fresh folder (0700)
// under /tmp, the file created new (0600, never through a link) and named "Program.bin"
// so that a packaged tool can be handed its folder. Returns 0, or -1 after logging why
// (the package cannot be read, /tmp has no room); a partial copy is removed.
int UPDATE_KeepPackage(const char* path, KeptPackage* kept);
// The same with the private folder made from dir_template (mkdtemp's form).
int UPDATE_KeepPackageIn(const char* dir_template, const char* path, KeptPackage* kept);
