// Throughput of the package checksum over one 16 MiB buffer: the one-byte table step
// (the reference), the portable sliced step, the carry-less multiplication step (where
// the processor has it), the step the tool uses, and memcpy of the same buffer (the
// memory limit). Each reports bytes per second; the summary line gives the ratios.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "package/package_crc.h"
#include "package/package_reader.h"

namespace {

constexpr size_t kSize = 16 << 20;

const std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kSize);
    uint32_t x = 1;
    for (auto& b : d) {
      x = x * 1103515245 + 12345;
      b = static_cast<uint8_t>(x >> 16);
    }
    return d;
  }();
  return data;
}

template <uint32_t (*Step)(const uint8_t*, uint64_t, uint32_t)>
void BM_Crc(benchmark::State& state) {
  const auto& d = Data();
  for (auto _ : state) {
    uint32_t crc = Step(d.data(), d.size(), PACKAGE_CRC_INIT);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const auto& d = Data();
  std::vector<uint8_t> out(d.size());
  for (auto _ : state) {
    memcpy(out.data(), d.data(), d.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

BENCHMARK(BM_Crc<UPDATE_PackageCrcStepBytewise>)->Name("crc/byte_step")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc<UPDATE_PackageCrcStepSliced>)->Name("crc/sliced16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc<UPDATE_PackageCrcStep>)->Name("crc/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Name("memcpy")->Unit(benchmark::kMillisecond);

// Seconds of this thread's CPU time: the machines these run on are shared, and wall time
// counts the time other processes hold the processor.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best-of-several throughput in bytes per CPU second, for the ratio summary.
double Throughput(uint32_t (*step)(const uint8_t*, uint64_t, uint32_t)) {
  const auto& d = Data();
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    double t0 = CpuSeconds();
    uint32_t crc = step(d.data(), d.size(), PACKAGE_CRC_INIT);
    benchmark::DoNotOptimize(crc);
    double s = CpuSeconds() - t0;
    if (s > 0 && d.size() / s > best) best = d.size() / s;
  }
  return best;
}

double MemcpyThroughput() {
  const auto& d = Data();
  std::vector<uint8_t> out(d.size());
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    double t0 = CpuSeconds();
    memcpy(out.data(), d.data(), d.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    double s = CpuSeconds() - t0;
    if (s > 0 && d.size() / s > best) best = d.size() / s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double byte_step = Throughput(UPDATE_PackageCrcStepBytewise);
  const double sliced = Throughput(UPDATE_PackageCrcStepSliced);
  const double ours = Throughput(UPDATE_PackageCrcStep);
  const double copy = MemcpyThroughput();
  const double mib = 1024.0 * 1024.0;
  printf("\nsummary (best of 5 over %zu MiB, thread CPU time; ours = %s path):\n", kSize >> 20, UPDATE_PackageCrcPathName());
  printf("  byte step   %9.0f MiB/s\n", byte_step / mib);
  printf("  sliced16    %9.0f MiB/s   %.1fx the byte step (portable path)\n", sliced / mib, sliced / byte_step);
  printf("  ours        %9.0f MiB/s   %.1fx the byte step (goal >= 8x)\n", ours / mib, ours / byte_step);
  printf("  memcpy      %9.0f MiB/s   ours / memcpy = %.2f (goal >= 0.5)\n", copy / mib, ours / copy);
  return 0;
}
