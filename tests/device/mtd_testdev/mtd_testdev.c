// SPDX-License-Identifier: GPL-2.0
// Two RAM-backed MTD devices whose driver answers the bad-block query with "operation
// not supported", one typed NAND flash ("testdev-nand") and one NOR flash
// ("testdev-nor"), for the flash tools' tests on the emulated recorder. Writes clear
// bits only (flash programming); erase sets every byte to 0xff unless the parameter
// erase_sticks is 1, which makes erases report success and change nothing (a worn chip),
// so a write over old data can be made to fail its verification. The parameter
// isbad_queries counts bad-block queries. The parameter ecc_fail_at (a byte offset, -1:
// none) makes a read of the NAND device that covers it fail as an uncorrectable page
// does: the data is handed out, the read returns -EBADMSG and the ECC failure count
// (ECCGETSTATS) rises.
#include <linux/module.h>
#include <linux/mtd/mtd.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

static int isbad_queries;
module_param(isbad_queries, int, 0644);
static int erase_sticks;
module_param(erase_sticks, int, 0644);
static long ecc_fail_at = -1;
module_param(ecc_fail_at, long, 0644);

struct testdev {
  struct mtd_info mtd;
  u8 *mem;
};
static struct testdev devs[2];

static struct testdev *to_dev(struct mtd_info *mtd) { return container_of(mtd, struct testdev, mtd); }

static int td_erase(struct mtd_info *mtd, struct erase_info *instr) {
  if (!erase_sticks) memset(to_dev(mtd)->mem + instr->addr, 0xff, instr->len);
  return 0;
}

static int td_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u_char *buf) {
  memcpy(buf, to_dev(mtd)->mem + from, len);
  *retlen = len;
  if (mtd->type == MTD_NANDFLASH && ecc_fail_at >= 0 && ecc_fail_at >= from && ecc_fail_at < from + (loff_t)len) {
    mtd->ecc_stats.failed++;
    return -EBADMSG;
  }
  return 0;
}

static int td_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf) {
  u8 *mem = to_dev(mtd)->mem + to;
  size_t i;
  for (i = 0; i < len; i++) mem[i] &= buf[i];
  *retlen = len;
  return 0;
}

static int td_block_isbad(struct mtd_info *mtd, loff_t ofs) {
  isbad_queries++;
  return -EOPNOTSUPP;
}

static int td_setup(struct testdev *d, const char *name, u_char type, u32 flags, u32 erasesize, u32 writesize) {
  const u32 size = 1024 * 1024;
  d->mem = vmalloc(size);
  if (!d->mem) return -ENOMEM;
  memset(d->mem, 0xff, size);
  d->mtd.name = name;
  d->mtd.type = type;
  d->mtd.flags = flags;
  d->mtd.size = size;
  d->mtd.erasesize = erasesize;
  d->mtd.writesize = writesize;
  d->mtd.writebufsize = writesize;
  d->mtd.owner = THIS_MODULE;
  d->mtd._erase = td_erase;
  d->mtd._read = td_read;
  d->mtd._write = td_write;
  d->mtd._block_isbad = td_block_isbad;
  if (mtd_device_register(&d->mtd, NULL, 0)) {
    vfree(d->mem);
    d->mem = NULL;
    return -EIO;
  }
  return 0;
}

static int __init td_init(void) {
  int err = td_setup(&devs[0], "testdev-nand", MTD_NANDFLASH, MTD_CAP_NANDFLASH, 128 * 1024, 2048);
  if (err) return err;
  err = td_setup(&devs[1], "testdev-nor", MTD_NORFLASH, MTD_CAP_NORFLASH, 64 * 1024, 1);
  if (err) {
    mtd_device_unregister(&devs[0].mtd);
    vfree(devs[0].mem);
  }
  return err;
}

static void __exit td_exit(void) {
  int i;
  for (i = 0; i < 2; i++) {
    if (!devs[i].mem) continue;
    mtd_device_unregister(&devs[i].mtd);
    vfree(devs[i].mem);
  }
}

module_init(td_init);
module_exit(td_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("RAM MTD devices without bad-block support, for flash tool tests");
