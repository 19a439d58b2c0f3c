/*
 * Exercises the package writer from both sides. One test writes a plan to a scratch file, then
 * checks the raw bytes and reads the head, table and one sub-image back through the reader's
 * functions. The other applies one bad change at a time to the same base plan and expects a
 * refusal with a matching message and no output file, then writes a plan at the upper limits. Both
 * start from a shared plan, so changing it shifts the sizes, offsets and counts expected below.
 */
#include "package/package_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "package/head_text.h"
#include "package/package_crc.h"
#include "package/package_reader.h"
#include "package_fixture.h"

namespace {

// The items are deliberately out of position order (4, 3, 8, 0), so a writer that kept the order
// of the list would fail the payload check. The last item has a name but no bytes, which covers an
// entry of length zero.
PackagePlan Sample() {
  PackagePlan plan;
  plan.InnerVersion = "INNER-2";
  plan.Reserved = "x";
  plan.PubVersion = "B3205P10";
  plan.Boards = {"KV820-A2", "KV810-A1"};
  plan.Items = {{4, "program.img", 0x20000, "", std::string(1000, 'p')},
                {3, "uImage", 0, "", "kernel"},
                {8, "busybox", 0, "", "tool"},
                {0, "empty", 0, "", ""}};
  return plan;
}

// What the writer writes is what the reader reads, byte for byte where it matters.
TEST(PackageWriter, RoundTripThroughTheReader) {
  ScratchDir dir;
  std::string path = dir.File("Program.bin");
  std::string src = dir.File("prog.img");
  ASSERT_TRUE(WriteFile(src, std::string(300000, 'q')));
  PackagePlan plan = Sample();
  // The item still carries its 1000 inline bytes; the 300000 expected below show that a source
  // path takes precedence over them.
  plan.Items[0].SourcePath = src;  // from a file this time
  uint32_t crc = 0;
  std::string error;
  ASSERT_EQ(PKG_WritePackage(plan, path.c_str(), &crc, &error), 0) << error;

  std::string bytes = ReadFile(path);
  // The payload starts at 4096, and the items follow without padding: 6 bytes of "kernel", 300000
  // from the file, 4 of "tool", and nothing for the empty item.
  ASSERT_EQ(bytes.size(), 4096u + 6 + 300000 + 4);
  std::string payload = bytes.substr(4096);
  EXPECT_EQ(payload, "kernel" + std::string(300000, 'q') + "tool");  // table order
  // The checksum covers only the bytes from 4096 on, not the head or the table.
  EXPECT_EQ(crc, UPDATE_PackageCrcStepBytewise(reinterpret_cast<const uint8_t*>(payload.data()),
                                               payload.size(), PACKAGE_CRC_INIT));

  HeadBuffer head = {};
  char compat[1792] = {};
  testing::internal::CaptureStdout();
  ASSERT_EQ(UPDATE_ReadPackageHead(path.c_str(), head, compat), 0);
  SubImageTable* t = UPDATE_ReadSubImages(path.c_str());
  testing::internal::GetCapturedStdout();
  // Boards are joined with "$" in plan order, which is why a "$" inside a field has to be refused.
  EXPECT_STREQ(compat, "KV820-A2$KV810-A1");
  HeadFields f;
  UPDATE_SplitHeadText(head, &f);
  EXPECT_EQ(f.Count, 4);
  EXPECT_STREQ(f.InnerVersion, "INNER-2");
  EXPECT_STREQ(f.Second, "x");
  EXPECT_STREQ(f.PubVersion, "B3205P10");
  EXPECT_EQ(f.Crc, crc);
  EXPECT_EQ(UPDATE_CheckPackageCrc(f.Crc, path.c_str()), 0);

  ASSERT_NE(t, nullptr);
  // The table runs up to the highest position used, 8, so it has 9 entries including the unused
  // ones, while the count in the head is 4, the items in the plan.
  ASSERT_EQ(t->Count, 9u);
  struct Want {
    int index;
    const char* name;
    int32_t length;
    int32_t offset;
    int32_t flash;
  };
  // Offsets are absolute in the file: 4096 + 6 = 4102 for position 4, and 4102 + 300000 = 304102
  // for position 8. An entry without bytes has offset 0, even when it has a name.
  const Want want[] = {{0, "empty", 0, 0, 0},        {1, "", 0, 0, 0},
                       {3, "uImage", 6, 4096, 0},    {4, "program.img", 300000, 4102, 0x20000},
                       {7, "", 0, 0, 0},             {8, "busybox", 4, 304102, 0}};
  for (const Want& w : want) {
    const SubImageEntry* e = UPDATE_SubImageAt(t, w.index);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->FileName, w.name) << w.index;
    EXPECT_EQ(e->FileLength, w.length) << w.index;
    EXPECT_EQ(e->FileOffset, w.offset) << w.index;
    EXPECT_EQ(e->FlashOffset, w.flash) << w.index;
  }
  // The copy-out gives back each sub-image.
  std::string out = dir.File("out");
  EXPECT_EQ(UPDATE_UnpackSubImage(path.c_str(), t->Entries[8].FileOffset, t->Entries[8].FileLength, out.c_str()), 0);
  EXPECT_EQ(ReadFile(out), "tool");
  UPDATE_FreeSubImages(t);
}

