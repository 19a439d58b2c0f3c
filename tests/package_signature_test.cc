/*
 * Signs hand-built packages with the signing tool and checks them with the verifying code, from
 * key parsing and block encoding up to the final accept or refuse. The signature block takes the
 * last 128 bytes of the 4096-byte header area, from offset 3968, and the digest covers the rest of
 * the file. Key pairs are generated in scratch directories and the public halves are gathered in a
 * KeyRing. A package has to be signed after its last change, because a later edit breaks the
 * signature. The final test loads the crypto library at run time and compares it with the linked
 * one.
 */
#include "package/package_signature.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/package_fixture.h"
#include "tools/package_signer.h"

namespace {

// These linked functions are also the reference against which the last test measures the table
// loaded at run time.
const CryptoFunctions* Crypto() { return SIGN_LinkedCrypto(); }

// A package of size bytes (at least the header) with count entries and patterned bytes.
std::string Package(size_t size, uint32_t count) {
  // From 2052 on the header area stays zero: the entries are counted but blank, and the place of
  // the signature block is free for the signer.
  std::string bytes = RawHeader("B07$x$B3210$0", "KV820-A2", count);
  bytes.resize(std::max<size_t>(size, 4096));
  for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

// A second, simple way to the package digest: SHA-256 over bytes 0 to 3967 joined with those from
// 4096 on. A file of 4000 bytes contributes only its first 3968.
std::string Sha256Without(const std::string& bytes) {
  std::string covered = bytes.substr(0, std::min<size_t>(bytes.size(), 3968));
  if (bytes.size() > 4096) covered += bytes.substr(4096);
  uint8_t digest[32];
  SHA256(reinterpret_cast<const uint8_t*>(covered.data()), covered.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), 32);
}

// Key pairs in one scratch directory, told apart by a short name: "a" stands for a.pem (private)
// and a.pub (public).
struct Keys {
  ScratchDir dir;
  std::string Private(const std::string& name) const { return dir.File(name + ".pem"); }
  std::string Public(const std::string& name) const { return dir.File(name + ".pub"); }
  // ASSERT_EQ needs a function returning void, and a failure leaves only this function: the
  // calling test is marked as failed but goes on.
  void Make(const std::string& name) {
    std::string error;
    ASSERT_EQ(0, SIGN_GenerateKey(Private(name).c_str(), Public(name).c_str(), &error)) << error;
  }
};

// A ring of the given public key files, ids set.
KeyRing Ring(const std::vector<std::string>& files) {
  // Zeroed first, because Count serves as the index of the next free slot. The ids are set after
  // the loop, once the keys are in place. The list must not be longer than the ring's key array.
  KeyRing ring{};
  for (const std::string& f : files) {
    std::string error;
    EXPECT_EQ(0, SIGN_ReadPublicKey(f.c_str(), ring.Keys[ring.Count].Raw, &error)) << error;
    ++ring.Count;
    ++ring.Files;
  }
  EXPECT_EQ(0, SIG_IdentifyKeys(Crypto(), &ring));
  return ring;
}

TEST(PackageSignature, PublicKeyPemCases) {
  Keys keys;
  keys.Make("a");
  const std::string pub = ReadFile(keys.Public("a"));
  uint8_t key[32];
  ASSERT_EQ(0, SIG_ParsePublicKeyPem(pub.data(), pub.size(), key));
  uint8_t expected[32];
  std::string error;
  // The signing tool's own reader gives a second result for the same file, so the parser is not
  // checked only against itself.
  ASSERT_EQ(0, SIGN_ReadPublicKey(keys.Public("a").c_str(), expected, &error));
  EXPECT_EQ(0, memcmp(key, expected, 32));

  // The accepted form: 60 base64 characters with one "=" at the end, which make 44 bytes. The rows
  // vary markers, length, padding and alphabet around it, and the first two show that line breaks
  // and surrounding text do not matter.
  const std::string body = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
  struct Case {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"plain", "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n", 0},
      {"CRLF and text around", "comment\r\n-----BEGIN PUBLIC KEY-----\r\n" + body.substr(0, 30) + "\r\n" +
                                   body.substr(30) + "\r\n-----END PUBLIC KEY-----\r\ntrailer", 0},
      {"private key", ReadFile(keys.Private("a")), -1},
      {"no end marker", "-----BEGIN PUBLIC KEY-----\n" + body + "\n", -1},
      {"empty", "", -1},
      {"one byte short", "-----BEGIN PUBLIC KEY-----\n" + body.substr(0, 56) + "\n-----END PUBLIC KEY-----\n", -1},
      {"one byte more", "-----BEGIN PUBLIC KEY-----\n" + body.substr(0, 59) + "AA==\n-----END PUBLIC KEY-----\n", -1},
      {"other algorithm", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n-----END PUBLIC KEY-----\n", -1},
      {"padding inside", "-----BEGIN PUBLIC KEY-----\nMCow=BQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE\n-----END PUBLIC KEY-----\n", -1},
      {"not base64", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZu*=\n-----END PUBLIC KEY-----\n", -1},
      {"huge body", "-----BEGIN PUBLIC KEY-----\n" + std::string(100000, 'A') + "\n-----END PUBLIC KEY-----\n", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, SIG_ParsePublicKeyPem(c.text.data(), c.text.size(), key)) << c.name;
  }
}

TEST(PackageSignature, BlockRoundTripAndMagic) {
  SignatureBlock block;
  for (int i = 0; i < 32; ++i) block.KeyId[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) block.Signature[i] = static_cast<uint8_t>(100 + i);
  uint8_t raw[128];
  // Filled with a non-zero byte first, so the check of bytes 104 to 127 proves that the encoder
  // clears the reserved tail. 8 bytes of magic, 32 of key id and 64 of signature make up the 104
  // before it.
  memset(raw, 0xee, sizeof raw);
  SIG_EncodeBlock(block, raw);
  EXPECT_EQ(0, memcmp(raw, "PKGSIG01", 8));
  EXPECT_EQ(std::string(24, '\0'), std::string(reinterpret_cast<char*>(raw) + 104, 24));
  SignatureBlock back;
  ASSERT_EQ(1, SIG_DecodeBlock(raw, &back));
  EXPECT_EQ(0, memcmp(&back, &block, sizeof block));
  // Any reserved byte that is not zero makes the block malformed.
  for (int at : {104, 115, 127}) {
    uint8_t changed[128];
    memcpy(changed, raw, sizeof changed);
    changed[at] = 1;
    EXPECT_EQ(-1, SIG_DecodeBlock(changed, &back)) << "byte " << at;
  }
  // Another magic means that there is no block, answered with 0. The -1 above is for a block that
  // has the magic but breaks the format, and 1 is for one that was decoded.
  raw[7] = '2';
  EXPECT_EQ(0, SIG_DecodeBlock(raw, &back));
}

TEST(PackageSignature, DigestSkipsTheBlockForEverySize) {
  ScratchDir dir;
  // The sizes sit on the borders: empty, inside the head, up to the block (3968), inside it
  // (4000), at its end (4096), one payload byte (4097), and around 256 KiB.
  for (size_t size : {size_t{0}, size_t{100}, size_t{3968}, size_t{4000}, size_t{4096}, size_t{4097},
                      size_t{256 * 1024}, size_t{256 * 1024 + 1}, size_t{700001}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + 1);
    ASSERT_TRUE(WriteFile(dir.File("p"), bytes));
    int fd = open(dir.File("p").c_str(), O_RDONLY);
    uint8_t digest[32];
    uint8_t block[128];
    uint64_t got = 0;
    ASSERT_EQ(0, SIG_DigestPackage(Crypto(), fd, digest, block, &got)) << size;
    close(fd);
    EXPECT_EQ(size, got);
    EXPECT_EQ(Sha256Without(bytes), std::string(reinterpret_cast<char*>(digest), 32)) << size;
    // A file that ends inside the block gives what it has, padded with zeros: at 4000 bytes, 32
    // real bytes and 96 zeros. Up to 3968 the block is zero throughout.
    std::string expected_block = size > 3968 ? bytes.substr(3968, 128) : "";
    expected_block.resize(128, '\0');
    EXPECT_EQ(expected_block, std::string(reinterpret_cast<char*>(block), 128)) << size;
  }
}

TEST(PackageSignature, VerdictForEachPackage) {
  Keys keys;
  keys.Make("a");
  keys.Make("b");
  ScratchDir dir;
  const std::string path = dir.File("Program.bin");
  const KeyRing ring = Ring({keys.Public("a")});
  SignatureBlock block;
  // The entry count comes in as an argument, so one signed file can be judged under several counts
  // without being changed.
  auto verdict = [&](uint32_t count = 12) { return SIG_VerifyPackage(Crypto(), path.c_str(), count, &ring, &block); };
  // Signs the file at path in place, so the content has to be written before this is called.
  auto sign = [&](const std::string& key) {
    char id[65];
    std::string error;
    return SIGN_SignPackage(path.c_str(), key.c_str(), id, &error);
  };

  ASSERT_TRUE(WriteFile(path, Package(300000, 12)));
  EXPECT_EQ(SIG_VERDICT_UNSIGNED, verdict());
  ASSERT_EQ(0, sign(keys.Private("a")));
  EXPECT_EQ(SIG_VERDICT_GOOD, verdict());
  EXPECT_EQ(SIG_VERDICT_GOOD, verdict(13));
  // Thirteen entries end at 2052 + 13 * 144 = 3924, before the block at 3968. A fourteenth would
  // reach 4068 and overlap it, so the count alone rules the package out, even with a good
  // signature.
  EXPECT_EQ(SIG_VERDICT_TABLE_TOO_LONG, verdict(14));
  const std::string good = ReadFile(path);
  // Flips one bit at the edges of what the digest covers: first byte, end of the head text, entry
  // count, last byte before the block, first payload byte and last byte of the file.
  for (size_t at : {size_t{0}, size_t{255}, size_t{2048}, size_t{3967}, size_t{4096}, good.size() - 1}) {
    std::string changed = good;
    changed[at] ^= 1;
    ASSERT_TRUE(WriteFile(path, changed));
    EXPECT_EQ(SIG_VERDICT_BAD, verdict()) << "byte " << at;
  }
  // The reserved bytes are outside the digest but must be zero: a block that uses them
  // is refused, however good its signature.
  for (size_t at : {size_t{3968 + 104}, size_t{4095}}) {
    std::string reserved = good;
    reserved[at] = 1;
    ASSERT_TRUE(WriteFile(path, reserved));
    EXPECT_EQ(SIG_VERDICT_MALFORMED, verdict()) << "byte " << at;
  }
  ASSERT_TRUE(WriteFile(path, good.substr(0, good.size() - 1)));
  EXPECT_EQ(SIG_VERDICT_BAD, verdict());
  // Only 32 of the 128 block bytes are left, and that counts as unsigned, not as malformed.
  ASSERT_TRUE(WriteFile(path, good.substr(0, 4000)));
  EXPECT_EQ(SIG_VERDICT_UNSIGNED, verdict());

  // Re-signing replaces the block; a package by another key is unknown to the ring.
  ASSERT_TRUE(WriteFile(path, good));
  ASSERT_EQ(0, sign(keys.Private("b")));
  EXPECT_EQ(SIG_VERDICT_UNKNOWN_KEY, verdict());
  // The file is still the one signed by "b". Only the ring has grown, which turns the unknown key
  // into a good verdict.
  const KeyRing both = Ring({keys.Public("a"), keys.Public("b")});
  EXPECT_EQ(SIG_VERDICT_GOOD, SIG_VerifyPackage(Crypto(), path.c_str(), 12, &both, &block));
  EXPECT_EQ(SIG_VERDICT_UNREADABLE, SIG_VerifyPackage(Crypto(), dir.File("none").c_str(), 12, &ring, &block));
}

TEST(PackageSignature, SignerRefusals) {
  Keys keys;
  keys.Make("a");
  ScratchDir dir;
  const std::string path = dir.File("Program.bin");
  char id[65];
  std::string error;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"14 entries", Package(5000, 14)},
      {"data in the tail", [] { std::string b = Package(5000, 3); b[4000] = 'x'; return b; }()},
      {"shorter than the header", Package(5000, 3).substr(0, 4095)},
  };
  // Each row would harm or lack the space of the block: 14 entries reach 4068, byte 4000 is
  // already in use, and 4095 bytes are one short of a whole header area.
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(path, c.bytes));
    EXPECT_EQ(-1, SIGN_SignPackage(path.c_str(), keys.Private("a").c_str(), id, &error)) << c.name;
    // A refusal must leave the package byte for byte as it was.
    EXPECT_EQ(c.bytes, ReadFile(path)) << c.name;
  }
  ASSERT_TRUE(WriteFile(path, Package(5000, 3)));
  // The package itself can be signed, so this refusal comes from the key file, which holds only
  // the public half.
  EXPECT_EQ(-1, SIGN_SignPackage(path.c_str(), keys.Public("a").c_str(), id, &error)) << "public key";
}

