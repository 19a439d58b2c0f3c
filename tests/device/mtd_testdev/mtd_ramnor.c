// SPDX-License-Identifier: GPL-2.0
// A RAM MTD device that behaves as the kernel's mtdram with total_size=1024 and
// erase_size=64 (same name, type and geometry; writes overwrite, erases fill with 0xff),
// for emulated kernels built without mtdram (Debian's armmp). It is the NOR-like
// device of the flash tools' tests there.
#include <linux/module.h>
#include <linux/mtd/mtd.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

static struct mtd_info ramnor;
static u8 *mem;

static int rn_erase(struct mtd_info *mtd, struct erase_info *instr) {
  // As mtdram: only whole erase blocks.
  if ((instr->addr & (mtd->erasesize - 1)) || (instr->len & (mtd->erasesize - 1))) return -EINVAL;
  memset(mem + instr->addr, 0xff, instr->len);
  return 0;
}

static int rn_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u_char *buf) {
  memcpy(buf, mem + from, len);
  *retlen = len;
  return 0;
}

static int rn_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf) {
  memcpy(mem + to, buf, len);
  *retlen = len;
  return 0;
}

static int __init rn_init(void) {
  const u32 size = 1024 * 1024;
  mem = vmalloc(size);
  if (!mem) return -ENOMEM;
  memset(mem, 0xff, size);
  ramnor.name = "mtdram test device";
  ramnor.type = MTD_RAM;
  ramnor.flags = MTD_CAP_RAM;
  ramnor.size = size;
  ramnor.erasesize = 64 * 1024;
  ramnor.writesize = 1;
  ramnor.writebufsize = 64;
  ramnor.owner = THIS_MODULE;
  ramnor._erase = rn_erase;
  ramnor._read = rn_read;
  ramnor._write = rn_write;
  if (mtd_device_register(&ramnor, NULL, 0)) {
    vfree(mem);
    return -EIO;
  }
  return 0;
}

static void __exit rn_exit(void) {
  mtd_device_unregister(&ramnor);
  vfree(mem);
}

module_init(rn_init);
module_exit(rn_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("mtdram-like RAM MTD device for kernels without mtdram");
