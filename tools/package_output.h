// Writing a package where one may already be: the package goes to a fresh file beside
// the output and is renamed over it only once whole and on the disk, so a failed build
// leaves the previous package as it was; and a build never writes over its own inputs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A file a build reads, and how a refusal names it ("image 3", "the manifest").
struct BuildInput {
  std::string Path;
  std::string What;
};

// Why output may not be written: it exists and is not a regular file, or it is the same
// file (device and inode: also through a symbolic or hard link, or another spelling of
// the path) as one of inputs. An empty text when it may be written, also when it does
// not exist yet. An input that cannot be looked at is skipped: reading it fails by itself.
std::string MKPKG_OutputProblem(const std::string& output, const std::vector<BuildInput>& inputs);

// The package being written. One at a time: the signal handlers that remove its
// temporary file know one name.
class PackageOutput {
 public:
  PackageOutput() = default;
  // Removes the temporary file unless Commit renamed it.
  ~PackageOutput();
  PackageOutput(const PackageOutput&) = delete;
  PackageOutput& operator=(const PackageOutput&) = delete;

  // Makes the temporary file (mode 0600 until Commit) in the folder of output, or of the
  // file output links to, which is the one replaced; until Commit, SIGINT, SIGTERM and
  // SIGHUP remove it before they end the program. Returns 0, or -1 with *error.
  int Open(const std::string& output, std::string* error);

  // The temporary file, open for reading and writing (-1 before Open): the package is
  // written, checked and signed through it; its name (Path) serves only the rename, since
  // in a folder others may write it can be swapped for a link at any time.
  int Fd() const { return fd_; }
  // The temporary file's name (empty before Open), for messages.
  const std::string& Path() const { return temp_; }

  // Gives the temporary file the mode of the package it replaces (a new package 0644 less
  // the umask), flushes it to the disk and renames it over the output. Returns 0, or -1
  // with *error: the temporary file is removed then (unless its name no longer holds it),
  // and the output is as it was.
  int Commit(std::string* error);

 private:
  int fd_ = -1;
  std::string target_;  // the file replaced: output, or the file it links to
  std::string temp_;
  mode_t mode_ = 0644;
};
