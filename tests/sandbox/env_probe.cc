// Runs boot environment operations at the product's fixed paths (/proc/cmdline,
// /sys/..., /dev/shm, /dev/hal_nvram), inside a sandbox or the emulated device.
//   env_probe [--plain] OP ...
// --plain: the volume node is a plain file, so blocks change without the UBI request.
// OPs:
//   kind                     ENV_ReadStorageKind from 2, then _MW_FLASH_GetType from 3
//   scan                     UBI_ScanDevices, one line per device and volume read
//   get NAME                 initialise, print the value (or "absent"), close
//   set NAME VALUE           UPDATE_SetBootEnv
//   refresh INNER PUB        UPDATE_RefreshEnv with these version texts, log open
//   nvram NAME VALUE         SetEnvToFlash, print its result
//   stop-at N before|after   set NAME VALUE, killing the process (SIGKILL) at block
//       NAME VALUE           change N: before the change request, or after the request
//                            and half of the block written
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flash/boot_env_refresh.h"
#include "base/text.h"
#include "flash/env_access.h"
#include "flash/env_context.h"
#include "flash/env_store.h"
#include "flash/nvram.h"
#include "flash/storage_discovery.h"
#include "base/log.h"
#include "package/update_request.h"
#include "package/validity.h"

namespace {

int PlainChange(int, uint32_t, uint32_t) { return 0; }

bool g_plain = false;
int g_stop_at = 0;
bool g_stop_after = false;
int g_changes = 0;

int StoppingChange(int fd, uint32_t block, uint32_t bytes) {
  ++g_changes;
  if (g_changes == g_stop_at && !g_stop_after) kill(getpid(), SIGKILL);
  int rc = g_plain ? 0 : ENV_UbiLebChange(fd, block, bytes);
  if (g_changes == g_stop_at && g_stop_after) {
    if (!g_plain) {
      // Half of the new block, then the end of the process: UBI must drop the change.
      static char half[1 << 20];
      size_t n = bytes / 2 < sizeof(half) ? bytes / 2 : sizeof(half);
      memset(half, 0x5a, n);
      ssize_t ignored = write(fd, half, n);
      (void)ignored;
    }
    kill(getpid(), SIGKILL);
  }
  return rc;
}

// The process's own context, or, for a block change of the probe's, one of its own on
// the same real paths.
EnvContext& ProbeContext(EnvLebChangeFn change) {
  if (change == nullptr) return ENV_Process();
  static EnvContext own(EnvSystem{ENV_REAL_PATHS, change});
  return own;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  if (i < argc && strcmp(argv[i], "--plain") == 0) {
    g_plain = true;
    ++i;
  }
  if (i >= argc) return 2;
  const char* op = argv[i++];
  int left = argc - i;
  char** a = argv + i;
  EnvLebChangeFn change = g_plain ? PlainChange : nullptr;
  if (strcmp(op, "stop-at") == 0) change = StoppingChange;
  EnvContext& env = ProbeContext(change);
  if (strcmp(op, "kind") == 0 && left == 0) {
    uint32_t kind = 2;
    ENV_ReadStorageKind(env.System.Paths, &kind);
    uint32_t facade = 3;
    _MW_FLASH_GetType(env, &facade);
    printf("kind %u facade %u\n", kind, facade);
    return 0;
  }
  if (strcmp(op, "scan") == 0 && left == 0) {
    UbiDeviceTable& t = env.Table;
    UBI_ScanDevices(env.System.Paths, &t);
    for (const UbiDevice& d : t.Devices) {
      if (d.VolumeCount == 0 && d.EraseBlockSize == 0 && d.MtdNumber == 0) continue;
      printf("ubi%u present=%u volumes=%u eb=%u total=%llu minio=%u mtd=%u\n", d.Number, d.Present,
             d.VolumeCount, d.EraseBlockSize, static_cast<unsigned long long>(d.TotalBytes),
             d.MinIoSize, d.MtdNumber);
      for (const UbiVolume& v : d.Volumes) {
        if (v.Name[0] == '\0' && v.DataBytes == 0) continue;
        printf("ubi%u_%u name=%s data=%u leb=%u ebs=%u\n", d.Number, v.Number, v.Name, v.DataBytes,
               v.UsableEbSize, v.ReservedEbs);
      }
    }
    return 0;
  }
  if (strcmp(op, "get") == 0 && left == 1) {
    char value[2048] = {};
    if (_MW_VO_InitFlash(env) != 1) return 1;
    int ok = _MW_VO_GetEnv(env, a[0], value);
    _MW_VO_DeinitFlash(env);
    printf("%s\n", ok ? value : "absent");
    return 0;
  }
  if (strcmp(op, "set") == 0 && left == 2) {
    return UPDATE_SetBootEnv(a[0], a[1], env);
  }
  if (strcmp(op, "refresh") == 0 && left == 2) {
    VersionTexts versions = {};
    FUNC_CopyText(versions.InstalledInner, a[0], sizeof(versions.InstalledInner));
    FUNC_CopyText(versions.PackagePub, a[1], sizeof(versions.PackagePub));
    UPDATE_OpenLog();
    int rc = UPDATE_RefreshEnv(versions.InstalledInner, versions.PackagePub, env);
    UPDATE_CloseLog();
    printf("result %d\n", rc);
    return 0;
  }
  if (strcmp(op, "nvram") == 0 && left == 2) {
    NvramRecord record = {};
    FUNC_CopyText(record.Name, a[0], sizeof(record.Name));
    FUNC_CopyText(record.Value, a[1], sizeof(record.Value));
    printf("result %d\n", SetEnvToFlash(&record));
    return 0;
  }
  if (strcmp(op, "stop-at") == 0 && left == 4) {
    g_stop_at = atoi(a[0]);
    g_stop_after = strcmp(a[1], "after") == 0;
    return UPDATE_SetBootEnv(a[2], a[3], env);
  }
  return 2;
}
