// mkpkg: builds, inspects and verifies update packages ("Program.bin").
//
//   mkpkg build -o Program.bin [-m manifest] [--inner T] [--public T] [--reserved T]
//               [--board TYPE]... [--image POS:FILE[:FLASH_OFFSET[:NAME]]]... [--profile KEY]
//               (POS: a number, or a component word of update such as uImage)
//   mkpkg inspect Program.bin [--key PUB]...
//   mkpkg verify Program.bin [--board TYPE] [--profile KEY] [--installed VERSION] [--key PUB]...
//   mkpkg keygen KEY PUB
//   mkpkg sign Program.bin --key KEY
//   mkpkg --version
//
// inspect and verify read the package with the update tool's own reader, so what they
// print is what the device reads; build and verify hold the images against the flash
// layout of the tool's own board profile, and verify --installed runs the recorder's own
// version comparison. build writes beside the output and renames over it when done, and
// never over one of its own inputs.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_profile.h"
#include "package/board_compat.h"
#include "package/entry_check.h"
#include "package/head_text.h"
#include "package/package_reader.h"
#include "package/package_signature.h"
#include "package/package_writer.h"
#include "package/version_compare.h"
#include "tools/image_words.h"
#include "tools/package_output.h"
#include "tools/package_signer.h"
#include "base/text.h"

