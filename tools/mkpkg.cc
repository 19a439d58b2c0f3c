// mkpkg: builds, inspects and verifies update packages ("Program.bin").
//
//   mkpkg build -o Program.bin [-m manifest] [--inner T] [--public T] [--reserved T]
//               [--board TYPE]... [--image POS:FILE[:FLASH_OFFSET[:NAME]]]...
//   mkpkg inspect Program.bin [--key PUB]...
//   mkpkg verify Program.bin [--board TYPE] [--key PUB]...
//   mkpkg keygen KEY PUB
//   mkpkg sign Program.bin --key KEY
//
// inspect and verify read the package with the update tool's own reader, so what they
// print is what the device reads.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "tools/package_signer.h"

namespace {

const char kUsage[] =
    "Usage: mkpkg build -o OUT [-m MANIFEST] [options]   build an update package\n"
    "       mkpkg inspect PACKAGE [--key PUB]...        show header, table, checksum, signature\n"
    "       mkpkg verify PACKAGE [--board TYPE] [--key PUB]...\n"
    "                                                   check a package; exit 0 when sound\n"
    "                                                   (with --key: and signed by one of them)\n"
    "       mkpkg keygen KEY PUB                        new Ed25519 signing key and its public key\n"
    "       mkpkg sign PACKAGE --key KEY                sign a package in place\n"
    "\n"
    "build options (after a manifest they override its values or add to its lists):\n"
    "  -o, --output FILE        package to write (usually Program.bin)\n"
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
    "                           a sub-image at table position POS (0..13); NAME defaults\n"
    "                           to the file's base name, FLASH_OFFSET to 0\n"
    "No text may contain \"$\". The checksum (CRC-32/MPEG-2 of every byte after the 4096-byte\n"
    "header area) is computed and stored as the head's fourth field.\n"
    "\n"
    "Positions on the selected board: boot loader 0, configuration 2, kernel 3, program 4,\n"
    "web plug-in and logo 5, packaged update tool 8, customization archive 10, display\n"
    "configuration 11.\n"
    "\n"
    "Signed packages carry a signature block in header bytes 3968..4095, so a signed package\n"
    "has at most 13 table entries (positions 0..12). KEY is a private key as `mkpkg keygen`\n"
    "or `openssl genpkey -algorithm ed25519` writes it; PUB a public key (a private key is\n"
    "accepted too).\n";

int Fail(const std::string& message) {
  fprintf(stderr, "mkpkg: %s\n", message.c_str());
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

// POS FILE [FLASH [NAME]] into item. Returns an empty text or the reason it is refused.
std::string MakeItem(const std::vector<std::string>& parts, const std::string& base, PackageItem* item) {
  if (parts.size() < 2 || parts.size() > 4) return "an image needs POS, FILE and optionally FLASH_OFFSET and NAME";
  unsigned long long pos = 0;
  if (!ParseUnsigned(parts[0], 1000, &pos)) return "bad table position \"" + parts[0] + "\"";
  item->Position = static_cast<int>(pos);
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

// Reads a manifest into plan. Returns an empty text or the reason, with its line.
std::string ReadManifest(const std::string& path, PackagePlan* plan) {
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
      std::string reason = MakeItem(rest, dir, &item);
      if (!reason.empty()) return where + reason;
      plan->Items.push_back(item);
    } else {
      return where + "unknown setting \"" + key + "\"";
    }
  }
  return "";
}

int Build(int argc, char** argv) {
  PackagePlan plan;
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
      fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&output)) return Fail(arg + " needs a file");
    } else if (arg == "-m" || arg == "--manifest") {
      if (!value(&v)) return Fail(arg + " needs a file");
      std::string reason = ReadManifest(v, &plan);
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
    } else if (arg == "--image") {
      if (!value(&v)) return Fail("--image needs POS:FILE[:FLASH_OFFSET[:NAME]]");
      PackageItem item;
      std::vector<std::string> parts = Split(v, ':');
      // A name may hold ":"; everything after the third ":" belongs to it.
      if (parts.size() > 4) {
        for (size_t k = 4; k < parts.size(); ++k) parts[3] += ":" + parts[k];
        parts.resize(4);
      }
      std::string reason = MakeItem(parts, "", &item);
      if (!reason.empty()) return Fail("--image " + v + ": " + reason);
      plan.Items.push_back(item);
    } else {
      return Fail("unknown build option \"" + arg + "\" (see mkpkg --help)");
    }
  }
  if (output.empty()) return Fail("no output file given (-o Program.bin)");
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
  }
  uint32_t crc = 0;
  if (PKG_WritePackage(plan, output.c_str(), &crc, &error) != 0) return Fail(error);
  if (!sign_key.empty()) {
    char id[2 * SIGNATURE_DIGEST_SIZE + 1];
    if (SIGN_SignPackage(output.c_str(), sign_key.c_str(), id, &error) != 0) {
      unlink(output.c_str());
      return Fail(error);
    }
    printf("%s: %zu sub-images, checksum %u (0x%08X), signed by key %s\n", output.c_str(), plan.Items.size(), crc,
           crc, id);
    return 0;
  }
  printf("%s: %zu sub-images, checksum %u (0x%08X)\n", output.c_str(), plan.Items.size(), crc, crc);
  return 0;
}

