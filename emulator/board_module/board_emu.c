// SPDX-License-Identifier: GPL-2.0
/*
 * Board firmware stand-in of the emulated recorder.
 *
 * Provides the files the board's own firmware provides on the real device, and records
 * what the update tool asks of them so that device scenarios can check it:
 *   /proc/board_type, /proc/uboot_rev   one line each (module parameters board_type,
 *                                       uboot_rev)
 *   /proc/nvram                         "KEY:value" lines: DEVICE_SERIAL_NUMBER,
 *                                       MAC_ADDRESS, BOARD_SERIAL_NUMBER
 *   /proc/rmc/test                      write "r": reset request, counted; powers the
 *                                       guest off when reset_poweroff=1. Read: "resets=N"
 *   /dev/hal_nvram                      request 0x40615 with a 1088-byte record
 *                                       (name[64], value[1024]); each accepted record is
 *                                       appended to /proc/hal_nvram_log as "name=value".
 *                                       nvram_fail=1 makes the request fail with -EIO.
 * All parameters are writable at run time under /sys/module/board_emu/parameters/.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/miscdevice.h>
#include <linux/fs.h>
#include <linux/uaccess.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/reboot.h>

// Serves module parameters as text through proc files and turns two kinds of request, a write to
// the reset file and an ioctl on the misc device, into state that can be read back. The show
// functions fetch the parameters on each read, so a value changed at run time appears in the next
// one. The reset counter and the record log are shared state, changed under one mutex. The log
// buffer must exist before the entries that use it and is freed after they are gone.
static char *board_type = "KV820-A2";
module_param(board_type, charp, 0644);
static char *uboot_rev = "U-Boot 2011.06-emu";
module_param(uboot_rev, charp, 0644);
static char *device_serial = "EMU0000000001";
module_param(device_serial, charp, 0644);
static char *mac_address = "00:11:22:33:44:55";
module_param(mac_address, charp, 0644);
static char *board_serial = "BRD0000000001";
module_param(board_serial, charp, 0644);
static int reset_poweroff;
module_param(reset_poweroff, int, 0644);
static int nvram_fail;
module_param(nvram_fail, int, 0644);

#define HAL_NVRAM_SET 0x40615
#define NVRAM_NAME_LEN 64
#define NVRAM_VALUE_LEN 1024
#define NVRAM_LOG_SIZE 16384

static DEFINE_MUTEX(board_lock);
static unsigned int reset_count;
// Holds the accepted records as one NUL-terminated text; nvram_log_len excludes the NUL and stays
// below NVRAM_LOG_SIZE.
static char *nvram_log;
static size_t nvram_log_len;

static int board_type_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%s\n", board_type);
	return 0;
}

static int uboot_rev_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%s\n", uboot_rev);
	return 0;
}

static int nvram_show(struct seq_file *m, void *v)
{
	seq_printf(m, "DEVICE_SERIAL_NUMBER:%s\n", device_serial);
	seq_printf(m, "MAC_ADDRESS:%s\n", mac_address);
	seq_printf(m, "BOARD_SERIAL_NUMBER:%s\n", board_serial);
	return 0;
}

static int rmc_show(struct seq_file *m, void *v)
{
	mutex_lock(&board_lock);
	seq_printf(m, "resets=%u\n", reset_count);
	mutex_unlock(&board_lock);
	return 0;
}

// May run more than once for one read, because seq_file calls it again with a larger buffer when
// the log does not fit, so it must not change the log.
static int nvram_log_show(struct seq_file *m, void *v)
{
	mutex_lock(&board_lock);
	if (nvram_log_len)
		seq_write(m, nvram_log, nvram_log_len);
	mutex_unlock(&board_lock);
	return 0;
}

static ssize_t rmc_write(struct file *file, const char __user *buf, size_t len,
			 loff_t *ppos)
{
	char c;

	if (len == 0)
		return 0;
	if (copy_from_user(&c, buf, 1))
		return -EFAULT;
	// Only the first byte counts, and the whole length is reported as consumed: "r\n" raises the
	// counter once and returns 2, so the caller does not come back with the newline.
	if (c == 'r') {
		mutex_lock(&board_lock);
		reset_count++;
		mutex_unlock(&board_lock);
		pr_info("board_emu: reset requested (%u)\n", reset_count);
		if (reset_poweroff) {
			pr_emerg("board_emu: reset: powering off\n");
			kernel_power_off();
		}
	}
	return len;
}

static int rmc_open(struct inode *inode, struct file *file)
{
	return single_open(file, rmc_show, NULL);
}

// single_release must stay paired with single_open, since it frees the operations table that
// single_open allocates.
static const struct proc_ops rmc_ops = {
	.proc_open = rmc_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
	.proc_write = rmc_write,
};

static long hal_nvram_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	char *rec;
	int n;

	if (cmd != HAL_NVRAM_SET)
		return -ENOTTY;
	if (nvram_fail)
		return -EIO;
	// The extra byte holds a terminator, so a value filling all 1024 bytes is kept whole, while a
	// name is cut to 63 characters.
	rec = kzalloc(NVRAM_NAME_LEN + NVRAM_VALUE_LEN + 1, GFP_KERNEL);
	if (!rec)
		return -ENOMEM;
	if (copy_from_user(rec, (void __user *)arg, NVRAM_NAME_LEN + NVRAM_VALUE_LEN)) {
		kfree(rec);
		return -EFAULT;
	}
	rec[NVRAM_NAME_LEN - 1] = '\0';
	rec[NVRAM_NAME_LEN + NVRAM_VALUE_LEN] = '\0';
	mutex_lock(&board_lock);
	n = snprintf(nvram_log + nvram_log_len, NVRAM_LOG_SIZE - nvram_log_len, "%s=%s\n",
		     rec, rec + NVRAM_NAME_LEN);
	// snprintf returns the full length even when it truncates, so the sum shows whether the record
	// fitted with its NUL. At length 16380 a 4-byte record gives 16384 and is dropped, yet the
	// request still returns 0.
	if (n > 0 && nvram_log_len + n < NVRAM_LOG_SIZE)
		nvram_log_len += n;
	else
		nvram_log[nvram_log_len] = '\0'; /* log full: drop the record */
	mutex_unlock(&board_lock);
	pr_info("board_emu: nvram %s=%s\n", rec, rec + NVRAM_NAME_LEN);
	kfree(rec);
	return 0;
}

