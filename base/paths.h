// The fixed places of the device that the tool reads and writes, each written once.
// Command texts that name one of them ("rm -rf /tmp/Program.bin ...") keep it literal
// so that the command can be read as it runs.
#pragma once

// Packages and tools under /tmp.
constexpr const char* PATH_PACKAGE = "/tmp/Program.bin";        // downloaded or RAM copy
constexpr const char* PATH_RAM_COPY_DIR = "/tmp/memupdate";     // the package copied to RAM
constexpr const char* PATH_PACKAGED_TOOL = "/tmp/busybox";      // the tool carried in a package
constexpr const char* PATH_OTHER_TOOL = "/tmp/update";          // the installed tool, linked
constexpr const char* PATH_UPDATE_RATE = "/tmp/update_rate.log";
constexpr const char* PATH_DOWNLOAD_STAT = "/tmp/download_stat.log";
constexpr const char* PATH_CUSTOM_ARCHIVE = "/tmp/custom.zip";
constexpr const char* PATH_OEM_DIR = "/tmp/oem";
constexpr const char* PATH_CFGINFO = "/tmp/cfginfo.txt";
constexpr const char* PATH_OEM_MANUINFO = "/tmp/oem/manuinfo.txt";
constexpr const char* PATH_OEM_MANUINFO_MERGED = "/tmp/oem/manuinfoTmp.txt";
constexpr const char* PATH_OEM_CFGINFO = "/tmp/oem/cfginfo.txt";
constexpr const char* PATH_PS_RESULT = "/tmp/psResult";          // pidof's answer

// Logs and device files.
constexpr const char* PATH_LOG = "/var/log/update.log";
constexpr const char* PATH_UPDATE_RECORD = "/var/runtime/log/update_record.log";
constexpr const char* PATH_DEVCAP = "/var/devcap/devcap.xml";
constexpr const char* PATH_VERSION_FILE = "/.version";

// Kernel interfaces.
constexpr const char* PATH_NVRAM = "/proc/nvram";
constexpr const char* PATH_MTD_LIST = "/proc/mtd";
constexpr const char* PATH_KERNEL_CMDLINE = "/proc/cmdline";
constexpr const char* PATH_NOR_DEVICE = "/dev/mtd0";  // NOR is one MTD device
constexpr const char* PATH_NVRAM_DEVICE = "/dev/hal_nvram";
