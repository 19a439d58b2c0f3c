/*
 * Decides whether an update package carries a valid Ed25519 signature by one of the device's keys,
 * and turns the answer into a result code and log lines. A check first loads the key folder into a
 * ring; when the folder has no entries that count, it ends there with success. Otherwise the id of
 * each key is computed, and one pass over the package hashes everything but the signature block,
 * which is kept aside. The verdict comes from finding the block's key id in the ring and verifying
 * the signature over that digest, so the ids must be set before a package is judged.
 */
#include "package/package_signature.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/unique_fd.h"
#include "package/package_reader.h"

namespace {

// Spelled as single characters so that no NUL is added: sizeof is exactly the 8 bytes compared and
// written.
constexpr char kMagic[8] = {'P', 'K', 'G', 'S', 'I', 'G', '0', '1'};
// The digest does not depend on this size, because SIG_DigestChunk splits each chunk by its file
// position.
constexpr size_t kChunkSize = 256 * 1024;
// A PEM public key is about 113 bytes; anything much larger is not one.
constexpr size_t kMaxKeyFileSize = 4096;
// SubjectPublicKeyInfo of an Ed25519 key: SEQUENCE { SEQUENCE { OID 1.3.101.112 },
// BIT STRING { 32 bytes } }.
constexpr uint8_t kEd25519SpkiPrefix[12] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                            0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr char kPemBegin[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPemEnd[] = "-----END PUBLIC KEY-----";

// Maps A-Z to 0-25, a-z to 26-51 and the digits to 52-61. '=' gives -1 as well, so DecodeBase64
// handles padding before it calls this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 text (blanks and line ends skipped) into out. Returns the byte count or
// -1 when the text is not base64 or would not fit out_size.
int DecodeBase64(const char* text, size_t size, uint8_t* out, size_t out_size) {
  uint32_t bits = 0;
  int nbits = 0;
  size_t count = 0;
  int padding = 0;
  size_t symbols = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    const int v = Base64Value(c);
    if (v < 0 || padding != 0) return -1;  // nothing may follow the padding
    ++symbols;
    // bits is never masked: old bits leave at the top, and the cast to a byte drops those above
    // the 8 wanted. With "TWFu" the values 19 and 22 make 12 bits; 0x4D goes out and 4 bits wait
    // for the next symbol.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      if (count >= out_size) return -1;
      out[count++] = static_cast<uint8_t>(bits >> nbits);
    }
  }
  // Padding counts as symbols, so the text must fill whole groups of four. The 44 bytes of a key
  // come as 59 characters and one '=', 60 in all.
  if (padding > 2 || symbols % 4 != 0) return -1;
  return static_cast<int>(count);
}

// The text has no closing NUL, so the search is bounded by size. Adding n to i, rather than taking
// n from size, keeps the unsigned arithmetic right when the needle is longer than the text.
const char* FindText(const char* text, size_t size, const char* needle) {
  const size_t n = strlen(needle);
  for (size_t i = 0; i + n <= size; ++i) {
    if (memcmp(text + i, needle, n) == 0) return text + i;
  }
  return nullptr;
}

// Reads at most max bytes of the regular file path into buf. Returns the byte count, or
// -1 when it cannot be read, is larger, or is no longer a regular file when opened (the
// open never blocks on a FIFO put there in the meantime).
ssize_t ReadSmallFile(const char* path, char* buf, size_t max) {
  UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return -1;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  size_t got = 0;
  for (;;) {
    // A full buffer does not show whether the file ends there, and a read of 0 bytes would look
    // like its end. One extra byte settles it: with a max of 4096, a file of 4096 bytes is
    // accepted and one of 4097 refused.
    if (got == max) {
      char extra;
      return read(fd.get(), &extra, 1) == 0 ? static_cast<ssize_t>(got) : -1;
    }
    ssize_t n = read(fd.get(), buf + got, max - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return static_cast<ssize_t>(got);
    got += static_cast<size_t>(n);
  }
}

const char* VerdictText(SignatureVerdict verdict) {
  switch (verdict) {
    case SIG_VERDICT_UNSIGNED: return "package is not signed";
    case SIG_VERDICT_UNKNOWN_KEY: return "signed by an unknown key";
    case SIG_VERDICT_BAD: return "bad signature";
    case SIG_VERDICT_TABLE_TOO_LONG: return "table too long for a signature block";
    case SIG_VERDICT_UNREADABLE: return "package cannot be read";
    case SIG_VERDICT_MALFORMED: return "malformed signature block (reserved bytes not zero)";
    case SIG_VERDICT_GOOD: break;
  }
  return "good";
}

}  // namespace