namespace {

// The usage text around the component words, which come from the word table.
const char kUsage[] =
    "Usage: mkpkg build -o OUT [-m MANIFEST] [options]   build an update package\n"
    "       mkpkg inspect PACKAGE [--key PUB]...        show header, table, checksum, signature\n"
    "       mkpkg verify PACKAGE [--board TYPE] [--profile KEY] [--installed VERSION] [--key PUB]...\n"
    "                                                   check a package; exit 0 when sound\n"
    "                                                   (with --key: and signed by one of them)\n"
    "       mkpkg keygen KEY PUB                        new Ed25519 signing key and its public key\n"
    "       mkpkg sign PACKAGE --key KEY                sign a package in place\n"
    "       mkpkg --version                             print the version\n"
    "\n"
    "build options (after a manifest they override its values or add to its lists):\n"
    "  -o, --output FILE        package to write (usually Program.bin); written to a new file\n"
    "                           beside it and renamed over it when whole, so a failed build\n"
    "                           leaves an earlier package as it was. FILE may not be one of\n"
    "                           the build's inputs (an image, a manifest, the signing key)\n"
    "  --sign KEY               sign the package with the Ed25519 private key KEY (PEM)\n"
    "  -m, --manifest FILE      read the settings below from FILE, one per line:\n"
    "                             inner TEXT | reserved TEXT | public TEXT | board TYPE...\n"
    "                             image POS FILE [FLASH_OFFSET [NAME]]   (# starts a comment;\n"
    "                             FILE is relative to the manifest's directory)\n"
    "  --inner TEXT             inner version (first head field, at most 128 characters)\n"
    "  --reserved TEXT          second head field (at most 32 characters)\n"
    "  --public TEXT            public version (third head field, at most 128 characters)\n"
    "  --board TYPE             a compatible board type (at most 19 characters; repeat)\n"
    "  --image POS:FILE[:FLASH_OFFSET[:NAME]]\n"
    "                           a sub-image at table position POS (0..13, or a component\n"
    "                           word of update: below); NAME defaults to the file's base\n"
    "                           name, FLASH_OFFSET to 0\n"
    "  --profile KEY            board profile whose flash layout the images must fit (below);\n"
    "                           none: no layout is checked\n"
    "No text may contain \"$\". The checksum (CRC-32/MPEG-2 of every byte after the 4096-byte\n"
    "header area) is computed and stored as the head's fourth field.\n"
    "\n"
    "verify options:\n"
    "  --board TYPE             the package's compatibility list must name TYPE\n"
    "  --profile KEY            board profile whose flash layout the images must fit (below);\n"
    "                           none: no layout is checked\n"
    "  --installed VERSION      would a recorder whose /.version says PUB:VERSION take the\n"
    "                           package? Prints the answer and why; \"not newer\" is a problem\n"
    "  --key PUB                the package must be signed by PUB (repeat)\n"
    "\n"
    "Positions on the selected board: boot loader 0, configuration 2, kernel 3, program 4,\n"
    "web plug-in and logo 5, packaged update tool 8, customization archive 10, display\n"
    "configuration 11. A position may be given as the word update takes for the component\n"
    "(inspect shows both, as \"3 (uImage)\"):\n";

const char kUsageTail[] =
    "\n"
    "Board checks (build and verify; a build that fails one writes no package):\n"
    "  - Flash layout: an image written into a partition (boot loader, kernel, program, web\n"
    "    plug-in and logo, display configuration) must fit it in whole erase blocks, as NAND\n"
    "    is written from the partition start. The layout is that of board profile KEY in the\n"
    "    tool's own board table (--profile; default and only entry: the profile the recorder\n"
    "    selects, 8). Bad blocks are the device's own and are not counted.\n"
    "  - Board types: an entry of the compatibility list that no recorder can report is\n"
    "    refused: one whose compared part (its first 19 characters) holds a line break (a\n"
    "    recorder's board type is the first line of its board file, or \"Unknown\"), or one\n"
    "    after the 64th (a recorder reads no further). mkpkg has no list of board types:\n"
    "    any other name is taken as it stands.\n"
    "Each problem is one line on standard error.\n"
    "\n"
    "Signed packages carry a signature block in header bytes 3968..4095, so a signed package\n"
    "has at most 13 table entries (positions 0..12). KEY is a private key as `mkpkg keygen`\n"
    "or `openssl genpkey -algorithm ed25519` writes it; PUB a public key (a private key is\n"
    "accepted too).\n"
    "\n"
    "Exit status: 0 done (verify: sound; with --installed: and taken), 1 a problem or a\n"
    "refusal (verify: also \"not newer\" with --installed), 2 no or an unknown command.\n";

void PrintUsage(FILE* out) {
  fputs(kUsage, out);
  // The word list, wrapped as the rest of the text; "word N," stays on one line.
  const std::string list = MKPKG_WordList(UPDATE_CurrentProfile());
  size_t column = 1;
  fputs(" ", out);
  for (size_t start = 0; start < list.size();) {
    const size_t comma = list.find(", ", start);
    const bool last = comma == std::string::npos;
    const size_t end = last ? list.size() : comma;
    const size_t width = end - start + 1;  // with its "," or "."
    if (column + 1 + width > 88) {
      fputs("\n ", out);
      column = 1;
    }
    fprintf(out, " %.*s%c", static_cast<int>(end - start), list.c_str() + start, last ? '.' : ',');
    column += 1 + width;
    start = last ? list.size() : comma + 2;
  }
  fputs("\n", out);
  fputs(kUsageTail, out);
}

int Fail(const std::string& message) {
  fprintf(stderr, "mkpkg: %s\n", message.c_str());
  return 1;
}

// Each problem as one line. Returns 1.
int Fail(const std::vector<std::string>& problems) {
  for (const std::string& p : problems) Fail(p);
  return 1;
}

bool ParseUnsigned(const std::string& text, unsigned long long limit, unsigned long long* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || v > limit) return false;
  *out = v;
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What build reads from its command line and manifests.
struct BuildRequest {
  PackagePlan plan;
  // Per item of plan: the component word given as its position (resolved once the board
  // profile is chosen), or empty for a number.
  std::vector<std::string> words;
  std::vector<BuildInput> inputs;  // the manifests and the signing key; the images are in plan
};

// POS FILE [FLASH [NAME]] into item, with a component word as POS in *word. Returns an
// empty text or the reason it is refused.
std::string MakeItem(const std::vector<std::string>& parts, const std::string& base, PackageItem* item,
                     std::string* word) {
  if (parts.size() < 2 || parts.size() > 4) return "an image needs POS, FILE and optionally FLASH_OFFSET and NAME";
  unsigned long long pos = 0;
  word->clear();
  if (ParseUnsigned(parts[0], 1000, &pos)) {
    item->Position = static_cast<int>(pos);
  } else if (parts[0].empty() || isdigit(static_cast<unsigned char>(parts[0][0]))) {
    return "bad table position \"" + parts[0] + "\"";
  } else {
    *word = parts[0];
    item->Position = -1;
  }
  item->SourcePath = parts[1].empty() || parts[1][0] == '/' || base.empty() ? parts[1] : base + "/" + parts[1];
  unsigned long long flash = 0;
  if (parts.size() >= 3 && !ParseUnsigned(parts[2], 0xFFFFFFFFull, &flash)) {
    return "bad flash offset \"" + parts[2] + "\"";
  }
  item->FlashOffset = static_cast<uint32_t>(flash);
  item->Name = parts.size() == 4 ? parts[3] : BaseName(parts[1]);
  return "";
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// Reads a manifest into request. Returns an empty text or the reason, with its line.
std::string ReadManifest(const std::string& path, BuildRequest* request) {
  request->inputs.push_back({path, "the manifest"});
  PackagePlan* plan = &request->plan;
  std::ifstream in(path);
  if (!in) return "cannot open manifest " + path + ": " + strerror(errno);
  std::string dir = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/'));
  if (dir.empty() && path[0] == '/') dir = "/";
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (key == "inner" || key == "public" || key == "reserved") {
      if (rest.size() > 1) return where + key + " takes one word";
      std::string value = rest.empty() ? "" : rest[0];
      (key == "inner" ? plan->InnerVersion : key == "public" ? plan->PubVersion : plan->Reserved) = value;
    } else if (key == "board") {
      if (rest.empty()) return where + "board needs at least one type";
      for (const std::string& b : rest) plan->Boards.push_back(b);
    } else if (key == "image") {
      PackageItem item;
      std::string word;
      std::string reason = MakeItem(rest, dir, &item, &word);
      if (!reason.empty()) return where + reason;
      plan->Items.push_back(item);
      request->words.push_back(word);
    } else {
      return where + "unknown setting \"" + key + "\"";
    }
  }
  return "";
}

// Board checks, below with the examination that verify runs.
int SelectProfile(const std::string& text);
// False after --profile none.
bool g_layout_checked = true;
std::string BoardNameProblem(const std::string& entry, size_t position);
int LayoutProblems(int fd, const char* path, std::vector<std::string>* problems);

int Build(int argc, char** argv) {
  BuildRequest request;
  PackagePlan& plan = request.plan;
  std::string output;
  std::string sign_key;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&output)) return Fail(arg + " needs a file");
    } else if (arg == "-m" || arg == "--manifest") {
      if (!value(&v)) return Fail(arg + " needs a file");
      std::string reason = ReadManifest(v, &request);
      if (!reason.empty()) return Fail(reason);
    } else if (arg == "--inner") {
      if (!value(&plan.InnerVersion)) return Fail("--inner needs a text");
    } else if (arg == "--public") {
      if (!value(&plan.PubVersion)) return Fail("--public needs a text");
    } else if (arg == "--reserved") {
      if (!value(&plan.Reserved)) return Fail("--reserved needs a text");
    } else if (arg == "--board") {
      if (!value(&v)) return Fail("--board needs a board type");
      plan.Boards.push_back(v);
    } else if (arg == "--sign") {
      if (!value(&sign_key)) return Fail("--sign needs a private key");
    } else if (arg == "--profile") {
      if (!value(&v)) return Fail("--profile needs a board profile key");
      if (SelectProfile(v) != 0) return 1;
    } else if (arg == "--image") {
      if (!value(&v)) return Fail("--image needs POS:FILE[:FLASH_OFFSET[:NAME]]");
      PackageItem item;
      std::vector<std::string> parts = Split(v, ':');
      // A name may hold ":"; everything after the third ":" belongs to it.
      if (parts.size() > 4) {
        for (size_t k = 4; k < parts.size(); ++k) parts[3] += ":" + parts[k];
        parts.resize(4);
      }
      std::string word;
      std::string reason = MakeItem(parts, "", &item, &word);
      if (!reason.empty()) return Fail("--image " + v + ": " + reason);
      plan.Items.push_back(item);
      request.words.push_back(word);
    } else {
      return Fail("unknown build option \"" + arg + "\" (see mkpkg --help)");
    }
  }
  if (output.empty()) return Fail("no output file given (-o Program.bin)");
  // Component words name positions of the board profile chosen above.
  for (size_t k = 0; k < plan.Items.size(); ++k) {
    if (request.words[k].empty()) continue;
    std::string reason;
    if (MKPKG_WordPosition(request.words[k], UPDATE_CurrentProfile(), &plan.Items[k].Position, &reason) != 0) {
      return Fail("image " + plan.Items[k].SourcePath + ": " + reason);
    }
  }
  ParsedVersion parsed{};
  if (!plan.PubVersion.empty() && plan.PubVersion.back() != 'T' &&
      VER_Parse(plan.PubVersion.c_str(), &parsed) == 0) {
    fprintf(stderr, "mkpkg: warning: public version \"%s\" is not valid; devices will refuse "
                    "the package unless forced\n", plan.PubVersion.c_str());
  }
  std::string error;
  if (!sign_key.empty()) {
    for (const PackageItem& item : plan.Items) {
      if (item.Position >= static_cast<int>(MAX_SIGNED_SUB_IMAGES)) {
        return Fail("position " + std::to_string(item.Position) + " leaves no room for the signature block (--sign allows 0.." +
                    std::to_string(MAX_SIGNED_SUB_IMAGES - 1) + ")");
      }
    }
    request.inputs.push_back({sign_key, "the signing key"});
  }
  for (const PackageItem& item : plan.Items) {
    request.inputs.push_back({item.SourcePath, "image " + std::to_string(item.Position)});
  }
  const std::string clash = MKPKG_OutputProblem(output, request.inputs);
  if (!clash.empty()) return Fail(clash);
  // The board checks, each problem on a line of its own; the names first, so that a line
  // break is told as such rather than as a control character of the head.
  std::vector<std::string> problems;
  for (size_t k = 0; k < plan.Boards.size(); ++k) {
    const std::string problem = BoardNameProblem(plan.Boards[k], k);
    if (!problem.empty()) problems.push_back(problem);
  }
  if (!problems.empty()) return Fail(problems);
  // Everything below writes into a new file beside the output; the output changes only
  // when that file is whole and renamed over it.
  PackageOutput out;
  if (out.Open(output, &error) != 0) return Fail(error);
  uint32_t crc = 0;
  if (PKG_WritePackageTo(plan, out.Fd(), &crc, &error) != 0) return Fail(error);
  // The lengths are known once the images are copied (an image may be a pipe): the
  // written table is held against the layout, as verify holds it.
  if (LayoutProblems(out.Fd(), out.Path().c_str(), &problems) != 0 || !problems.empty()) return Fail(problems);
  char id[2 * SIGNATURE_DIGEST_SIZE + 1] = {};
  if (!sign_key.empty() && SIGN_SignPackageFd(out.Fd(), out.Path().c_str(), sign_key.c_str(), id, &error) != 0) {
    return Fail(error);
  }
  if (out.Commit(&error) != 0) return Fail(error);
  if (!sign_key.empty()) {
    printf("%s: %zu sub-images, checksum %u (0x%08X), signed by key %s\n", output.c_str(), plan.Items.size(), crc,
           crc, id);
    return 0;
  }
  printf("%s: %zu sub-images, checksum %u (0x%08X)\n", output.c_str(), plan.Items.size(), crc, crc);
  return 0;
}

