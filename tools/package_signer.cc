/*
 * Creates and reads Ed25519 PEM keys, and signs a package by writing a signature block into its
 * header area in place. Signing loads the private key, takes the SHA-256 of the raw public key as
 * the key id, checks the header, digests the package, signs that digest and writes the encoded
 * block at a fixed offset. The path variant opens the file and hands its descriptor to the other,
 * which leaves closing to the caller.
 */
#include "tools/package_signer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

namespace {

// The initializers are positional: their order must follow the members of CryptoFunctions.
const CryptoFunctions kLinked = {
    EVP_MD_CTX_new,    EVP_MD_CTX_free, EVP_sha256,           EVP_DigestInit_ex,   EVP_DigestUpdate,
    EVP_DigestFinal_ex, EVP_PKEY_new_raw_public_key, EVP_PKEY_free, EVP_DigestVerifyInit, EVP_DigestVerify,
};

// Reads errno, so call it straight after the failing call, before cleanup can change the value.
std::string SystemError(const std::string& what, const char* path) {
  return what + " " + path + ": " + strerror(errno);
}

// Reads a PEM private key; nullptr with *error unless it is an Ed25519 key.
EVP_PKEY* ReadPrivateKey(const char* path, std::string* error) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    *error = SystemError("cannot open key", path);
    return nullptr;
  }
  // With no callback and no passphrase given, OpenSSL's default prompts on the terminal for an
  // encrypted key.
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    *error = std::string(path) + " is not an Ed25519 private key (PEM)";
    return nullptr;
  }
  return key;
}

// Fills the whole buffer or fails. pread may return less than asked, so the loop resumes at offset
// + got; end of file counts as failure. For a 4000-byte file and a 4096-byte request, the first
// call gives 4000, the next 0, and the result is -1.
int ReadAt(int fd, uint8_t* buf, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buf + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

const CryptoFunctions* SIGN_LinkedCrypto() { return &kLinked; }

int SIGN_GenerateKey(const char* private_path, const char* public_path, std::string* error) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) {
    *error = "cannot generate an Ed25519 key";
    return -1;
  }
  int result = -1;
  // O_EXCL keeps an existing key from being overwritten, and mode 0600 applies from creation, so
  // the key is at no point readable by other users.
  int fd = open(private_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    *error = SystemError("cannot create", private_path);
  } else if (FILE* f = fdopen(fd, "w")) {
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so that it runs even after a failed write; it also reports errors from
    // flushing buffered data.
    ok = fclose(f) == 0 && ok;
    int pfd = ok ? open(public_path, O_WRONLY | O_CREAT | O_EXCL, 0644) : -1;
    FILE* p = pfd >= 0 ? fdopen(pfd, "w") : nullptr;
    if (!ok) {
      *error = SystemError("cannot write", private_path);
    } else if (p == nullptr) {
      *error = SystemError("cannot create", public_path);
      if (pfd >= 0) close(pfd);
    } else {
      ok = PEM_write_PUBKEY(p, key) == 1;
      ok = fclose(p) == 0 && ok;
      if (ok) {
        result = 0;
      } else {
        *error = SystemError("cannot write", public_path);
      }
    }
    // Without its public half the private key is dropped, for example when public_path already
    // exists; left behind, it would make O_EXCL refuse the next attempt.
    if (result != 0) unlink(private_path);
  } else {
    close(fd);
    *error = SystemError("cannot write", private_path);
  }
  EVP_PKEY_free(key);
  return result;
}

int SIGN_ReadPublicKey(const char* path, uint8_t key[SIGNATURE_KEY_SIZE], std::string* error) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    *error = SystemError("cannot open key", path);
    return -1;
  }
  EVP_PKEY* pkey = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  if (pkey == nullptr) {
    // The first parse has consumed the file, so the private key attempt must start again from the
    // beginning.
    rewind(f);
    pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  }
  fclose(f);
  // In: the capacity of key; out: the bytes stored, checked below.
  size_t length = SIGNATURE_KEY_SIZE;
  int result = -1;
  if (pkey != nullptr && EVP_PKEY_get_id(pkey) == EVP_PKEY_ED25519 &&
      EVP_PKEY_get_raw_public_key(pkey, key, &length) == 1 && length == SIGNATURE_KEY_SIZE) {
    result = 0;
  } else {
    *error = std::string(path) + " is not an Ed25519 key (PEM)";
  }
  EVP_PKEY_free(pkey);
  return result;
}

