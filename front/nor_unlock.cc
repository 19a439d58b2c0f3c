#include "front/nor_unlock.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/paths.h"
#include "board/board_profile.h"
#include "base/log.h"

void UPDATE_UnlockNorFlash() { UPDATE_UnlockNorFlashAt(PATH_NOR_DEVICE); }

void UPDATE_UnlockNorFlashAt(const char* path) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr || profile->StorageKind != STORAGE_NOR) return;

  int fd = open(path, O_RDWR);
  if (fd < 0) {
    UPDATE_LOG("failed to open %s, error %s!\n", path, strerror(errno));
    return;
  }
  struct mtd_info_user info;
  memset(&info, 0, sizeof info);
  if (ioctl(fd, MEMGETINFO, &info) != 0) {
    UPDATE_LOG("failed to get mtd info, error %s\n", strerror(errno));
  } else {
    struct erase_info_user range;
    range.start = 0;
    range.length = info.size;
    if (ioctl(fd, MEMUNLOCK, &range) != 0) {
      UPDATE_LOG("failed to unlock flash, error %s\n", strerror(errno));
    } else {
      UPDATE_LOG("unlock flash success!");
    }
  }
  close(fd);
}