int SIG_DecodeBlock(const uint8_t* raw, SignatureBlock* block) {
  if (memcmp(raw, kMagic, sizeof kMagic) != 0) return 0;
  // Bytes 8-39 are the key id and 40-103 the signature. They are copied before the reserved bytes
  // are checked, so the caller can still name the key of a malformed block.
  memcpy(block->KeyId, raw + 8, sizeof block->KeyId);
  memcpy(block->Signature, raw + 40, sizeof block->Signature);
  for (int i = SIGNATURE_RESERVED_OFFSET; i < SIGNATURE_BLOCK_SIZE; ++i) {
    if (raw[i] != 0) return -1;
  }
  return 1;
}

void SIG_EncodeBlock(const SignatureBlock& block, uint8_t* raw) {
  // Clearing all 128 bytes first leaves the reserved ones zero, which SIG_DecodeBlock demands.
  memset(raw, 0, SIGNATURE_BLOCK_SIZE);
  memcpy(raw, kMagic, sizeof kMagic);
  memcpy(raw + 8, block.KeyId, sizeof block.KeyId);
  memcpy(raw + 40, block.Signature, sizeof block.Signature);
}

int SIG_ParsePublicKeyPem(const char* text, size_t size, uint8_t key[SIGNATURE_KEY_SIZE]) {
  const char* begin = FindText(text, size, kPemBegin);
  if (begin == nullptr) return -1;
  begin += strlen(kPemBegin);
  // The search starts behind the begin line and covers just the bytes left, so an end line placed
  // before it does not count.
  const char* end = FindText(begin, size - static_cast<size_t>(begin - text), kPemEnd);
  if (end == nullptr) return -1;
  uint8_t der[64];
  int n = DecodeBase64(begin, static_cast<size_t>(end - begin), der, sizeof der);
  // The prefix of 12 bytes and the key of 32 make exactly 44; this also turns away the -1 of a
  // failed decode.
  if (n != static_cast<int>(sizeof kEd25519SpkiPrefix) + SIGNATURE_KEY_SIZE) return -1;
  // The length alone does not tell the key type: an X25519 key is encoded in 44 bytes too and
  // differs in its OID.
  if (memcmp(der, kEd25519SpkiPrefix, sizeof kEd25519SpkiPrefix) != 0) return -1;
  memcpy(key, der + sizeof kEd25519SpkiPrefix, SIGNATURE_KEY_SIZE);
  return 0;
}

void SIG_FormatKeyId(const uint8_t id[SIGNATURE_DIGEST_SIZE], char* text) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < SIGNATURE_DIGEST_SIZE; ++i) {
    // The high half of the byte comes first: 0xA7 becomes "a7".
    text[2 * i] = kHex[id[i] >> 4];
    text[2 * i + 1] = kHex[id[i] & 15];
  }
  text[2 * SIGNATURE_DIGEST_SIZE] = '\0';
}

int SIG_Sha256(const CryptoFunctions* crypto, const uint8_t* bytes, size_t size,
               uint8_t digest[SIGNATURE_DIGEST_SIZE]) {
  EVP_MD_CTX* ctx = crypto->MdCtxNew();
  if (ctx == nullptr) return -1;
  unsigned int length = 0;
  // The first call that fails ends the chain, and the context is freed on either outcome.
  int ok = crypto->DigestInit(ctx, crypto->Sha256(), nullptr) == 1 &&
           crypto->DigestUpdate(ctx, bytes, size) == 1 && crypto->DigestFinal(ctx, digest, &length) == 1 &&
           length == SIGNATURE_DIGEST_SIZE;
  crypto->MdCtxFree(ctx);
  return ok ? 0 : -1;
}

// Chunks must come in file order and without gaps, since the digest depends on the order of its
// input. They may be cut anywhere, even inside the block.
int SIG_DigestChunk(const CryptoFunctions* crypto, EVP_MD_CTX* ctx, uint64_t pos, const uint8_t* bytes,
                    size_t count, uint8_t block[SIGNATURE_BLOCK_SIZE]) {
  constexpr uint64_t kBlockStart = SIGNATURE_BLOCK_OFFSET;
  constexpr uint64_t kBlockEnd = SIGNATURE_BLOCK_OFFSET + SIGNATURE_BLOCK_SIZE;
  const uint64_t end = pos + count;
  bool ok = true;
  // Everything before the block, the block itself kept aside, everything after it.
  if (pos < kBlockStart) {
    const uint64_t stop = end < kBlockStart ? end : kBlockStart;
    ok = crypto->DigestUpdate(ctx, bytes, stop - pos) == 1;
  }
  // A chunk of bytes 3900-3999 has its first 68 bytes hashed and the other 32 stored at block[0];
  // the next chunk, from 4000, goes on at block[32].
  if (pos < kBlockEnd && end > kBlockStart) {
    const uint64_t from = pos > kBlockStart ? pos : kBlockStart;
    const uint64_t to = end < kBlockEnd ? end : kBlockEnd;
    memcpy(block + (from - kBlockStart), bytes + (from - pos), to - from);
  }
  if (end > kBlockEnd) {
    const uint64_t from = pos > kBlockEnd ? pos : kBlockEnd;
    // ok is tested first, so a failure on the bytes before the block is not overwritten by a
    // success here.
    ok = ok && crypto->DigestUpdate(ctx, bytes + (from - pos), end - from) == 1;
  }
  return ok ? 0 : -1;
}

