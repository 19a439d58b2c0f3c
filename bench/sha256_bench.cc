// SHA-256 throughput of the candidates for the signature check's one pass over a
// package, in the 256 KiB chunks the check reads: OpenSSL's libcrypto through the table
// the product loads on first use (SHA instructions where the processor has them), and
// libsodium (when built with it). The figures chose the library; see README.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "package/crypto_library.h"
#include "package/package_signature.h"
#if defined(BENCH_WITH_SODIUM)
#include <sodium.h>
#endif

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr int kChunksPerDigest = 64;  // 16 MiB per digest

std::vector<uint8_t> Data() {
  std::vector<uint8_t> data(kChunk);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  return data;
}

void BM_Sha256_Libcrypto(benchmark::State& state) {
  const CryptoFunctions* crypto = SIG_Crypto();
  if (crypto == nullptr) {
    state.SkipWithError("libcrypto cannot be loaded");
    return;
  }
  std::vector<uint8_t> data = Data();
  uint8_t digest[32];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_MD_CTX* ctx = crypto->MdCtxNew();
    crypto->DigestInit(ctx, crypto->Sha256(), nullptr);
    for (int i = 0; i < kChunksPerDigest; ++i) crypto->DigestUpdate(ctx, data.data(), data.size());
    crypto->DigestFinal(ctx, digest, &length);
    crypto->MdCtxFree(ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kChunk} * kChunksPerDigest);
}
BENCHMARK(BM_Sha256_Libcrypto)->Unit(benchmark::kMillisecond);

#if defined(BENCH_WITH_SODIUM)
void BM_Sha256_Libsodium(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium cannot start");
    return;
  }
  std::vector<uint8_t> data = Data();
  uint8_t digest[crypto_hash_sha256_BYTES];
  for (auto _ : state) {
    crypto_hash_sha256_state s;
    crypto_hash_sha256_init(&s);
    for (int i = 0; i < kChunksPerDigest; ++i) crypto_hash_sha256_update(&s, data.data(), data.size());
    crypto_hash_sha256_final(&s, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kChunk} * kChunksPerDigest);
}
BENCHMARK(BM_Sha256_Libsodium)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