TEST(PackageSignature, KeyFolder) {
  Keys keys;
  keys.Make("a");
  keys.Make("b");
  ScratchDir dir;
  const std::string folder = dir.File("keys");
  // The return value counts the files found, while ring.Count counts the usable keys among them. A
  // result of 0 means no key is set up.
  KeyRing ring;
  EXPECT_EQ(0, SIG_ReadKeyFolder(folder.c_str(), &ring)) << "missing";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  EXPECT_EQ(0, SIG_ReadKeyFolder(folder.c_str(), &ring)) << "empty";
  // Names that begin with a dot are passed over, whether they belong to a file, a folder or a
  // broken link.
  ASSERT_TRUE(WriteFile(folder + "/.hidden", "x"));
  ASSERT_EQ(0, mkdir((folder + "/.sub").c_str(), 0755));
  ASSERT_EQ(0, symlink("nowhere", (folder + "/.link").c_str()));
  EXPECT_EQ(0, SIG_ReadKeyFolder(folder.c_str(), &ring)) << "hidden file, folder and link";
  // A link to a key file is that key.
  const std::string target = std::filesystem::absolute(keys.Public("a")).string();
  // The target is absolute because a relative one would be looked up from the key folder, where
  // the link lives.
  ASSERT_EQ(0, symlink(target.c_str(), (folder + "/linked.pem").c_str()));
  EXPECT_EQ(1, SIG_ReadKeyFolder(folder.c_str(), &ring));
  EXPECT_EQ(1, ring.Count);
  // Taken away so that the counts below start again from an empty folder.
  ASSERT_EQ(0, unlink((folder + "/linked.pem").c_str()));
  ASSERT_TRUE(WriteFile(folder + "/a.pem", ReadFile(keys.Public("a"))));
  EXPECT_EQ(1, SIG_ReadKeyFolder(folder.c_str(), &ring));
  EXPECT_EQ(1, ring.Count);
  ASSERT_TRUE(WriteFile(folder + "/junk", std::string(10000, 'k')));
  // The junk file raises the file count to 2 but adds no key.
  EXPECT_EQ(2, SIG_ReadKeyFolder(folder.c_str(), &ring));
  EXPECT_EQ(1, ring.Count);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(WriteFile(folder + "/k" + std::to_string(i), ReadFile(keys.Public("b"))));
  // a.pem, junk and 20 copies make 22. The file count goes on after the ring is full, and the
  // surplus keys are left out.
  EXPECT_EQ(22, SIG_ReadKeyFolder(folder.c_str(), &ring));
  EXPECT_EQ(MAX_PUBLIC_KEYS, ring.Count);
  // A folder that cannot be read (here: a file), or a dangling link in its place, keeps
  // the check on.
  ASSERT_TRUE(WriteFile(dir.File("file"), "x"));
  EXPECT_EQ(1, SIG_ReadKeyFolder(dir.File("file").c_str(), &ring));
  EXPECT_EQ(0, ring.Count);
  ASSERT_EQ(0, symlink(dir.File("gone").c_str(), dir.File("dangling").c_str()));
  EXPECT_EQ(1, SIG_ReadKeyFolder(dir.File("dangling").c_str(), &ring));
}