int SIG_DigestPackage(const CryptoFunctions* crypto, int fd, uint8_t digest[SIGNATURE_DIGEST_SIZE],
                      uint8_t block[SIGNATURE_BLOCK_SIZE], uint64_t* size) {
  // A file that ends before byte 4096 leaves part of the block unwritten; those bytes must read as
  // zero.
  memset(block, 0, SIGNATURE_BLOCK_SIZE);
  uint8_t* buf = static_cast<uint8_t*>(malloc(kChunkSize));
  EVP_MD_CTX* ctx = crypto->MdCtxNew();
  int result = -1;
  // The descriptor may stand anywhere, and pos counts from 0, so the file is rewound before the
  // first read.
  if (buf != nullptr && ctx != nullptr && crypto->DigestInit(ctx, crypto->Sha256(), nullptr) == 1 &&
      lseek(fd, 0, SEEK_SET) == 0) {
    uint64_t pos = 0;
    bool ok = true;
    for (;;) {
      ssize_t n = read(fd, buf, kChunkSize);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      if (SIG_DigestChunk(crypto, ctx, pos, buf, static_cast<size_t>(n), block) != 0) {
        ok = false;
        break;
      }
      pos += static_cast<uint64_t>(n);
    }
    unsigned int length = 0;
    // The size is handed out together with a complete digest only; after a failure *size keeps its
    // old value.
    if (ok && crypto->DigestFinal(ctx, digest, &length) == 1 && length == SIGNATURE_DIGEST_SIZE) {
      *size = pos;
      result = 0;
    }
  }
  if (ctx != nullptr) crypto->MdCtxFree(ctx);
  free(buf);
  return result;
}

int SIG_VerifyDigest(const CryptoFunctions* crypto, const uint8_t key[SIGNATURE_KEY_SIZE],
                     const uint8_t digest[SIGNATURE_DIGEST_SIZE], const uint8_t signature[SIGNATURE_SIZE]) {
  EVP_PKEY* pkey = crypto->PkeyNewRawPublic(EVP_PKEY_ED25519, nullptr, key, SIGNATURE_KEY_SIZE);
  if (pkey == nullptr) return -1;
  EVP_MD_CTX* ctx = crypto->MdCtxNew();
  int result = -1;
  // No digest type is given because Ed25519 does its own hashing. The message it verifies is the
  // 32-byte package digest, not the package itself.
  if (ctx != nullptr && crypto->DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1) {
    // Whatever is not 1 becomes 0, so an error inside the verification counts as a signature that
    // does not match. -1 is left for a key or context that could not be set up.
    result = crypto->DigestVerify(ctx, signature, SIGNATURE_SIZE, digest, SIGNATURE_DIGEST_SIZE) == 1 ? 1 : 0;
  }
  if (ctx != nullptr) crypto->MdCtxFree(ctx);
  crypto->PkeyFree(pkey);
  return result;
}

