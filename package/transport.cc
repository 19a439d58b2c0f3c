#include "package/transport.h"

#include "base/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/shell.h"
#include "base/text.h"
#include "base/tmp_file.h"
#include "package/update_request.h"
#include "package/cloud_download.h"
#include "package/package_reader.h"

namespace {

// Where the clients' error output goes, as the command shows it. This program reads it
// and logs it escaped (FUNC_RunShellErrorsLogged) rather than the shell appending it raw:
// the clients print the server's replies.
constexpr char kErrorsToLog[] = " 2>>/var/log/update.log";

bool FetchesByCommand(int trans_type) {
  return trans_type == TRANS_TFTP || trans_type == TRANS_TFTP_ALT || trans_type == TRANS_FTP;
}

// Formats the TFTP or FTP command with every request value quoted as one word.
// password_word is put in as given (already quoted, or a mask). Returns 0, or -1 when a
// value or the whole command does not fit: a command cut short could lose its quoting.
int FormatFetchCmd(int trans_type, const char* remote, const char* user, const char* password_word,
                   const char* remote_name, char* cmd) {
  char q_remote[FETCH_CMD_SIZE];
  char q_name[FETCH_CMD_SIZE];
  if (FUNC_ShellQuote(remote != nullptr ? remote : "", q_remote, sizeof q_remote) != 0 ||
      FUNC_ShellQuote(remote_name != nullptr ? remote_name : "", q_name, sizeof q_name) != 0) {
    return -1;
  }
  int len;
  if (trans_type == TRANS_FTP) {
    char q_user[FETCH_CMD_SIZE];
    if (FUNC_ShellQuote(user != nullptr ? user : "", q_user, sizeof q_user) != 0) return -1;
    // The client reads options among its operands too: a remote name from "-path -P2"
    // ("-P2/Program.bin") would set its port. "--" ends the options, so the server and
    // the names are taken as they stand. The user and password are option values,
    // which the client takes whatever their first character.
    len = snprintf(cmd, FETCH_CMD_SIZE, "mkdir -p %s;ftpget -u %s -p %s -- %s %s %s%s", "/tmp", q_user,
                   password_word, q_remote, PATH_PACKAGE, q_name, kErrorsToLog);
  } else {
    len = snprintf(cmd, FETCH_CMD_SIZE, "mkdir -p %s;tftp -g -r %s -l %s %s -b %d%s", "/tmp", q_name,
                   PATH_PACKAGE, q_remote, TFTP_BLOCK_SIZE, kErrorsToLog);
  }
  if (len < 0 || len >= FETCH_CMD_SIZE) {
    cmd[0] = '\0';
    return -1;
  }
  return 0;
}

}  // namespace

int UPDATE_BuildFetchCmd(int trans_type, const char* remote, const char* user, const char* password,
                         const char* remote_name, const char* cloud_url, char* cmd) {
  if (FetchesByCommand(trans_type)) {
    char q_password[FETCH_CMD_SIZE];
    if (FUNC_ShellQuote(password != nullptr ? password : "", q_password, sizeof q_password) != 0 ||
        FormatFetchCmd(trans_type, remote, user, q_password, remote_name, cmd) != 0) {
      UPDATE_LOG("Download command too long.\n");
      return -1;
    }
    return 0;
  }
  if (trans_type == TRANS_CLOUD) {
    int result = UPDATE_CloudDownload(cloud_url);
    if (result != 0) UPDATE_LOG("download version failed.\n");
    return result;
  }
  return 0;
}

int UPDATE_GetPackage(int trans_type, const char* remote, const char* user, const char* password,
                      const char* remote_name, const char* cloud_url) {
  char cmd[FETCH_CMD_SIZE];
  memset(cmd, 0, sizeof cmd);
  int result = UPDATE_BuildFetchCmd(trans_type, remote, user, password, remote_name, cloud_url, cmd);
  if (result != 0) {
    UPDATE_LOG("Get remote bin file failed.\n");
    return result;
  }
  if (!FetchesByCommand(trans_type)) return 0;

  // The record shows the command with the password replaced by a fixed mask.
  char shown[FETCH_CMD_SIZE];
  if (FormatFetchCmd(trans_type, remote, user, "'***'", remote_name, shown) != 0) {
    FUNC_CopyText(shown, "(command too long to show)", sizeof shown);
  }
  UPDATE_LOG("loading Program.bin....\n");
  UPDATE_LOG_ONLY("loading cmd: %s\n", shown);
  // The command runs without its redirection: this program logs the clients' errors.
  const size_t length = strlen(cmd);
  const size_t suffix = sizeof kErrorsToLog - 1;
  if (length < suffix || strcmp(cmd + length - suffix, kErrorsToLog) != 0) return -1;
  cmd[length - suffix] = '\0';
  for (int attempt = 0; attempt < FETCH_ATTEMPTS; ++attempt) {
    // The clients write through whatever is at the name (a link, a FIFO, someone else's
    // file): the name is made a file of this program first, which nobody else can then
    // replace in the sticky /tmp.
    // When it cannot be made (/tmp out of room or names), the client does not run.
    if (FUNC_PrepareTmpFile(PATH_PACKAGE, 0644) != 0) {
      UPDATE_LOG("cannot replace %s: %s\n", PATH_PACKAGE, strerror(errno));
      break;
    }
    if (FUNC_RunShellErrorsLogged(cmd) == 0) {
      if (UPDATE_PackageLeftByOther() == 0) {
        UPDATE_LOG("done!\n");
        return 0;
      }
      continue;  // removed: the download starts over
    }
    sleep(1);
  }
  // Neither the prepared name nor a partial download stays behind.
  FUNC_ClearTmpName(PATH_PACKAGE);
  UPDATE_LOG("load bin file failed! please try again!\n");
  return -1;
}

int UPDATE_PackageLeftByOther() {
  // A second name would let a file elsewhere pass for the download.
  if (FUNC_IsOwnTmpFile(PATH_PACKAGE) != 0) return 0;
  UPDATE_LOG("%s was not left by this program: removed, the download starts over.\n", PATH_PACKAGE);
  FUNC_ClearTmpName(PATH_PACKAGE);
  return 1;
}

int UPDATE_GetPackageHead(int trans_type, const char* remote, const char* user, const char* password,
                          const char* remote_name, const char* cloud_url, HeadBuffer& head, char* compat) {
  int result = UPDATE_GetPackage(trans_type, remote, user, password, remote_name, cloud_url);
  if (result != 0) {
    UPDATE_LOG("Get remote bin file failed.\n");
    return result;
  }
  const char* file = FetchesByCommand(trans_type) ? PATH_PACKAGE : remote_name;
  if (file == nullptr) file = "";
  UPDATE_LOG_ONLY("open file:%s\n", file);
  return UPDATE_ReadPackageHead(file, head, compat);
}