// A folder whose only entry is not a usable key: the check stays on (Files 1, no key),
// and nothing is opened that could block or touch a device.
TEST(PackageSignature, KeyFolderEntriesThatAreNotKeys) {
  Keys keys;
  keys.Make("a");
  ScratchDir dir;
  const std::string folder = dir.File("keys");
  const std::string key = folder + "/k";
  struct Case {
    const char* what;
    // Creates the folder's single entry and returns 0 on success, as the system calls do; the
    // WriteFile rows turn their bool into that form.
    std::function<int()> make;
  } cases[] = {
      // (link targets relative to the folder)
      {"dangling link", [&] { return symlink("missing", key.c_str()); }},
      {"link loop", [&] { return symlink("k", key.c_str()); }},
      {"link to a folder", [&] { return symlink(".", key.c_str()); }},
      {"FIFO", [&] { return mkfifo(key.c_str(), 0644); }},
      {"subfolder holding the key", [&] {
         return mkdir(key.c_str(), 0755) == 0 && WriteFile(key + "/a.pem", ReadFile(keys.Public("a"))) ? 0 : -1;
       }},
      {"empty file", [&] { return WriteFile(key, "") ? 0 : -1; }},
      {"private key", [&] { return WriteFile(key, ReadFile(keys.Private("a"))) ? 0 : -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each row a folder with nothing but its own entry. remove_all deletes a link and not
    // its target, and it accepts the first round, when there is no folder yet.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, c.make());
    KeyRing ring;
    EXPECT_EQ(1, SIG_ReadKeyFolder(folder.c_str(), &ring));
    EXPECT_EQ(0, ring.Count);
  }
}

TEST(PackageSignature, RecorderCheck) {
  Keys keys;
  keys.Make("a");
  ScratchDir dir;
  const std::string path = dir.File("Program.bin");
  const std::string folder = dir.File("keys");
  ASSERT_TRUE(WriteFile(path, Package(9000, 12)));
  // Only the count is filled in. The entries stay null, so the signature check has to manage
  // without reading them.
  SubImageTable table{12, nullptr};
  // With no key folder an unsigned package passes. As soon as the folder holds a key, the same
  // file is refused until it is signed.
  EXPECT_EQ(0, UPDATE_CheckSignatureIn(folder.c_str(), path.c_str(), &table)) << "no key folder";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(WriteFile(folder + "/a.pem", ReadFile(keys.Public("a"))));
  EXPECT_EQ(UPDATE_SIGNATURE_REFUSED, UPDATE_CheckSignatureIn(folder.c_str(), path.c_str(), &table)) << "unsigned";
  char id[65];
  std::string error;
  ASSERT_EQ(0, SIGN_SignPackage(path.c_str(), keys.Private("a").c_str(), id, &error)) << error;
  EXPECT_EQ(0, UPDATE_CheckSignatureIn(folder.c_str(), path.c_str(), &table)) << "signed";
  std::string reserved = ReadFile(path);
  // Byte 120 of the block lies in its reserved tail, 104 to 127. The change goes into a second
  // file, so the signed one remains for the checks below.
  reserved[3968 + 120] = 1;
  const std::string malformed = dir.File("malformed.bin");
  ASSERT_TRUE(WriteFile(malformed, reserved));
  EXPECT_EQ(UPDATE_SIGNATURE_REFUSED, UPDATE_CheckSignatureIn(folder.c_str(), malformed.c_str(), &table))
      << "reserved byte";
  // The count is taken from the table passed in, since the file still says 12. This brings both
  // sides of the limit to the same signed package.
  table.Count = 13;
  EXPECT_EQ(0, UPDATE_CheckSignatureIn(folder.c_str(), path.c_str(), &table)) << "13 entries";
  table.Count = 14;
  EXPECT_EQ(UPDATE_SIGNATURE_REFUSED, UPDATE_CheckSignatureIn(folder.c_str(), path.c_str(), &table)) << "14 entries";
}

TEST(PackageSignature, CryptoLibraryLoadsOnDemandAndNamesAMissingOne) {
  CryptoFunctions f{};
  char error[256] = {};
  EXPECT_EQ(-1, SIG_LoadCrypto("libcrypto-missing.so.9", &f, error, sizeof error));
  EXPECT_NE(nullptr, strstr(error, "cannot load libcrypto-missing.so.9")) << error;
  // A library that opens but lacks the functions is named with the first one missing.
  EXPECT_EQ(-1, SIG_LoadCrypto("libc.so.6", &f, error, sizeof error));
  EXPECT_STREQ("libc.so.6 has no EVP_MD_CTX_new", error);
  // The same table went through two failed loads before, so this also shows that they do not spoil
  // a later one.
  ASSERT_EQ(0, SIG_LoadCrypto(SIG_CryptoLibraryName(), &f, error, sizeof error)) << error;
  // The loaded table computes what the linked one does.
  uint8_t a[32], b[32];
  ASSERT_EQ(0, SIG_Sha256(&f, reinterpret_cast<const uint8_t*>("abc"), 3, a));
  ASSERT_EQ(0, SIG_Sha256(Crypto(), reinterpret_cast<const uint8_t*>("abc"), 3, b));
  EXPECT_EQ(0, memcmp(a, b, 32));
  char hex[65];
  SIG_FormatKeyId(a, hex);
  // The well-known SHA-256 of "abc" takes the place of a key id here: 32 bytes become 64
  // lower-case digits and a NUL, hence the 65 characters.
  EXPECT_STREQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex);
}

}  // namespace
