// The results of an update run: the worker's error code, the watch's result, the
// session's exit status and the code in the status files share these values.
#pragma once

enum UpdateResult : int {
  RESULT_OK = 0,
  RESULT_FAILED = -1,         // any failure without a code of its own
  RESULT_NOT_NEWER = -2,      // the package is not newer, or the version file is unreadable
  RESULT_WRONG_BOARD = -3,    // the package does not list the board
  RESULT_BAD_CHECKSUM = -4,   // the package's checksum does not match
  RESULT_WATCH_TIMEOUT = -5,  // the worker made no progress for too long
};