const char* const kSlotNames[SLOT_COUNT] = {"boot loader", "configuration", "kernel",
                                             "program", "web plug-in and logo",
                                             "slave boot loader", "slave kernel",
                                             "slave program", "display configuration"};

// What a table position means on the selected board.
std::string Role(int index) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return "no board profile";
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (profile->Slots[s].Index == index && profile->Slots[s].Device != nullptr) {
      return std::string(kSlotNames[s]) + " -> " + profile->Slots[s].Device;
    }
  }
  const int web = profile->Slots[SLOT_ACTIVEX].Index;
  if (web >= 0 && index == web + 3) return "packaged update tool -> /tmp/busybox";
  if (web >= 0 && index == web + 5) return "customization archive -> /tmp/custom.zip";
  return "not used on this board";
}

// Selects the board profile with key text from the tool's own board table. Returns 0, or
// 1 after the message.
int SelectProfile(const std::string& text) {
  // "none": no layout is checked (a package for another board, or one built too large on
  // purpose to test what a recorder does with it).
  g_layout_checked = text != "none";
  if (!g_layout_checked) return 0;
  unsigned long long key = 0;
  if (!ParseUnsigned(text, 0xFFFFFFFFull, &key) || UPDATE_SelectBoardKey(static_cast<uint32_t>(key)) != 0) {
    UPDATE_SelectBoard();
    const BoardProfile* recorder = UPDATE_CurrentProfile();
    return Fail("no board profile \"" + text + "\" in the tool's board table (the recorder selects " +
                (recorder != nullptr ? std::to_string(recorder->Key) : std::string("none")) + ")");
  }
  return 0;
}

