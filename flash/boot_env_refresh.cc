#include "flash/boot_env_refresh.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "flash/env_access.h"
#include "base/log.h"
#include "base/shell.h"
#include "package/validity.h"

namespace {

// The kernel command lines of the layouts: text M keeps the environment offset among the
// boot logo words, text E moves it to the end with another value.
#define BOOTARGS_HEAD(lx)                                                                 \
  "console=ttyS0,115200 LX_MEM=" lx " EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000"    \
  " mtdparts=edb64M-nand:768k@3072k(MBOOT),5888k(MBOOTBAK),4096k(UBILD),"                 \
  "768K@0xD80000(ENV),2304K@0xE40000(LOGO),8m@0x1080000(CONFIG),17m@0x1880000(KL),"        \
  "64512k@0x2980000(PROGRAM),768k@0x6880000(BACKENV),10m@0x6940000(TVCONFIG),"             \
  "768k@0x7340000(CUSTOM),12m@0x7400000(ACTIVEX) resolution=DACOUT_1080P_60 BOOTLOGO_IN_MBOOT"
#define BOOTARGS_TAIL                                                                     \
  " ENV_VAR_SIZE=0x10000 ENV=NAND SECURITY=OFF BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0"         \
  " boot_info.mode=normal boot_info.brand=09"
#define BOOTARGS_M(lx) BOOTARGS_HEAD(lx) " ENV_VAR_OFFSET=0x1B2000" BOOTARGS_TAIL
#define BOOTARGS_E(lx) BOOTARGS_HEAD(lx) BOOTARGS_TAIL " ENV_VAR_OFFSET=0x2C9000"
#define MS_MEM(lx) "LX_MEM=" lx " EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000"

const EnvLayout kLayouts[5] = {
    {"0x9E00000", "0xA000000", MS_MEM("0x9E00000"), BOOTARGS_M("0x9E00000")},
    {"0xA000000", "0xA200000", MS_MEM("0xA000000"), BOOTARGS_M("0xA000000")},
    {"0xA500000", "0xA700000", MS_MEM("0xA500000"), BOOTARGS_E("0xA500000")},
    // The kernel of this layout is told 0xA800000, unlike its other variables.
    {"0xA400000", "0xA600000", MS_MEM("0xA400000"), BOOTARGS_E("0xA800000")},
    {"0xA500000", "0xA700000", MS_MEM("0xA500000"), BOOTARGS_M("0xA500000")},
};

// Character i of the text, or NUL past its end.
char At(const char* text, size_t i) { return i < strlen(text) ? text[i] : '\0'; }

// Compares the 2-character field at position pos with a 2-digit text, in byte order.
int CompareField(const char* text, size_t pos, const char* digits) {
  unsigned char a0 = static_cast<unsigned char>(At(text, pos));
  unsigned char a1 = static_cast<unsigned char>(At(text, pos + 1));
  unsigned char b0 = static_cast<unsigned char>(digits[0]);
  unsigned char b1 = static_cast<unsigned char>(digits[1]);
  if (a0 != b0) return a0 < b0 ? -1 : 1;
  if (a1 != b1) return a1 < b1 ? -1 : 1;
  return 0;
}

// Field A (positions 3-4) above a, or equal to a with field B (positions 6-7) at least b.
bool AtLeast(const char* pub, const char* a, const char* b) {
  int ca = CompareField(pub, 3, a);
  return ca > 0 || (ca == 0 && CompareField(pub, 6, b) >= 0);
}

}  // namespace

const EnvLayout* UPDATE_EnvLayout(int layout) {
  if (layout < 1 || layout > 5) return nullptr;
  return &kLayouts[layout - 1];
}

int UPDATE_ChooseEnvLayout(const char* inner, const char* pub) {
  if (inner == nullptr || pub == nullptr) return 0;
  if (strncmp(inner, "GNVRV300R004B01", 15) == 0) {
    if (AtLeast(pub, "06", "05")) return 1;
    if (AtLeast(pub, "05", "05")) return 2;
    if (AtLeast(pub, "03", "16")) return 3;
    return 4;
  }
  if (strncmp(inner, "ENVRV300R002B16", 15) == 0) {
    if (AtLeast(pub, "02", "01")) return 5;
  }
  return 0;
}

int UPDATE_SetBootEnvs(const EnvSetting* settings, int count, EnvContext& env) {
  if (settings == nullptr || count < 1 || count > MAX_ENV_SETTINGS) return -1;
  constexpr size_t kValueSize = 2048;
  // The values before the cycle, printed again after it when a set failed.
  char old[MAX_ENV_SETTINGS][kValueSize] = {};
  pthread_mutex_lock(&env.Lock);
  const bool opened = _MW_VO_InitFlash(env) == 1;
  bool all_set = opened;
  for (int i = 0; i < count; ++i) {
    _MW_VO_GetEnv(env, settings[i].Name, old[i]);
    printf("the get env name:%s\n", old[i]);
    fflush(stdout);
    // Once a set failed the image is never stored, so the rest are not tried; without
    // a handle the facade only says so.
    if (!opened || all_set) all_set = _MW_VO_SetEnv(env, settings[i].Name, settings[i].Value) == 1 && all_set;
  }
  const bool stored = all_set && _MW_VO_SaveEnv(env) == 1;
  for (int i = 0; i < count; ++i) {
    char now[kValueSize] = {};
    _MW_VO_GetEnv(env, settings[i].Name, now);
    printf("the set env name:%s\n", all_set ? now : old[i]);
    fflush(stdout);
  }
  _MW_VO_DeinitFlash(env);
  pthread_mutex_unlock(&env.Lock);
  return stored ? 0 : -1;
}

int UPDATE_SetBootEnv(const char* name, const char* value, EnvContext& env) {
  const EnvSetting setting = {name, value};
  return UPDATE_SetBootEnvs(&setting, 1, env);
}

int UPDATE_WriteEnvLayout(int layout, EnvContext& env) {
  const EnvLayout* values = UPDATE_EnvLayout(layout);
  if (values == nullptr) return -1;
  FUNC_RunShell("ubiattach /dev/ubi_ctrl -m 9 -d 2");
  const EnvSetting settings[] = {
      {"E_LX_MEM_LEN", values->LxMemLen},
      {"MS_MEM", values->MsMem},
      {"E_EMAC_MEM_ADR", values->EmacMemAdr},
      {"bootargs", values->Bootargs},
  };
  return UPDATE_SetBootEnvs(settings, 4, env);
}

int UPDATE_RefreshEnv(const char* installed_inner, const char* package_pub, EnvContext& env) {
  int layout = UPDATE_ChooseEnvLayout(installed_inner, package_pub);
  if (layout >= 1 && layout <= 3) {
    printf("refresh env...\n");
    fflush(stdout);
  } else if (layout == 5) {
    UPDATE_LOG("Local need to update env\n");
  }
  if (layout != 0 && UPDATE_WriteEnvLayout(layout, env) != 0) return 0;
  return 1;
}