// One handler serves 32-bit callers too, as the record is plain character arrays with the same
// layout for both.
static const struct file_operations hal_nvram_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = hal_nvram_ioctl,
	.compat_ioctl = hal_nvram_ioctl,
};

static struct miscdevice hal_nvram_dev = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "hal_nvram",
	.fops = &hal_nvram_fops,
	.mode = 0666,
};

static struct proc_dir_entry *rmc_dir;

static int __init board_emu_init(void)
{
	int err;

	nvram_log = kzalloc(NVRAM_LOG_SIZE, GFP_KERNEL);
	if (!nvram_log)
		return -ENOMEM;
	if (!proc_create_single("board_type", 0444, NULL, board_type_show) ||
	    !proc_create_single("uboot_rev", 0444, NULL, uboot_rev_show) ||
	    !proc_create_single("nvram", 0444, NULL, nvram_show) ||
	    !proc_create_single("hal_nvram_log", 0444, NULL, nvram_log_show))
		goto fail;
	rmc_dir = proc_mkdir("rmc", NULL);
	if (!rmc_dir || !proc_create("test", 0644, rmc_dir, &rmc_ops))
		goto fail;
	// Registered last, so no ioctl can arrive before the log buffer is allocated.
	err = misc_register(&hal_nvram_dev);
	if (err)
		goto fail_err;
	return 0;
// Failed proc entries enter here for -ENOMEM; a failed misc_register jumps past it to keep its own
// code.
fail:
	err = -ENOMEM;
fail_err:
	remove_proc_subtree("rmc", NULL);
	remove_proc_entry("hal_nvram_log", NULL);
	remove_proc_entry("nvram", NULL);
	remove_proc_entry("uboot_rev", NULL);
	remove_proc_entry("board_type", NULL);
	kfree(nvram_log);
	return err;
}

static void __exit board_emu_exit(void)
{
	// Undoes the setup with the device first; the buffer goes last because the log entry reads
	// from it.
	misc_deregister(&hal_nvram_dev);
	remove_proc_subtree("rmc", NULL);
	remove_proc_entry("hal_nvram_log", NULL);
	remove_proc_entry("nvram", NULL);
	remove_proc_entry("uboot_rev", NULL);
	remove_proc_entry("board_type", NULL);
	kfree(nvram_log);
}

module_init(board_emu_init);
module_exit(board_emu_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Board firmware stand-in of the emulated recorder");
