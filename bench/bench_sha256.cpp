// SHA-256 of a 50 MB package, as the installer checks a download: the
// engine's tool::sha256 in memory and reading the file, against sha256sum
// (a whole process) on the same file. Compare processor times: the "CPU"
// column for ours, the child's user and system time ("Time") for sha256sum.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "tool/sha256.h"

namespace {

using bench_process::child;
using bench_process::environment_without;
using bench_process::scratch_folder;

constexpr size_t package_size = 50u * 1000 * 1000;

// A 50 MB file of varied bytes, written once per program.
const std::string& package_file() {
  static const std::string path = [] {
    std::string p = scratch_folder() + "/vorlix-bench-package-" + std::to_string(getpid());
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + (i >> 9)) & 0xFF);
    std::ofstream out(p, std::ios::binary);
    for (size_t written = 0; written < package_size; written += block.size())
      out.write(block.data(), std::streamsize(std::min(block.size(), package_size - written)));
    std::atexit([] { std::remove((scratch_folder() + "/vorlix-bench-package-" + std::to_string(getpid())).c_str()); });
    return p;
  }();
  return path;
}

// ---- SHA-256 of 50 MB ----

void BM_sha256_in_memory(benchmark::State& state) {
  std::vector<uint8_t> bytes(package_size);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 131 + (i >> 9)) & 0xFF);
  for (auto _ : state) {
    uint8_t out[32];
    tool::sha256::digest(bytes.data(), bytes.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package_size));
}
BENCHMARK(BM_sha256_in_memory)->Unit(benchmark::kMillisecond)->Iterations(5);

// The file read and hashed, as sha256sum does.
void BM_sha256_file(benchmark::State& state) {
  const std::string& path = package_file();
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    tool::sha256 h;
    const int fd = open(path.c_str(), O_RDONLY);
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) h.update(buffer.data(), size_t(n));
    close(fd);
    uint8_t out[32];
    h.finish(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package_size));
}
BENCHMARK(BM_sha256_file)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_sha256sum_process(benchmark::State& state) {
  const std::string& path = package_file();
  for (auto _ : state) {
    child c;
    if (!c.start({"sha256sum", path}, environment_without("LD_PRELOAD")) || !c.wait()) {
      state.SkipWithError("sha256sum failed");
      break;
    }
    // The child's processor time: on a shared machine the wall clock
    // mostly measures the others.
    state.SetIterationTime(c.cpu_seconds());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package_size));
}
BENCHMARK(BM_sha256sum_process)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
