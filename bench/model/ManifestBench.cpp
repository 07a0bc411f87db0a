// Manifest parsing throughput and version comparison cost.
//
// ParseManifest runs on generated manifests of 5,000 to 100,000 sections so the report shows
// whether time grows linearly with the text. ManifestMemory reports what a parsed manifest keeps
// on the heap (malloc's own count of bytes in use), in MiB and as a multiple of its text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <string>
#include <vector>

#include "App/Model/NPINI.h"
#include "Core/Extensions/VersionComparison.h"

namespace {

// A manifest shaped like a real feed: package sections with URL, MD5, Bytes and a few more keys.
std::string generateManifest(int sections) {
  std::string text;
  text.reserve(static_cast<std::size_t>(sections) * 260);
  std::mt19937 rng(42);
  for (int i = 0; i < sections; ++i) {
    text += "[Mac_Module_Feature" + std::to_string(i) + "_1." + std::to_string(i % 97) + ".0]\r\n";
    text += "URL=https://updates.example.com/modules/feature" + std::to_string(i) +
            "/package-1.0.zip\r\n";
    char md5[33];
    for (int k = 0; k < 32; ++k) md5[k] = "0123456789abcdef"[rng() % 16];
    md5[32] = 0;
    text += std::string("MD5=") + md5 + "\r\n";
    text += "Bytes=" + std::to_string(100000 + rng() % 900000) + "\r\n";
    text += "OSSupport=10.13;10.14;10.15;11.0;12.0\r\n";
    text += "  Description = A module that does something useful for devices \r\n";
  }
  return text;
}

void ParseManifest(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  const std::string text = generateManifest(sections);
  for (auto _ : state) {
    auto ini = NPINI::initWithString(text);
    benchmark::DoNotOptimize(ini);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(ParseManifest)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void ManifestMemory(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  const std::string text = generateManifest(sections);
  double held = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto ini = NPINI::initWithString(text);
    held = static_cast<double>(mallinfo2().uordblks - before);
    benchmark::DoNotOptimize(ini);
  }
  state.counters["MiB"] = held / (1 << 20);
  state.counters["x_text"] = held / static_cast<double>(text.size());
}
BENCHMARK(ManifestMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void CompareVersion(benchmark::State& state) {
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"3.1.0.12", "3.1.0.9"}, {"1.0", "1.0.0"}, {"10.15.7", "11.0"}, {"2.4.1", "2.4.1"}};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 3];
    benchmark::DoNotOptimize(VersionComparison::compareVersion(p.first, p.second));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(CompareVersion);

}  // namespace

BENCHMARK_MAIN();