TEST(PackageWriter, RefusesWhatTheToolWouldRefuse) {
  struct Case {
    const char* what;
    void (*change)(PackagePlan*);
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"$ in inner", [](PackagePlan* s) { s->InnerVersion = "a$b"; }, "contains \"$\""},
      {"$ in public", [](PackagePlan* s) { s->PubVersion = "B3205$"; }, "contains \"$\""},
      {"$ in second", [](PackagePlan* s) { s->Reserved = "$"; }, "contains \"$\""},
      {"$ in board", [](PackagePlan* s) { s->Boards[1] = "K$V"; }, "contains \"$\""},
      {"inner too long", [](PackagePlan* s) { s->InnerVersion = std::string(129, 'i'); }, "has 129 characters"},
      {"second too long", [](PackagePlan* s) { s->Reserved = std::string(33, 'r'); }, "holds 32"},
      {"public too long", [](PackagePlan* s) { s->PubVersion = std::string(200, 'B'); }, "has 200 characters"},
      {"head too long", [](PackagePlan* s) {
         // Each text is 128 characters, within its own limit, so only the check of the combined
         // head text can refuse this plan.
         s->InnerVersion = std::string(128, 'i');
         s->PubVersion = std::string(128, 'p');
       }, "head text"},
      {"board too long", [](PackagePlan* s) { s->Boards[0] = std::string(20, 'k'); }, "holds 19"},
      {"no board", [](PackagePlan* s) { s->Boards.clear(); }, "no compatible board"},
      {"empty board", [](PackagePlan* s) { s->Boards.push_back(""); }, "empty board"},
      {"65 boards", [](PackagePlan* s) { s->Boards.assign(65, "K"); }, "65 board types"},
      {"position 14", [](PackagePlan* s) { s->Items[0].Position = 14; }, "outside 0..13"},
      {"negative position", [](PackagePlan* s) { s->Items[0].Position = -1; }, "outside 0..13"},
      {"twice", [](PackagePlan* s) { s->Items[0].Position = 3; }, "given twice"},
      {"long name", [](PackagePlan* s) { s->Items[0].Name = std::string(128, 'n'); }, "127 characters"},
      {"no images", [](PackagePlan* s) { s->Items.clear(); }, "no sub-image"},
      // Names and texts that devices and inspect print: no byte that drives a terminal.
      {"name with ESC", [](PackagePlan* s) { s->Items[0].Name = "k \x1b]0;PWNED\x07\x1b[2J x"; },
       "name \"k \\x1b]0;PWNED\\x07\\x1b[2J x\" contains a control character"},
      {"name with DEL", [](PackagePlan* s) { s->Items[0].Name = "k\x7f"; }, "control character"},
      {"name with C1 (UTF-8)", [](PackagePlan* s) { s->Items[0].Name = "k\xc2\x9b" "2J"; }, "control character"},
      {"name with raw C1", [](PackagePlan* s) { s->Items[0].Name = "k\x9b" "2J"; }, "control character"},
      {"name with newline", [](PackagePlan* s) { s->Items[0].Name = "k\nfake line"; }, "control character"},
      {"board with BEL", [](PackagePlan* s) { s->Boards[0] = "K\x07"; }, "control character"},
      {"public with CR", [](PackagePlan* s) { s->PubVersion = "B3210\r"; }, "control character"},
      {"inner with ESC", [](PackagePlan* s) { s->InnerVersion = "I\x1b[2J"; }, "control character"},
      {"flash past 2 GiB", [](PackagePlan* s) { s->Items[0].FlashOffset = 0x80000000u; }, "2 GiB"},
  };
  ScratchDir dir;
  std::string path = dir.File("Program.bin");
  for (const Case& c : cases) {
    // A fresh plan for each case keeps the changes from adding up, so the message found belongs to
    // this change alone.
    PackagePlan plan = Sample();
    c.change(&plan);
    std::string error;
    uint32_t crc = 0;
    EXPECT_EQ(PKG_WritePackage(plan, path.c_str(), &crc, &error), -1) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    // All cases share this path, so the accepted write has to come after the loop; a file from it
    // would make this check fail.
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << c.what;  // nothing left behind
  }
  // The limits themselves are accepted: 14 entries, 19-character boards, 64 of them.
  PackagePlan plan = Sample();
  // Position 13 is the last one allowed, 127 characters the longest name, and 0x7FFFFFFF one below
  // the flash offset refused above.
  plan.Items.push_back({13, std::string(127, 'n'), 0x7FFFFFFF, "", "z"});
  // Several of these characters contain bytes such as 0x80 and 0x8f that would count as control
  // characters on their own, so the check has to look at whole UTF-8 sequences rather than single
  // bytes.
  plan.Items.push_back({12, "\xd1\x8f\xd0\xb4\xd1\x80\xd0\xbe \xc2\xa0\xe5\x86\x85\xe6\xa0\xb8~", 0, "", "u"});  // UTF-8 text stays allowed
  plan.Boards.assign(64, std::string(19, 'k'));
  plan.Boards[63] = "K";
  plan.InnerVersion = std::string(128, 'i');
  std::string error;
  uint32_t crc = 0;
  EXPECT_EQ(PKG_WritePackage(plan, path.c_str(), &crc, &error), 0) << error;
  // Position 5 is free and the plan was accepted just before, so the source file that cannot be
  // opened is the only reason left for a refusal.
  plan.Items.push_back({5, "missing", 0, dir.File("no-such-file"), ""});
  EXPECT_EQ(PKG_WritePackage(plan, path.c_str(), &crc, &error), -1);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