int SIG_ReadKeyFolder(const char* dir, KeyRing* ring) {
  memset(ring, 0, sizeof *ring);
  DIR* folder = opendir(dir);
  if (folder == nullptr) {
    // Kept at once, because lstat below may change errno before the message is written.
    const int error = errno;
    // Only a folder that is not there at all means "no keys": a dangling link in its
    // place, or a folder that cannot be read, must not turn the check off.
    struct stat st;
    if (error == ENOENT && lstat(dir, &st) != 0 && errno == ENOENT) return 0;
    UPDATE_LOG("cannot read key folder %s: %s\n", dir, strerror(error));
    // One file and no usable key: the check stays on, and no block can match a key.
    ring->Files = 1;
    return ring->Files;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    struct dirent* entry = readdir(folder);
    if (entry == nullptr) {
      if (errno != 0) {
        UPDATE_LOG("cannot read key folder %s: %s\n", dir, strerror(errno));
        // Counting the error keeps the check on even if the listing broke off before its first
        // entry.
        ++ring->Files;
      }
      break;
    }
    if (entry->d_name[0] == '.') continue;
    // From here on every entry keeps the check on, whether or not it is a usable key.
    ++ring->Files;
    char path[512];
    if (snprintf(path, sizeof path, "%s/%s", dir, entry->d_name) >= static_cast<int>(sizeof path)) {
      UPDATE_LOG("key file name too long in %s, ignored\n", dir);
      continue;
    }
    // stat follows links: a link to a key file is that key; a dangling link or a loop
    // fails here. Anything but a regular file (folder, FIFO, device, socket) is never
    // opened, so a FIFO cannot block the run and a device is not touched.
    struct stat st;
    if (stat(path, &st) != 0) {
      UPDATE_LOG("key %s cannot be read (%s), ignored\n", path, strerror(errno));
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      UPDATE_LOG("key %s is not a regular file, ignored\n", path);
      continue;
    }
    // Key 17 and later are left out. readdir promises no order, so which 16 are kept does not
    // follow from their names.
    if (ring->Count == MAX_PUBLIC_KEYS) {
      UPDATE_LOG("more than %d keys in %s, %s ignored\n", MAX_PUBLIC_KEYS, dir, entry->d_name);
      continue;
    }
    char text[kMaxKeyFileSize];
    ssize_t n = ReadSmallFile(path, text, sizeof text);
    // The key is parsed straight into the first free slot. Count moves only after success, so a
    // refused file leaves the slot to the next one.
    PublicKey* key = &ring->Keys[ring->Count];
    // n is tested first: a -1 cast to size_t would become a huge length.
    if (n < 0 || SIG_ParsePublicKeyPem(text, static_cast<size_t>(n), key->Raw) != 0) {
      UPDATE_LOG("key %s is not an Ed25519 public key (PEM), ignored\n", path);
      continue;
    }
    snprintf(key->File, sizeof key->File, "%s", entry->d_name);
    ++ring->Count;
  }
  closedir(folder);
  return ring->Files;
}

// Runs after SIG_ReadKeyFolder, which leaves the ids zero, and before SIG_Judge, which looks keys
// up by id. After -1 the ring may hold ids for some keys only.
int SIG_IdentifyKeys(const CryptoFunctions* crypto, KeyRing* ring) {
  for (int i = 0; i < ring->Count; ++i) {
    if (SIG_Sha256(crypto, ring->Keys[i].Raw, SIGNATURE_KEY_SIZE, ring->Keys[i].Id) != 0) return -1;
  }
  return 0;
}

SignatureVerdict SIG_Judge(const CryptoFunctions* crypto, const uint8_t digest[SIGNATURE_DIGEST_SIZE],
                           const uint8_t raw[SIGNATURE_BLOCK_SIZE], uint64_t size, uint32_t table_count,
                           const KeyRing* ring, SignatureBlock* block_out) {
  // Comes before the block is looked at: with 14 entries the table ends at 4068, so the bytes from
  // 3968 on belong to the table.
  if (table_count > MAX_SIGNED_SUB_IMAGES) return SIG_VERDICT_TABLE_TOO_LONG;
  SignatureBlock block;
  // A file below 4096 bytes has no complete header area and counts as unsigned; block is then
  // unset and not used.
  const int decoded = size < PACKAGE_HEADER_SIZE ? 0 : SIG_DecodeBlock(raw, &block);
  if (decoded == 0) return SIG_VERDICT_UNSIGNED;
  if (block_out != nullptr) *block_out = block;
  if (decoded != 1) return SIG_VERDICT_MALFORMED;
  for (int i = 0; i < ring->Count; ++i) {
    if (memcmp(ring->Keys[i].Id, block.KeyId, SIGNATURE_DIGEST_SIZE) != 0) continue;
    int verified = SIG_VerifyDigest(crypto, ring->Keys[i].Raw, digest, block.Signature);
    // The first key with a matching id decides, and no other key is tried. A verification that
    // could not run (-1) is refused as bad too.
    return verified == 1 ? SIG_VERDICT_GOOD : SIG_VERDICT_BAD;
  }
  return SIG_VERDICT_UNKNOWN_KEY;
}