// The flash layout row each image slot is written into, paired as the installation's
// steps pair them (install/component_driver.cc, install/slave_images.cc). The
// configuration slot is left out: its step writes no image (the partition is erased, or
// on NAND /var/runtime is cleared).
struct SlotRow {
  SlotId slot;
  FlashRowId row;
};
constexpr SlotRow kSlotRows[] = {
    {SLOT_UBOOT, ROW_UBOOT},
    {SLOT_UIMAGE, ROW_KERNEL},
    {SLOT_PROGRAM, ROW_PROGRAM},
    {SLOT_ACTIVEX, ROW_ACTIVEX},
    {SLOT_SLAVE_UBOOT, ROW_SLAVE_UBOOT},
    {SLOT_SLAVE_KERNEL, ROW_SLAVE_KERNEL},
    {SLOT_SLAVE_PROGRAM, ROW_SLAVE_PROGRAM},
    {SLOT_TVCONFIG, ROW_TVCONFIG},
};

// Why the image at table position index, length bytes long, does not fit its partition in
// the layout of profile; an empty text when it fits or goes to no partition. NAND is
// written from the partition start in whole erase blocks. Bad blocks are the device's
// own and not counted. A NOR profile places images by flash offset: not checked.
std::string LayoutProblem(const BoardProfile* profile, int index, uint64_t length) {
  if (!g_layout_checked || profile == nullptr || profile->StorageKind == STORAGE_NOR || profile->Layout == nullptr) {
    return "";
  }
  for (const SlotRow& pair : kSlotRows) {
    const ImageSlot& slot = profile->Slots[pair.slot];
    const FlashRow& row = profile->Layout->Rows[pair.row];
    if (slot.Index != index || slot.Device == nullptr || row.Size == 0) continue;
    const uint64_t block = row.EraseBlock != 0 ? row.EraseBlock : 1;
    const uint64_t blocks = (length + block - 1) / block;
    const uint64_t room = row.Size / block;
    if (blocks <= room) return "";
    char text[320];
    snprintf(text, sizeof text,
             "entry %d (%llu bytes) does not fit the %s partition %s: %llu erase blocks of 0x%llX bytes, "
             "the partition holds %llu (0x%X bytes, layout row \"%s\" of board profile %u)",
             index, static_cast<unsigned long long>(length), kSlotNames[pair.slot], slot.Device,
             static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(block),
             static_cast<unsigned long long>(room), row.Size, row.Name, profile->Key);
    return text;
  }
  return "";
}