int SIGN_SignPackage(const char* path, const char* key_path, char* id_text, std::string* error) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = SystemError("cannot open", path);
    return -1;
  }
  const int result = SIGN_SignPackageFd(fd, path, key_path, id_text, error);
  close(fd);
  return result;
}

int SIGN_SignPackageFd(int fd, const char* path, const char* key_path, char* id_text, std::string* error) {
  EVP_PKEY* key = ReadPrivateKey(key_path, error);
  if (key == nullptr) return -1;
  uint8_t raw_public[SIGNATURE_KEY_SIZE];
  size_t length = sizeof raw_public;
  SignatureBlock block{};
  int result = -1;
  uint8_t header[PACKAGE_HEADER_SIZE];
  if (EVP_PKEY_get_raw_public_key(key, raw_public, &length) != 1 ||
      SIG_Sha256(&kLinked, raw_public, sizeof raw_public, block.KeyId) != 0) {
    *error = "cannot derive the public key of " + std::string(key_path);
  } else if (fd < 0) {
    *error = SystemError("cannot open", path);
  } else if (ReadAt(fd, header, sizeof header, 0) != 0) {
    *error = std::string(path) + " is shorter than the 4096-byte header area";
  } else {
    // Little-endian entry count: bytes 13, 0, 0, 0 give 13. Widening to uint32_t before the shift
    // keeps a high top byte out of the sign bit of int.
    const uint32_t count = uint32_t{header[2048]} | (uint32_t{header[2049]} << 8) |
                           (uint32_t{header[2050]} << 16) | (uint32_t{header[2051]} << 24);
    const uint8_t* tail = header + SIGNATURE_BLOCK_OFFSET;
    SignatureBlock earlier;
    bool tail_zero = true;
    for (int i = 0; i < SIGNATURE_BLOCK_SIZE; ++i) tail_zero = tail_zero && tail[i] == 0;
    uint8_t digest[SIGNATURE_DIGEST_SIZE];
    uint8_t seen[SIGNATURE_BLOCK_SIZE];
    uint64_t size = 0;
    // Stays null when an earlier check fails, which EVP_MD_CTX_free accepts.
    EVP_MD_CTX* ctx = nullptr;
    size_t sig_length = SIGNATURE_SIZE;
    // The checks run before anything is written. A tail that decodes as a signature block passes,
    // so a signed package can be signed again.
    if (count > MAX_SIGNED_SUB_IMAGES) {
      *error = "the table of " + std::to_string(count) + " entries runs into the signature block (at most " +
               std::to_string(MAX_SIGNED_SUB_IMAGES) + ")";
    } else if (!tail_zero && SIG_DecodeBlock(tail, &earlier) != 1) {
      *error = "bytes 3968..4095 of the header area are not zero; refusing to overwrite them";
    } else if (SIG_DigestPackage(&kLinked, fd, digest, seen, &size) != 0) {
      *error = SystemError("cannot read", path);
    } else if ((ctx = EVP_MD_CTX_new()) == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
               EVP_DigestSign(ctx, block.Signature, &sig_length, digest, sizeof digest) != 1 ||
               sig_length != SIGNATURE_SIZE) {
      *error = "cannot sign with " + std::string(key_path);
    } else {
      // Encoding waits until here because the block needs both KeyId and the finished Signature.
      uint8_t raw[SIGNATURE_BLOCK_SIZE];
      SIG_EncodeBlock(block, raw);
      // A short write counts as failure, and success is reported only after fsync.
      if (pwrite(fd, raw, sizeof raw, SIGNATURE_BLOCK_OFFSET) != static_cast<ssize_t>(sizeof raw) || fsync(fd) != 0) {
        *error = SystemError("cannot write the signature block into", path);
      } else {
        SIG_FormatKeyId(block.KeyId, id_text);
        result = 0;
      }
    }
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return result;
}