SignatureVerdict SIG_VerifyPackage(const CryptoFunctions* crypto, const char* path, uint32_t table_count,
                                   const KeyRing* ring, SignatureBlock* block_out) {
  // Asked here as well as in SIG_Judge, so that a package that must be refused anyway is not read
  // from end to end.
  if (table_count > MAX_SIGNED_SUB_IMAGES) return SIG_VERDICT_TABLE_TOO_LONG;
  UniqueFd fd(UPDATE_OpenPackage(path));
  if (!fd.ok()) return SIG_VERDICT_UNREADABLE;
  uint8_t digest[SIGNATURE_DIGEST_SIZE];
  uint8_t raw[SIGNATURE_BLOCK_SIZE];
  uint64_t size = 0;
  if (SIG_DigestPackage(crypto, fd.get(), digest, raw, &size) != 0) return SIG_VERDICT_UNREADABLE;
  return SIG_Judge(crypto, digest, raw, size, table_count, ring, block_out);
}

int UPDATE_LoadSignatureKeys(const char* key_dir, SignatureKeys* keys) {
  keys->Checked = 0;
  keys->Crypto = nullptr;
  keys->Ring.reset(static_cast<KeyRing*>(malloc(sizeof(KeyRing))));
  if (keys->Ring == nullptr) {
    UPDATE_LOG("signature check failed: out of memory.\n");
    return UPDATE_SIGNATURE_REFUSED;
  }
  // The test is on the entries found, not on the usable keys. A folder that holds one broken key
  // file goes on with Checked 1 and an empty ring, and then no package passes.
  if (SIG_ReadKeyFolder(key_dir, keys->Ring.get()) == 0) {
    UPDATE_LOG_ONLY("no key in %s, package signatures are not checked.\n", key_dir);
    return 0;
  }
  keys->Checked = 1;
  // The library is asked for only once the folder has an entry, so a device without keys does not
  // depend on it.
  keys->Crypto = SIG_Crypto();
  if (keys->Crypto == nullptr || SIG_IdentifyKeys(keys->Crypto, keys->Ring.get()) != 0) {
    UPDATE_LOG("signature check failed: %s cannot be used.\n", SIG_CryptoLibraryName());
    return UPDATE_SIGNATURE_REFUSED;
  }
  return 0;
}

int UPDATE_ReportSignature(SignatureVerdict verdict, const SignatureBlock& block, uint32_t table_count,
                           const char* path) {
  char id[2 * SIGNATURE_DIGEST_SIZE + 1];
  switch (verdict) {
    case SIG_VERDICT_GOOD:
      SIG_FormatKeyId(block.KeyId, id);
      UPDATE_LOG_ONLY("package signature good, key %s.\n", id);
      return 0;
    case SIG_VERDICT_UNKNOWN_KEY:
    case SIG_VERDICT_BAD:
      SIG_FormatKeyId(block.KeyId, id);
      UPDATE_LOG("signature check failed: %s (key %s).\n", VerdictText(verdict), id);
      break;
    case SIG_VERDICT_TABLE_TOO_LONG:
      UPDATE_LOG("signature check failed: %s (%u entries, at most %u).\n", VerdictText(verdict), table_count,
                 MAX_SIGNED_SUB_IMAGES);
      break;
    case SIG_VERDICT_UNREADABLE:
      UPDATE_LOG("signature check failed: %s (%s).\n", VerdictText(verdict), path);
      break;
    case SIG_VERDICT_UNSIGNED:
    // No key id is printed for these two; an unsigned package has none to show.
    case SIG_VERDICT_MALFORMED:
      UPDATE_LOG("signature check failed: %s.\n", VerdictText(verdict));
      break;
  }
  // Reached through every break above, so only the good verdict returns 0.
  return UPDATE_SIGNATURE_REFUSED;
}

int UPDATE_CheckSignatureIn(const char* key_dir, const char* path, const SubImageTable* table) {
  SignatureKeys keys;
  int loaded = UPDATE_LoadSignatureKeys(key_dir, &keys);
  // loaded is 0 when there are no keys, so this one return serves both the refusal and the skipped
  // check.
  if (loaded != 0 || keys.Checked == 0) return loaded;
  // Zeroed because a verdict without a block leaves it unwritten, and it is still passed on to the
  // report.
  SignatureBlock block = {};
  const uint32_t count = table != nullptr ? table->Count : 0;
  // block goes in by reference, so the report sees what SIG_VerifyPackage stored, whichever
  // argument is evaluated first.
  return UPDATE_ReportSignature(SIG_VerifyPackage(keys.Crypto, path, count, keys.Ring.get(), &block), block,
                                count, path);
}

int UPDATE_CheckSignature(const char* path, const SubImageTable* table) {
  return UPDATE_CheckSignatureIn(UPDATE_KEY_FOLDER, path, table);
}