// text with line breaks and other control characters written as escapes, for one line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Why the compatibility list entry at position (from 0) can match no recorder; an empty
// text when some recorder may report it. A recorder's board type is the first line of its
// board file without the line's end, or "Unknown": it never holds a line break. The
// recorder compares an entry's first BOARD_ENTRY_CHARS characters, and only the first
// BOARD_MAX_ENTRIES entries.
std::string BoardNameProblem(const std::string& entry, size_t position) {
  if (position >= static_cast<size_t>(BOARD_MAX_ENTRIES)) {
    return "unknown board type \"" + Escaped(entry) + "\": entry " + std::to_string(position + 1) +
           " of the compatibility list, and a recorder reads " + std::to_string(BOARD_MAX_ENTRIES) + " only";
  }
  if (entry.substr(0, BOARD_ENTRY_CHARS).find('\n') != std::string::npos) {
    return "unknown board type \"" + Escaped(entry) +
           "\": it holds a line break, and a recorder's board type is one line";
  }
  return "";
}

// Collects what the update tool's reader prints on the console while it runs, so that
// standard output holds only the report; the text is shown when something failed.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    fflush(stdout);
    sink_ = memfd_create("mkpkg-console", 0);
    saved_ = dup(STDOUT_FILENO);
    if (sink_ >= 0 && saved_ >= 0) dup2(sink_, STDOUT_FILENO);
  }
  // Restores standard output and returns the captured text.
  std::string Finish() {
    fflush(stdout);
    std::string text;
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
      saved_ = -1;
    }
    if (sink_ >= 0) {
      lseek(sink_, 0, SEEK_SET);
      char buf[4096];
      ssize_t n;
      while ((n = read(sink_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
      close(sink_);
      sink_ = -1;
    }
    return text;
  }
  ~ConsoleCapture() { Finish(); }

 private:
  int sink_ = -1;
  int saved_ = -1;
};

bool EndsInT(const char* text) {
  const size_t n = strlen(text);
  return n > 0 && text[n - 1] == 'T';
}

// Would a recorder whose installed public version is installed take a package whose public
// version is package? The answer is the recorder's own comparison (VER_Compare); *why
// says which of its rules decided, in one line.
bool RecorderTakes(const char* package, const char* installed, std::string* why) {
  ConsoleCapture quiet;  // the comparison logs its parse on the console
  const int order = VER_Compare(package, installed);
  quiet.Finish();
  ParsedVersion pkg{};
  ParsedVersion inst{};
  const bool pkg_valid = VER_Parse(package, &pkg) == 1;
  const bool inst_valid = VER_Parse(installed, &inst) == 1;
  // An installed C section that the package lacks is left out of the comparison.
  const bool short_form = inst.C == 1 && pkg.C == 0;
  const size_t value_len = short_form ? 7 : 9;
  const std::string pkg_value = Escaped(std::string(pkg.Value, value_len));
  const std::string inst_value = Escaped(std::string(inst.Value, value_len));
  if (order > 0) {
    if (EndsInT(package) || EndsInT(installed)) {
      *why = std::string("newer: ") + (EndsInT(package) ? "the package's" : "the installed") +
             " version ends in \"T\" (a test build), which is always newer";
    } else {
      *why = "newer: value " + pkg_value + " above the installed " + inst_value;
    }
    return true;
  }
  if (order == 0) {
    if (!pkg_valid) {
      *why = std::string("not newer: the package's public version \"") + package + "\" is not valid";
    } else if (!inst_valid) {
      *why = std::string("not newer: the installed version \"") + installed + "\" is not valid";
    } else {
      *why = "not newer: the same version (value " + pkg_value + ")";
    }
    return false;
  }
  if (strncmp(pkg.Type, inst.Type, 2) != 0) {
    *why = "not newer: type digits " + Escaped(std::string(pkg.Type, 2)) + " differ from the installed " +
           Escaped(std::string(inst.Type, 2));
  } else if (strncmp(pkg.Type, inst.Type, short_form ? 2 : 5) != 0) {
    *why = "not newer: C section type " + Escaped(std::string(pkg.Type + 2, 3)) + " differs from the installed " +
           Escaped(std::string(inst.Type + 2, 3));
  } else {
    *why = "not newer: older (value " + pkg_value + " below the installed " + inst_value + ")";
  }
  return false;
}

struct Report {
  bool ok = true;
  bool reader_matters = false;  // a problem that the reader's console text may explain
  std::vector<std::string> problems;
  std::string installed;  // with --installed: what a recorder running it does, and why
  void Problem(const std::string& p) {
    reader_matters = true;
    Refusal(p);
  }
  // A problem of the board checks or the version rule, which the reader has no part in.
  void Refusal(const std::string& p) {
    ok = false;
    problems.push_back(p);
  }
};

// Reads the public keys given with --key into ring. Returns 0, or 1 after the message.
int ReadKeys(const std::vector<std::string>& paths, KeyRing* ring) {
  memset(ring, 0, sizeof *ring);
  for (const std::string& path : paths) {
    if (ring->Count == MAX_PUBLIC_KEYS) return Fail("at most " + std::to_string(MAX_PUBLIC_KEYS) + " keys");
    std::string error;
    PublicKey* key = &ring->Keys[ring->Count];
    if (SIGN_ReadPublicKey(path.c_str(), key->Raw, &error) != 0) return Fail(error);
    snprintf(key->File, sizeof key->File, "%s", path.c_str());
    ++ring->Count;
    ++ring->Files;
  }
  return SIG_IdentifyKeys(SIGN_LinkedCrypto(), ring) == 0 ? 0 : Fail("cannot compute key ids");
}

const char* VerdictName(SignatureVerdict verdict) {
  switch (verdict) {
    case SIG_VERDICT_GOOD: return "good";
    case SIG_VERDICT_UNSIGNED: return "not signed";
    case SIG_VERDICT_UNKNOWN_KEY: return "unknown key";
    case SIG_VERDICT_BAD: return "BAD SIGNATURE";
    case SIG_VERDICT_TABLE_TOO_LONG: return "table too long for a signature block";
    case SIG_VERDICT_UNREADABLE: return "cannot read the package";
    case SIG_VERDICT_MALFORMED: return "malformed signature block (reserved bytes not zero)";
  }
  return "?";
}

// Shows the signature block and, with keys, the verdict; with keys a verdict other than
// good is a problem. A malformed block is one with or without keys: no recorder that
// holds a key accepts it.
void ExamineSignature(const char* path, bool print, const KeyRing* ring, uint32_t count, Report* report) {
  SignatureBlock block{};
  SignatureVerdict verdict = SIG_VerifyPackage(SIGN_LinkedCrypto(), path, count, ring, &block);
  char id[2 * SIGNATURE_DIGEST_SIZE + 1];
  SIG_FormatKeyId(block.KeyId, id);
  const bool malformed = verdict == SIG_VERDICT_MALFORMED;
  const bool has_block =
      verdict == SIG_VERDICT_GOOD || verdict == SIG_VERDICT_BAD || verdict == SIG_VERDICT_UNKNOWN_KEY || malformed;
  if (print) {
    if (has_block) {
      printf("signature: key id %s: %s\n", id,
             ring->Count == 0 && !malformed ? "no key given to check it" : VerdictName(verdict));
    } else {
      printf("signature: none (%s)\n", VerdictName(verdict));
    }
  }
  if ((ring->Count > 0 || malformed) && verdict != SIG_VERDICT_GOOD) {
    report->Problem(std::string("signature: ") + VerdictName(verdict) + (has_block ? std::string(" (key id ") + id + ")" : ""));
  }
}

// What verify holds the package against besides its own soundness.
struct Checks {
  const char* board = nullptr;      // --board: a board type the list must name
  const char* installed = nullptr;  // --installed: the public version a recorder runs
};

// Reads the package with the update tool's reader; the reader's console messages go to
// standard error so that standard output holds only the report. print: write the report.
// Returns 0, or 1 after the message when the file cannot be opened.
int Examine(const char* path, bool print, const Checks& checks, const KeyRing* ring, Report* report) {
  struct stat st;
  if (stat(path, &st) != 0) return Fail(std::string("cannot open ") + path + ": " + strerror(errno));
  ConsoleCapture capture;
  HeadBuffer head = {};
  char compat[COMPAT_LIST_SIZE + 1] = {};
  int head_rc = UPDATE_ReadPackageHead(path, head, compat);
  SubImageTable* table = UPDATE_ReadSubImages(path);
  uint32_t computed = 0;
  int crc_rc = -1;
  if (FILE* f = fopen(path, "rb")) {
    crc_rc = UPDATE_CountPackageCrc(fileno(f), &computed);
    fclose(f);
  }
  const std::string reader_said = capture.Finish();

  std::string raw_head(head, strnlen(head, sizeof head));
  std::string list(compat, strnlen(compat, COMPAT_LIST_SIZE));
  HeadFields fields;
  UPDATE_SplitHeadText(head, &fields);
  ParsedVersion parsed{};
  const bool pub_valid = VER_Parse(fields.PubVersion, &parsed) == 1;
  if (print) {
    printf("file: %s\nsize: %lld\n", path, static_cast<long long>(st.st_size));
    // Everything read from the package is shown with its control bytes escaped.
    printf("head: %s\n", FUNC_PrintableBytes(raw_head.data(), raw_head.size()).Text);
    printf("inner version: %s\nfield 2: %s\n", FUNC_Printable(fields.InnerVersion).Text,
           FUNC_Printable(fields.Second).Text);
    printf("public version: %s (%s)\n", FUNC_Printable(fields.PubVersion).Text,
           pub_valid ? "valid" : (fields.PubVersion[0] != '\0' && fields.PubVersion[strlen(fields.PubVersion) - 1] == 'T'
                                      ? "test build: always newer"
                                      : "not a valid public version"));
    if (pub_valid) {
      printf("  parsed: Type %s, Value %s, C %d\n", FUNC_Printable(parsed.Type).Text,
             FUNC_Printable(parsed.Value).Text, parsed.C);
    }
    printf("compatibility list: %s\n", FUNC_PrintableBytes(list.data(), list.size()).Text);
  }
  if (head_rc != 0) report->Problem("head cannot be read");
  if (st.st_size < PACKAGE_HEADER_SIZE) report->Problem("file is shorter than the 4096-byte header area");
  if (fields.Count < 4) {
    report->Problem("head has no checksum field (only " + std::to_string(fields.Count) + " fields)");
  }
  if (print) {
    if (fields.Count >= 4) {
      printf("checksum: stored %u (text \"%s\"), computed %u: %s\n", fields.Crc, FUNC_Printable(fields.CrcSum).Text,
             computed, crc_rc == 0 && fields.Crc == computed ? "match" : "MISMATCH");
    } else {
      printf("checksum: none stored, computed %u\n", computed);
    }
  }
  if (crc_rc != 0) {
    report->Problem("checksum cannot be computed");
  } else if (fields.Count >= 4 && fields.Crc != computed) {
    report->Problem("checksum mismatch: stored " + std::to_string(fields.Crc) + ", computed " +
                    std::to_string(computed));
  }
  if (table == nullptr) {
    report->Problem("sub-image table cannot be read (count 0 or above 14, or short file)");
  } else {
    if (print) printf("sub-images: %u\n", table->Count);
    for (uint32_t i = 0; i < table->Count; ++i) {
      const SubImageEntry& e = table->Entries[i];
      if (print) {
        // The position, with the word update takes for it where it has one: "3 (uImage)".
        const char* word = MKPKG_PositionWord(static_cast<int>(i), UPDATE_CurrentProfile());
        const std::string position = std::to_string(i) + (word != nullptr ? std::string(" (") + word + ")" : "");
        printf("entry %s: name=\"%s\" length=%d offset=%d flash=0x%08X role=\"%s\"\n", position.c_str(), FUNC_Printable(e.FileName).Text,
               e.FileLength, e.FileOffset, static_cast<uint32_t>(e.FlashOffset),
               Role(static_cast<int>(i)).c_str());
      }
      // An entry of length 0 is absent; every other one is held against the file as
      // the update tool holds the entries it uses.
      if (e.FileLength == 0) continue;
      const EntryFault fault = UPDATE_EntryFault(e, st.st_size);
      if (fault != ENTRY_OK) {
        report->Problem("entry " + std::to_string(i) + " (offset " + std::to_string(e.FileOffset) + ", length " +
                        std::to_string(e.FileLength) + ", file " + std::to_string(st.st_size) +
                        " bytes): " + UPDATE_EntryFaultText(fault));
        continue;
      }
      const std::string layout =
          LayoutProblem(UPDATE_CurrentProfile(), static_cast<int>(i), static_cast<uint64_t>(e.FileLength));
      if (!layout.empty()) report->Refusal(layout);
    }
  }
  // With the count the reader refused (over 14) the table is too long for a block too.
  uint32_t count = table != nullptr ? table->Count : 0;
  if (table == nullptr && st.st_size >= SUB_IMAGE_TABLE_OFFSET) {
    if (FILE* f = fopen(path, "rb")) {
      uint8_t raw[4];
      if (fseek(f, SUB_IMAGE_COUNT_OFFSET, SEEK_SET) == 0 && fread(raw, 1, 4, f) == 4) {
        count = uint32_t{raw[0]} | (uint32_t{raw[1]} << 8) | (uint32_t{raw[2]} << 16) | (uint32_t{raw[3]} << 24);
      }
      fclose(f);
    }
  }
  UPDATE_FreeSubImages(table);
  ExamineSignature(path, print, ring, count, report);
  const std::vector<std::string> entries = Split(list, '$');
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::string problem = BoardNameProblem(entries[k], k);
    if (!problem.empty()) report->Refusal(problem);
  }
  if (checks.board != nullptr) {
    std::vector<char> region(compat, compat + COMPAT_LIST_SIZE);
    ConsoleCapture quiet;
    int compatible = UPDATE_CheckBoard(region.data(), checks.board);
    quiet.Finish();
    if (compatible != 0) {
      report->Refusal(std::string("board type ") + checks.board + " is not in the compatibility list");
    }
  }
  if (checks.installed != nullptr) {
    std::string why;
    const bool takes = RecorderTakes(fields.PubVersion, checks.installed, &why);
    report->installed =
        std::string("a recorder running ") + checks.installed + (takes ? " takes it: " : " refuses it: ") + why;
    if (!takes) report->Refusal(report->installed);
  }
  if (print) {
    for (const std::string& p : report->problems) printf("problem: %s\n", p.c_str());
  }
  if (report->reader_matters && !reader_said.empty()) {
    fprintf(stderr, "mkpkg: the update tool's reader said:\n%s", reader_said.c_str());
  }
  return 0;
}

