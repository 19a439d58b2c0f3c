// The fixed places of the device that the tool reads and writes, each written once.
// Command texts that name one of them ("rm -rf /tmp/Program.bin ...") keep it literal
// so that the command can be read as it runs.
#pragma once

// Names under /tmp. Any local process may create names there, so each has a kind that
// says who may have made what lies at it (see kTmpNames and base/tmp_file.h).
constexpr const char* PATH_PACKAGE = "/tmp/Program.bin";        // downloaded or RAM copy
constexpr const char* PATH_RAM_COPY_DIR = "/tmp/memupdate";     // the executable copied to RAM
constexpr const char* PATH_PACKAGED_TOOL = "/tmp/busybox";      // the tool carried in a package
constexpr const char* PATH_PACKAGED_TOOL_NEW = "/tmp/busybox.new";
constexpr const char* PATH_OTHER_TOOL = "/tmp/update";          // the installed tool, linked
constexpr const char* PATH_OTHER_TOOL_NEW = "/tmp/update.new";
constexpr const char* PATH_UPDATE_RATE = "/tmp/update_rate.log";
constexpr const char* PATH_DOWNLOAD_STAT = "/tmp/download_stat.log";
constexpr const char* PATH_CUSTOM_ARCHIVE = "/tmp/custom.zip";
constexpr const char* PATH_OEM_DIR = "/tmp/oem";
constexpr const char* PATH_CFGINFO = "/tmp/cfginfo.txt";
constexpr const char* PATH_OEM_MANUINFO = "/tmp/oem/manuinfo.txt";
constexpr const char* PATH_OEM_MANUINFO_MERGED = "/tmp/oem/manuinfoTmp.txt";
constexpr const char* PATH_OEM_CFGINFO = "/tmp/oem/cfginfo.txt";
constexpr const char* PATH_OEM_LOGO = "/tmp/oem/bootlogo_non.gz";
constexpr const char* PATH_OEM_LOGO_MOVED = "/tmp/bootlogo_non.gz";  // what flash_tool writes
constexpr const char* PATH_OEM_RES = "/tmp/oem/res.zip";
constexpr const char* PATH_OEM_RES_PACKED = "/tmp/res_compress.tar.gz";
constexpr const char* PATH_PS_RESULT = "/tmp/psResult";          // pidof's answer
constexpr const char* PATH_KEPT_PACKAGE_DIR = "/tmp/checked-package.XXXXXX";  // mkdtemp's form
// The package's second name while a packaged tool of a full pass runs on the RAM copy
// (other passes: "/tmp/ln" and the pass's file name, made the same way).
constexpr const char* PATH_PACKAGE_LINK_ALL = "/tmp/lnAll.bin";

// Who may have made what lies at a name in /tmp.
enum TmpNameKind {
  // A file this run makes: whatever lies there is removed, the file is made anew.
  TMP_MADE_FILE,
  // A folder this run makes, the same way; what it holds was put there by this run.
  TMP_MADE_DIR,
  // A file a peer leaves for the run (a download, a web upload, an earlier run, the
  // packaged tool): it counts only when it is a plain file of this process's user that
  // nobody else may write; anything else is removed and made anew.
  TMP_PEER_FILE,
  // A folder with a name of its own each run (mkdtemp): nobody else can have made it.
  TMP_PRIVATE_DIR,
  // A name inside a folder of this run (TMP_MADE_DIR).
  TMP_INSIDE,
};

struct TmpName {
  const char* Path;
  TmpNameKind Kind;
};

// Every fixed name under /tmp that the tool makes, uses or hands on.
constexpr TmpName kTmpNames[] = {
    {PATH_PACKAGE, TMP_PEER_FILE},
    {PATH_RAM_COPY_DIR, TMP_MADE_FILE},
    {PATH_PACKAGED_TOOL, TMP_PEER_FILE},
    {PATH_PACKAGED_TOOL_NEW, TMP_MADE_FILE},
    {PATH_OTHER_TOOL, TMP_PEER_FILE},
    {PATH_OTHER_TOOL_NEW, TMP_MADE_FILE},
    {PATH_UPDATE_RATE, TMP_PEER_FILE},
    {PATH_DOWNLOAD_STAT, TMP_PEER_FILE},
    {PATH_CUSTOM_ARCHIVE, TMP_MADE_FILE},
    {PATH_OEM_DIR, TMP_MADE_DIR},
    {PATH_CFGINFO, TMP_MADE_FILE},
    {PATH_OEM_MANUINFO, TMP_INSIDE},
    {PATH_OEM_MANUINFO_MERGED, TMP_INSIDE},
    {PATH_OEM_CFGINFO, TMP_INSIDE},
    {PATH_OEM_LOGO, TMP_INSIDE},
    {PATH_OEM_LOGO_MOVED, TMP_MADE_FILE},
    {PATH_OEM_RES, TMP_INSIDE},
    {PATH_OEM_RES_PACKED, TMP_MADE_FILE},
    {PATH_PS_RESULT, TMP_MADE_FILE},
    {PATH_KEPT_PACKAGE_DIR, TMP_PRIVATE_DIR},
    {PATH_PACKAGE_LINK_ALL, TMP_MADE_FILE},
};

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
