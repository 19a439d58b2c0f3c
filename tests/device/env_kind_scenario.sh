#!/bin/sh
# The storage kind the boot loader announced on this boot's kernel command line, and
# what a variable update does with it: only NAND has a store; the others print why and
# leave the environment volume alone.
. /emu/lib.sh
P="env LD_LIBRARY_PATH=/emu/data/lib /emu/data/sandbox_env_probe"
word=$(sed -n 's/.*ENV=\([A-Z]*\).*/\1/p' /proc/cmdline)
case $word in
  NAND) kind="kind 1 facade 1" ;;
  EMMC) kind="kind 2 facade 2"; why="error open flash handle _MW_VO_InitFlash,line=138" ;;
  SERIAL) kind="kind 0 facade 0"; why="error load flash _MW_VO_InitFlash,line=160" ;;
  *) kind="kind 2 facade 3"; why="error open flash handle _MW_VO_InitFlash,line=138" ;;
esac
emu_eq "storage kind for ENV=$word" "$kind" "$($P kind | tail -n 1)"
if [ "$word" != NAND ]; then
  $P set bootargs changed > /tmp/set.out 2>&1
  cat /tmp/set.out
  emu_contains "ENV=$word: refused" /tmp/set.out "$why"
  emu_contains "ENV=$word: later calls need initialisation" /tmp/set.out "Need To Init Flash First"
  emu_contains "ENV=$word: empty value shown" /tmp/set.out "the set env name:"
  if [ -z "$word" ]; then
    emu_contains "no ENV=: reported" /tmp/set.out "none ENV_CFG_PREFIX in PROC_CMD_LINE!"
    emu_contains "no ENV=: unknown kind" /tmp/set.out "Warning: unknown flash type!!!"
  fi
  emu_unchanged ubi0_1
fi
emu_done