// Holds the table of the package at path against the flash layout, adding a line to
// *problems for each image that does not fit. Returns 0, or -1 with the reason added when
// the table cannot be read.
int LayoutProblems(int fd, const char* path, std::vector<std::string>* problems) {
  ConsoleCapture quiet;
  SubImageTable* table = UPDATE_ReadSubImagesFrom(fd, path);
  quiet.Finish();
  if (table == nullptr) {
    problems->push_back("cannot read back the table of the package written");
    return -1;
  }
  for (uint32_t i = 0; i < table->Count; ++i) {
    const int32_t length = table->Entries[i].FileLength;
    if (length <= 0) continue;
    const std::string problem =
        LayoutProblem(UPDATE_CurrentProfile(), static_cast<int>(i), static_cast<uint64_t>(length));
    if (!problem.empty()) problems->push_back(problem);
  }
  UPDATE_FreeSubImages(table);
  return 0;
}

int Inspect(int argc, char** argv) {
  const char* path = nullptr;
  std::vector<std::string> keys;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) return Fail("--key needs a public key");
      keys.push_back(argv[++i]);
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Fail("inspect takes one package (see mkpkg --help)");
    }
  }
  if (path == nullptr) return Fail("inspect takes one package (see mkpkg --help)");
  KeyRing ring;
  if (ReadKeys(keys, &ring) != 0) return 1;
  Report report;
  if (Examine(path, true, Checks{}, &ring, &report) != 0) return 1;
  return 0;
}