// What a table position means on the selected board.
std::string Role(int index) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return "no board profile";
  static const char* const kNames[SLOT_COUNT] = {"boot loader", "configuration", "kernel",
                                                 "program", "web plug-in and logo",
                                                 "slave boot loader", "slave kernel",
                                                 "slave program", "display configuration"};
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (profile->Slots[s].Index == index && profile->Slots[s].Device != nullptr) {
      return std::string(kNames[s]) + " -> " + profile->Slots[s].Device;
    }
  }
  const int web = profile->Slots[SLOT_ACTIVEX].Index;
  if (web >= 0 && index == web + 3) return "packaged update tool -> /tmp/busybox";
  if (web >= 0 && index == web + 5) return "customization archive -> /tmp/custom.zip";
  return "not used on this board";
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

struct Report {
  bool ok = true;
  std::vector<std::string> problems;
  void Problem(const std::string& p) {
    ok = false;
    problems.push_back(p);
  }
};

// Reads the package with the update tool's reader; the reader's console messages go to
// standard error so that standard output holds only the report. print: write the report.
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

int Examine(const char* path, bool print, const char* board, const KeyRing* ring, Report* report) {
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
    printf("head: %s\n", raw_head.c_str());
    printf("inner version: %s\nfield 2: %s\n", fields.InnerVersion, fields.Second);
    printf("public version: %s (%s)\n", fields.PubVersion,
           pub_valid ? "valid" : (fields.PubVersion[0] != '\0' && fields.PubVersion[strlen(fields.PubVersion) - 1] == 'T'
                                      ? "test build: always newer"
                                      : "not a valid public version"));
    if (pub_valid) printf("  parsed: Type %s, Value %s, C %d\n", parsed.Type, parsed.Value, parsed.C);
    printf("compatibility list: %s\n", list.c_str());
  }
  if (head_rc != 0) report->Problem("head cannot be read");
  if (st.st_size < PACKAGE_HEADER_SIZE) report->Problem("file is shorter than the 4096-byte header area");
  if (fields.Count < 4) {
    report->Problem("head has no checksum field (only " + std::to_string(fields.Count) + " fields)");
  }
  if (print) {
    if (fields.Count >= 4) {
      printf("checksum: stored %u (text \"%s\"), computed %u: %s\n", fields.Crc, fields.CrcSum,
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
        printf("entry %u: name=\"%s\" length=%d offset=%d flash=0x%08X role=\"%s\"\n", i, e.FileName,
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
      }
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
  if (board != nullptr) {
    std::vector<char> region(compat, compat + COMPAT_LIST_SIZE);
    ConsoleCapture quiet;
    int compatible = UPDATE_CheckBoard(region.data(), board);
    quiet.Finish();
    if (compatible != 0) report->Problem(std::string("board type ") + board + " is not in the compatibility list");
  }
  if (print) {
    for (const std::string& p : report->problems) printf("problem: %s\n", p.c_str());
  }
  if (!report->ok && !reader_said.empty()) {
    fprintf(stderr, "mkpkg: the update tool's reader said:\n%s", reader_said.c_str());
  }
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
  if (Examine(path, true, nullptr, &ring, &report) != 0) return 1;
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

int Verify(int argc, char** argv) {
  const char* path = nullptr;
  const char* board = nullptr;
  std::vector<std::string> keys;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--board") == 0) {
      if (i + 1 >= argc) return Fail("--board needs a board type");
      board = argv[++i];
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
  if (Examine(path, false, board, &ring, &report) != 0) return 1;
  for (const std::string& p : report.problems) fprintf(stderr, "mkpkg: %s: %s\n", path, p.c_str());
  if (!report.ok) return 1;
  printf("%s: ok\n", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  UPDATE_SelectBoard();
  if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0 ||
      strcmp(argv[1], "help") == 0) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  if (command == "build") return Build(argc - 2, argv + 2);
  if (command == "inspect") return Inspect(argc - 2, argv + 2);
  if (command == "verify") return Verify(argc - 2, argv + 2);
  if (command == "keygen") return Keygen(argc - 2, argv + 2);
  if (command == "sign") return Sign(argc - 2, argv + 2);
  fprintf(stderr, "mkpkg: unknown command \"%s\"\n%s", argv[1], kUsage);
  return 2;
}
