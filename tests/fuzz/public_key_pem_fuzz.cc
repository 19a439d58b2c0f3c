// Feeds the key parser of the signature check arbitrary file contents: a key file on the
// recorder is outside input, and the parser decodes its base64 by hand.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "package/package_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t key[SIGNATURE_KEY_SIZE];
  if (SIG_ParsePublicKeyPem(reinterpret_cast<const char*>(data), size, key) == 0) {
    // Whatever was accepted is exactly one 32-byte key; touch it so a short copy shows.
    volatile uint8_t sum = 0;
    for (uint8_t b : key) sum = static_cast<uint8_t>(sum + b);
  }
  if (size >= SIGNATURE_BLOCK_SIZE) {
    SignatureBlock block;
    SIG_DecodeBlock(data, &block);
  }
  return 0;
}