int Keygen(int argc, char** argv) {
  if (argc != 2) return Fail("keygen needs KEY and PUB (see mkpkg --help)");
  std::string error;
  if (SIGN_GenerateKey(argv[0], argv[1], &error) != 0) return Fail(error);
  uint8_t key[SIGNATURE_KEY_SIZE];
  uint8_t id[SIGNATURE_DIGEST_SIZE];
  char id_text[2 * SIGNATURE_DIGEST_SIZE + 1];
  if (SIGN_ReadPublicKey(argv[1], key, &error) != 0 || SIG_Sha256(SIGN_LinkedCrypto(), key, sizeof key, id) != 0) {
    return Fail(error);
  }
  SIG_FormatKeyId(id, id_text);
  printf("%s: private key (keep it secret)\n%s: public key for the recorders, key id %s\n", argv[0], argv[1],
         id_text);
  return 0;
}

int Sign(int argc, char** argv) {
  const char* path = nullptr;
  const char* key = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) return Fail("--key needs a private key");
      key = argv[++i];
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Fail(std::string("unexpected argument \"") + argv[i] + "\"");
    }
  }
  if (path == nullptr || key == nullptr) return Fail("sign needs PACKAGE and --key KEY (see mkpkg --help)");
  std::string error;
  char id[2 * SIGNATURE_DIGEST_SIZE + 1];
  if (SIGN_SignPackage(path, key, id, &error) != 0) return Fail(std::string(path) + ": " + error);
  printf("%s: signed by key %s\n", path, id);
  return 0;
}

