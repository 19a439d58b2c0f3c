/*
 * Writes hand-built packages into a scratch directory and runs the reading functions over them:
 * opening, payload checksum, head texts, sub-image table and unpacking. Results are compared with
 * the bytes that were written, and failures also with the messages on standard output or in the
 * update log. Several tests rewrite the same file name again and again, so a call sees whatever
 * was put there last and the order of steps matters. The last test needs no file and checks the
 * table lookup on entries in memory.
 */
#include "package/package_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "package/package_crc.h"
#include "package_fixture.h"

namespace {

// The base class opens a log in the test's own scratch directory, so the searches below meet only
// messages of the running test.
class PackageFiles : public LoggedScratchTest {
 protected:
  // Replaces an earlier file of the same name, because WriteFile truncates. A failed write is
  // reported but does not stop the test, and the path is returned either way.
  std::string Put(const std::string& name, const std::string& bytes) {
    std::string p = dir_.File(name);
    EXPECT_TRUE(WriteFile(p, bytes));
    return p;
  }
  // Reads the log while it is still open, so the searches depend on messages having reached the
  // file by then. It returns the text since the start of the test, not just that of the last call.
  std::string Log() { return ReadFile(log_); }
};

// Every reader opens the package through UPDATE_OpenPackage: anything but a plain file
// is refused without blocking (a FIFO without a writer would hold the open for ever).
TEST_F(PackageFiles, OnlyAPlainFileIsOpenedAsThePackage) {
  std::string pkg = RawHeader("V1$x$B3205$4294967295", "KV820-A2", 1);
  std::string plain = Put("Program.bin", pkg);
  std::string fifo = dir_.File("fifo.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string folder = dir_.File("folder.bin");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string link = dir_.File("link.bin");
  // A relative target is resolved from the link's own folder, so this finds the Program.bin beside
  // it. Links are followed: what counts is the type of the file at the end.
  ASSERT_EQ(symlink("Program.bin", link.c_str()), 0);

  for (const std::string& good : {plain, link}) {
    int fd = UPDATE_OpenPackage(good.c_str());
    ASSERT_GE(fd, 0) << good;
    // Whatever keeps the open from blocking must not stay on the descriptor: callers get ordinary
    // blocking reads. Close-on-exec must be set, so that a program started later does not inherit
    // the package.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << good;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << good;
    close(fd);
  }
  for (const std::string& bad : {fifo, folder, std::string("/dev/null")}) {
    // Cleared so that the EINVAL below can only come from this call.
    errno = 0;
    EXPECT_EQ(UPDATE_OpenPackage(bad.c_str()), -1) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
    EXPECT_NE(Log().find("package " + bad + " is not a regular file.\n"), std::string::npos) << bad;
  }
  // The readers refuse them with it.
  HeadBuffer head = {};
  char compat[COMPAT_LIST_SIZE] = {};
  EXPECT_EQ(UPDATE_ReadPackageHead(fifo.c_str(), head, compat), -1);
  EXPECT_EQ(UPDATE_ReadSubImages(fifo.c_str()), nullptr);
  EXPECT_EQ(UPDATE_CheckPackageCrc(0, fifo.c_str()), -1);
  EXPECT_EQ(UPDATE_UnpackSubImage(folder.c_str(), 4096, 10, dir_.File("out").c_str()), -1);
  // A missing file keeps the ENOENT of the failed open, while a file of the wrong type is reported
  // as EINVAL.
  errno = 0;
  EXPECT_EQ(UPDATE_OpenPackage(dir_.File("missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The first argument is the checksum to expect, and the payload is what follows the first 4096
// bytes. Rewriting one file with small changes shows which bytes take part.
TEST_F(PackageFiles, CrcCoversOnlyThePayload) {
  std::string pkg = RawHeader("V1$x$B3205$4294967295", "KV820-A2", 1);
  std::string path = Put("Program.bin", pkg);
  // Exactly 4096 bytes: the initial value is the checksum.
  EXPECT_EQ(UPDATE_CheckPackageCrc(0xFFFFFFFFu, path.c_str()), 0);
  EXPECT_NE(Log().find("Read head crc: 4294967295, count file crc: 4294967295.\n"), std::string::npos);

  Put("Program.bin", pkg + "abc");
  // This is the checksum of "abc" from the initial value. The next call differs from it in the
  // lowest bit only and must fail.
  EXPECT_EQ(UPDATE_CheckPackageCrc(0x9B73448Cu, path.c_str()), 0);
  EXPECT_EQ(UPDATE_CheckPackageCrc(0x9B73448Du, path.c_str()), -1);

  // Header bytes do not count, payload bytes do.
  std::string changed = pkg + "abc";
  // Offsets 10, 300 and 2060 lie in the head text, the compatibility list and the name of the
  // first table entry (2060 - 2052 = 8), so each header region is touched once.
  changed[10] = 'Z';
  changed[300] = 'Z';
  changed[2060] = 'Z';
  Put("Program.bin", changed);
  EXPECT_EQ(UPDATE_CheckPackageCrc(0x9B73448Cu, path.c_str()), 0);
  changed[4096] = 'A';
  Put("Program.bin", changed);
  EXPECT_EQ(UPDATE_CheckPackageCrc(0x9B73448Cu, path.c_str()), -1);

  // A payload longer than one 256 KiB chunk, against the byte step.
  std::string big(3 * 262144 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  Put("Program.bin", pkg + big);
  // 3 * 262144 + 5 = 786437 bytes make three whole chunks and a tail of 5, so the running value
  // has to carry over three chunk borders.
  uint32_t expect = UPDATE_PackageCrcStepBytewise(reinterpret_cast<const uint8_t*>(big.data()),
                                                  big.size(), PACKAGE_CRC_INIT);
  EXPECT_EQ(UPDATE_CheckPackageCrc(expect, path.c_str()), 0);

  EXPECT_EQ(UPDATE_CheckPackageCrc(0, dir_.File("missing").c_str()), -1);
  EXPECT_NE(Log().find("open file " + dir_.File("missing") + " failed!\n"), std::string::npos);
}

// Hands descriptors straight to UPDATE_CountPackageCrc, which reaches seek and read failures that
// UPDATE_OpenPackage would turn away earlier. The test opens the descriptors and closes them
// itself.
TEST_F(PackageFiles, CountCrcFailures) {
  // Differs from the initial value, so the check after the first call shows that the function
  // wrote its result even with no payload.
  uint32_t crc = 123;
  // A file shorter than the header area: the seek works, nothing is read.
  std::string path = Put("short", "abc");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(UPDATE_CountPackageCrc(fd, &crc), 0);
  EXPECT_EQ(crc, 0xFFFFFFFFu);
  close(fd);
  // A pipe cannot seek.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_CountPackageCrc(fds[0], &crc), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "lseek packet file failed!\n");
  close(fds[0]);
  close(fds[1]);
  // A directory opens but cannot be read.
  fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStdout();
  // The message is the one for reading, so the seek on the directory has passed and the failure
  // comes from the read after it.
  EXPECT_EQ(UPDATE_CountPackageCrc(fd, &crc), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "read head file failed!\n");
  close(fd);
  // A directory is not opened as the package at all.
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_CheckPackageCrc(0, dir_.path().c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "package " + dir_.path() + " is not a regular file.\n");
  EXPECT_NE(Log().find("open file " + dir_.path() + " failed!\n"), std::string::npos);
}

// Both regions have a fixed size and need not contain a NUL, and a file may end inside either of
// them. Such files still count as read, and the part that is absent stays empty.
TEST_F(PackageFiles, ReadHead) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string head;    // expected, up to the first NUL or 256 bytes
    std::string compat;  // expected, up to the first NUL or 1792 bytes
  };
  const std::string full_head(256, 'H');
  const std::string full_compat(1792, '$');
  const Case cases[] = {
      {"normal", RawHeader("V1$x$B3205$123", "KV810-A1$KV820-A2", 1), "V1$x$B3205$123",
       "KV810-A1$KV820-A2"},
      {"empty file", "", "", ""},
      {"short file inside the head", "V1$x", "V1$x", ""},
      {"short file inside the list", std::string(256, 'h') + "KV8", std::string(256, 'h'), "KV8"},
      {"texts without NUL", full_head + full_compat + "\x01", full_head, full_compat},
      {"all 0xFF", std::string(4096, '\xff'), std::string(256, '\xff'), std::string(1792, '\xff')},
  };
  for (const Case& c : cases) {
    std::string path = Put("Program.bin", c.bytes);
    HeadBuffer head;
    memset(head, 0, HEAD_TEXT_SIZE);
    // Where the head text fills its region, the comparison below holds only if the reader itself
    // overwrites this byte with a NUL.
    head[HEAD_TEXT_SIZE] = 'Z';
    char compat[1792] = {};
    ASSERT_EQ(UPDATE_ReadPackageHead(path.c_str(), head, compat), 0) << c.what;
    // The region is followed by its NUL, so it reads whole as text.
    EXPECT_EQ(std::string(head), c.head) << c.what;
    // The list buffer has exactly 1792 bytes and no spare one for a NUL. In the full rows the text
    // runs to the last byte, so the length must be bounded by the buffer.
    EXPECT_EQ(std::string(compat, strnlen(compat, sizeof compat)), c.compat) << c.what;
  }
  EXPECT_NE(Log().find("read head:V1$x$B3205$123, compatlist: KV810-A1$KV820-A2\n"), std::string::npos);

  HeadBuffer head = {};
  char compat[1792] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_ReadPackageHead(dir_.File("missing").c_str(), head, compat), -1);
  // A directory gives two lines: the opener names the path and the file type, then the reader
  // reports the EINVAL it got back as "Invalid argument".
  EXPECT_EQ(UPDATE_ReadPackageHead(dir_.path().c_str(), head, compat), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Get version failed (error No such file or directory)\npackage " + dir_.path() +
                " is not a regular file.\nGet version failed (error Invalid argument)\n");
}

TEST_F(PackageFiles, ReadSubImages) {
  std::string pkg = RawHeader("V1$x$B3205$0", "KV820-A2", 3);
  PutEntry(&pkg, 0, "u-boot.bin", 100, 4096, 0);
  // 128 characters fill the name field with no NUL left. The offset 4196 is 4096 + 100, right
  // behind the first image.
  PutEntry(&pkg, 1, std::string(128, 'n'), 7, 4196, 0x20000);
  PutEntry(&pkg, 2, "big", 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFF);
  std::string path = Put("Program.bin", pkg);
  testing::internal::CaptureStdout();
  SubImageTable* t = UPDATE_ReadSubImages(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sub image count 3\n");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Count, 3u);
  EXPECT_STREQ(t->Entries[0].FileName, "u-boot.bin");
  EXPECT_EQ(t->Entries[0].FileLength, 100);
  EXPECT_EQ(t->Entries[0].FileOffset, 4096);
  EXPECT_EQ(t->Entries[0].FlashOffset, 0);
  // A name without NUL is cut to 127 characters.
  EXPECT_EQ(std::string(t->Entries[1].FileName), std::string(127, 'n'));
  EXPECT_EQ(t->Entries[1].FlashOffset, 0x20000);
  // Values past 2^31 read as negative signed numbers; the reader accepts them.
  EXPECT_EQ(t->Entries[2].FileLength, INT32_MIN);
  EXPECT_EQ(t->Entries[2].FileOffset, -1);
  // The lookup returns the address inside the table, not a copy, so the pointer must not be used
  // once the table is freed.
  EXPECT_EQ(UPDATE_SubImageAt(t, 2), &t->Entries[2]);
  EXPECT_EQ(UPDATE_SubImageAt(t, 3), nullptr);
  EXPECT_EQ(UPDATE_SubImageAt(t, -1), nullptr);
  EXPECT_EQ(UPDATE_SubImageAt(nullptr, 0), nullptr);
  UPDATE_FreeSubImages(t);
  // Freeing a null table is allowed, so callers may release the result of a failed read without a
  // test.
  UPDATE_FreeSubImages(nullptr);

  // A file that ends inside the table: missing entries are zero.
  std::string cut = RawHeader("", "", 14);
  PutEntry(&cut, 0, "first", 1, 2, 3);
  // 2052 + 144 + 60 = 2256 bytes: entry 0 is whole, entry 1 ends 60 bytes into its name, and
  // entries 2 to 13 are not in the file.
  cut.resize(2052 + 144 + 60);
  path = Put("Program.bin", cut);
  testing::internal::CaptureStdout();
  t = UPDATE_ReadSubImages(path.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_NE(t, nullptr);
  // Fourteen is the largest count that fits ahead of the payload: 2052 + 14 * 144 = 4068, while
  // fifteen entries would end at 4212, beyond 4096.
  EXPECT_EQ(t->Count, 14u);
  EXPECT_STREQ(t->Entries[0].FileName, "first");
  EXPECT_EQ(t->Entries[0].FlashOffset, 3);
  for (uint32_t i = 2; i < 14; ++i) {
    EXPECT_EQ(t->Entries[i].FileName[0], '\0');
    EXPECT_EQ(t->Entries[i].FileLength, 0);
    EXPECT_EQ(t->Entries[i].FileOffset, 0);
  }
  UPDATE_FreeSubImages(t);
}

// A refusal returns null, and its message tells two cases apart: "Get patifition failed" for a
// package that could not be opened, "Read image file failed" for one whose count is absent or out
// of range.
TEST_F(PackageFiles, ReadSubImagesRefusals) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string console;
  };
  // The rows share one path because the expected message contains it and is built before the loop.
  const std::string dummy = dir_.File("Program.bin");
  const std::string refused = "Read image file failed. BinFile:" + dummy + "\n";
  const Case cases[] = {
      {"empty", "", refused},
      {"short, before the count", std::string(2050, 'x'), refused},
      {"count 0", RawHeader("h", "c", 0), refused},
      // A fifteenth entry would run into the payload.
      {"count 15", RawHeader("h", "c", 15), refused},
      {"count 2^31", RawHeader("h", "c", 0x80000000u), refused},
      {"all 0xFF", std::string(4096, '\xff'), refused},
  };
  for (const Case& c : cases) {
    Put("Program.bin", c.bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_ReadSubImages(dummy.c_str()), nullptr) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.what;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_ReadSubImages(dir_.File("missing").c_str()), nullptr);
  EXPECT_EQ(UPDATE_ReadSubImages(dir_.path().c_str()), nullptr);  // a directory is not opened
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Get patifition failed. BinFile:" + dir_.File("missing") + "\n" + "package " + dir_.path() +
                " is not a regular file.\n" + "Get patifition failed. BinFile:" + dir_.path() + "\n");
  EXPECT_NE(Log().find("Read image file failed. BinFile:" + dummy + "\n"), std::string::npos);
}

TEST_F(PackageFiles, UnpackSubImage) {
  std::string payload = "0123456789abcdef";
  std::string pkg = RawHeader("", "", 1) + payload;
  std::string path = Put("Program.bin", pkg);
  std::string target = dir_.File("target");
  struct Case {
    int64_t offset;
    int64_t length;
    int result;
    const char* content;  // nullptr: no target left
  };
  // The payload is 16 bytes from 4096 on. Offset 4106 therefore leaves 6 of the 100 bytes asked
  // for, and 17 bytes from 4096 miss by one. A length of 0 or less succeeds and leaves an empty
  // target.
  const Case cases[] = {
      {4096, 16, 0, "0123456789abcdef"},
      {4100, 4, 0, "4567"},
      {4096, 0, 0, ""},
      {4096, -5, 0, ""},
      // The package ends before the sub-image: a failure, and no part of it is left.
      {4106, 100, -1, nullptr},
      {4096, 17, -1, nullptr},
      {9000, 10, -1, nullptr},  // past the end
  };
  for (const Case& c : cases) {
    Put("target", std::string(100, 'z'));  // replaced, not appended
    EXPECT_EQ(UPDATE_UnpackSubImage(path.c_str(), c.offset, c.length, target.c_str()), c.result)
        << c.offset << "+" << c.length;
    if (c.content != nullptr) {
      EXPECT_EQ(ReadFile(target), c.content) << c.offset << "+" << c.length;
    } else {
      EXPECT_NE(access(target.c_str(), F_OK), 0) << c.offset << "+" << c.length;
    }
  }
  EXPECT_NE(Log().find("BinFile:" + path + " ends after 6 of 100 bytes of the sub image at 4106\n"), std::string::npos);
  // Larger than the copy buffer, and cut short after more than one buffer.
  std::string big(600000, '\0');
  // A pattern that repeats every 251 bytes does not line up with power-of-two buffers, so a block
  // copied twice or out of place shows in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  Put("Program.bin", pkg + big);
  // 4096 + 16 skips the header and the short payload, which leaves 600000 bytes. 599999 stops one
  // byte before the end of the file, and 600001 below asks for one byte too many.
  EXPECT_EQ(UPDATE_UnpackSubImage(path.c_str(), 4096 + 16, 599999, target.c_str()), 0);
  EXPECT_EQ(ReadFile(target), big.substr(0, 599999));
  EXPECT_EQ(UPDATE_UnpackSubImage(path.c_str(), 4096 + 16, 600001, target.c_str()), -1);
  EXPECT_NE(access(target.c_str(), F_OK), 0);

  testing::internal::CaptureStdout();
  // Four failures in a row: package missing, negative offset, target folder missing, package is a
  // directory. Their messages are compared as one string, so the order of the calls must match it.
  EXPECT_EQ(UPDATE_UnpackSubImage(dir_.File("missing").c_str(), 0, 1, target.c_str()), -1);
  EXPECT_EQ(UPDATE_UnpackSubImage(path.c_str(), -1, 1, target.c_str()), -1);
  EXPECT_EQ(UPDATE_UnpackSubImage(path.c_str(), 0, 1, dir_.File("no/such").c_str()), -1);
  EXPECT_EQ(UPDATE_UnpackSubImage(dir_.path().c_str(), 0, 1, target.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Get Binfile: " + dir_.File("missing") + " failed\n" +
                "lseek image file failed. BinFile:" + path + "\n" +
                "open pszUnpackFileName file:" + dir_.File("no/such") + ". fail\n" + "package " + dir_.path() +
                " is not a regular file.\n" + "Get Binfile: " + dir_.path() + " failed\n");
}

// Entries at or past the count are absent, the one at the count included; a length of 0
// is not present.
TEST(SubImageAt, TableBound) {
  // There is room for four entries but the count says three. A lookup that goes one too far thus
  // lands in valid memory and shows up as a wrong result.
  SubImageEntry entries[4] = {};
  entries[0].FileLength = 10;
  entries[2].FileLength = 10;
  SubImageTable table{3, entries};
  struct Case {
    int index;
    const SubImageEntry* entry;
    // Having an address and being present are separate answers: index 1 lies inside the table, but
    // its length is 0, so it has an entry and still counts as not present.
    int present;
  } cases[] = {
      {0, &entries[0], 1}, {1, &entries[1], 0}, {2, &entries[2], 1},
      {3, nullptr, 0},     {4, nullptr, 0},     {-1, nullptr, 0},
  };
  entries[3].FileLength = 10;  // one past the table: must never be read
  for (const Case& c : cases) {
    EXPECT_EQ(UPDATE_SubImageAt(&table, c.index), c.entry) << c.index;
    EXPECT_EQ(UPDATE_EntryPresent(&table, c.index), c.present) << c.index;
  }
  EXPECT_EQ(UPDATE_SubImageAt(nullptr, 0), nullptr);
}

}  // namespace