// A version a recorder can hold: the word after "PUB:" in its /.version (at most 123
// characters there).
bool IsInstalledVersion(const std::string& text) {
  if (text.empty() || text.size() > 123) return false;
  for (unsigned char c : text) {
    if (c <= ' ') return false;
  }
  return true;
}

int Verify(int argc, char** argv) {
  const char* path = nullptr;
  Checks checks;
  std::vector<std::string> keys;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--board") == 0) {
      if (i + 1 >= argc) return Fail("--board needs a board type");
      checks.board = argv[++i];
    } else if (strcmp(argv[i], "--profile") == 0) {
      if (i + 1 >= argc) return Fail("--profile needs a board profile key");
      if (SelectProfile(argv[++i]) != 0) return 1;
    } else if (strcmp(argv[i], "--installed") == 0) {
      if (i + 1 >= argc) return Fail("--installed needs a version");
      checks.installed = argv[++i];
      if (!IsInstalledVersion(checks.installed)) {
        return Fail(std::string("--installed \"") + Escaped(checks.installed) +
                    "\": a recorder's version is one word of at most 123 characters");
      }
    } else if (strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) return Fail("--key needs a public key");
      keys.push_back(argv[++i]);
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Fail(std::string("unexpected argument \"") + argv[i] + "\"");
    }
  }
  if (path == nullptr) return Fail("verify needs a package (see mkpkg --help)");
  KeyRing ring;
  if (ReadKeys(keys, &ring) != 0) return 1;
  Report report;
  if (Examine(path, false, checks, &ring, &report) != 0) return 1;
  for (const std::string& p : report.problems) fprintf(stderr, "mkpkg: %s: %s\n", path, p.c_str());
  if (!report.ok) return 1;
  if (!report.installed.empty()) printf("%s: %s\n", path, report.installed.c_str());
  printf("%s: ok\n", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  UPDATE_SelectBoard();
  if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0 ||
      strcmp(argv[1], "help") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("mkpkg %s\n", MKPKG_VERSION);
    return 0;
  }
  std::string command = argv[1];
  if (command == "build") return Build(argc - 2, argv + 2);
  if (command == "inspect") return Inspect(argc - 2, argv + 2);
  if (command == "verify") return Verify(argc - 2, argv + 2);
  if (command == "keygen") return Keygen(argc - 2, argv + 2);
  if (command == "sign") return Sign(argc - 2, argv + 2);
  fprintf(stderr, "mkpkg: unknown command \"%s\"\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
