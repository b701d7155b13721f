// Archive and codec throughput: our LZF against the reference LZF library,
// base64 and MD5, gunzip against plain zlib inflate, and opening an
// installer-sized archive with every item unpacked.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tool/base64.h"
#include "tool/gzip.h"
#include "tool/kar.h"
#include "tool/lzf.h"
#include "tool/md5.h"
#include "tools/kar-pack/kar_packer.h"

extern "C" {
#include <lzf.h>
}

namespace {

using byte_vector = std::vector<uint8_t>;

// Markup, style and script-like text, the kind of bytes the archives hold.
byte_vector text_sample(size_t size, unsigned seed = 5) {
  // The draw below takes its range from sizeof, here 21 fragments, so entries can be added or
  // removed without touching the loop, though the bytes of every sample then change.
  static const char* words[] = {"<div class=\"panel\">", "</div>\n", "  margin: 0 4px;\n", "function ",
                                "return value;\n", "const ", "let i = 0; ", "\"frame\": [", "0.25, ", "1, ",
                                "the ", "installer ", "window ", "progress ", "{\n", "}\n", "=> ", "this.",
                                "document.querySelector(", "\"op\": 4, \"ks\": {", "color: #3a3a3c;\n"};
  // The sequence of std::mt19937 is fixed by the standard and used here through plain remainders,
  // so a size and seed give the same bytes on each run and results stay comparable.
  std::mt19937 rng(seed);
  byte_vector out;
  // The loop can overshoot: from size - 1 bytes, the longest fragment (23) and a four-digit number
  // end at size + 26, so 64 spare bytes rule out reallocation.
  out.reserve(size + 64);
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::strlen(w));
    // About one fragment in seven is followed by a number from 0 to 9999, which breaks up the
    // repeats that a short word list would otherwise give the compressors.
    if (rng() % 7 == 0) {
      std::string n = std::to_string(rng() % 10000);
      out.insert(out.end(), n.begin(), n.end());
    }
  }
  // Cuts the overshoot, so the sample has exactly the requested length and may end in the middle
  // of a word.
  out.resize(size);
  return out;
}

// One megabyte, built on the first call and then shared by reference. The benchmarks fetch it
// before their timed loop, so generating it is not measured.
const byte_vector& sample() {
  static const byte_vector s = text_sample(1 << 20);
  return s;
}

void bench_lzf_compress_ours(benchmark::State& state) {
  const byte_vector& in = sample();
  // Room for half as much again as the input plus 4 bytes, 1572868 for the 1 MB sample, allocated
  // once so that the loop times compression alone.
  byte_vector out(in.size() * 3 / 2 + 4);
  uint32_t n = 0;
  for (auto _ : state) {
    n = tool::lzf_compress(in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
  // Packed size over original size, from the last iteration: lower is better, and speed should be
  // read together with it.
  state.counters["ratio"] = double(n) / double(in.size());
}

void bench_lzf_compress_reference(benchmark::State& state) {
  const byte_vector& in = sample();
  byte_vector out(in.size() * 3 / 2 + 4);
  unsigned n = 0;
  for (auto _ : state) {
    // liblzf returns 0 when the result does not fit the output, which would show up here as a
    // ratio of 0.
    n = lzf_compress(in.data(), unsigned(in.size()), out.data(), unsigned(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
  state.counters["ratio"] = double(n) / double(in.size());
}

// Both unpackers read the same stream (ours), so the work is identical.
void bench_lzf_decompress(benchmark::State& state, bool ours) {
  const byte_vector& in = sample();
  byte_vector packed(in.size() * 3 / 2 + 4);
  // The compressor runs while the vector still has its full size; only afterwards does resize cut
  // it to the bytes written, so the unpackers see the exact stream length.
  packed.resize(tool::lzf_compress(in.data(), uint32_t(in.size()), packed.data(), uint32_t(packed.size())));
  byte_vector out(in.size());
  for (auto _ : state) {
    // The choice is made inside the loop for both variants, so its small cost falls on each alike.
    unsigned n = ours ? tool::lzf_decompress(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size()))
                      : lzf_decompress(packed.data(), unsigned(packed.size()), out.data(), unsigned(out.size()));
    if (n != in.size()) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}
// BENCHMARK registers functions that take only the state, so these two wrappers bind the flag.
void bench_lzf_decompress_ours(benchmark::State& state) { bench_lzf_decompress(state, true); }
void bench_lzf_decompress_reference(benchmark::State& state) { bench_lzf_decompress(state, false); }

void bench_base64_encode(benchmark::State& state) {
  const byte_vector& in = sample();
  std::vector<char> out(tool::base64_encoded_length(in.size()));
  for (auto _ : state) benchmark::DoNotOptimize(tool::base64_encode_to(in.data(), in.size(), out.data()));
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void bench_base64_decode(benchmark::State& state) {
  const byte_vector& in = sample();
  std::vector<char> text(tool::base64_encoded_length(in.size()));
  tool::base64_encode_to(in.data(), in.size(), text.data());
  byte_vector out(in.size() + 4);
  for (auto _ : state) {
    // Working out the decoded length is part of the timed work, as a caller has to size its buffer
    // first; adding it to the result keeps both values in use.
    size_t n = tool::base64_decoded_length(text.data(), text.size());
    benchmark::DoNotOptimize(tool::base64_decode_to(text.data(), text.size(), out.data()) + n);
  }
  // Counts the base64 text read, whereas the encoder counts the binary bytes read, so the two
  // rates have different bases.
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void bench_md5(benchmark::State& state) {
  const byte_vector& in = sample();
  uint8_t digest[16];
  for (auto _ : state) {
    tool::md5_digest(in.data(), in.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// The gzip stream is made once and read by both gunzip benchmarks, so they inflate identical
// input.
const byte_vector& gzip_sample() {
  static const byte_vector gz = [] {
    tool::array<uint8_t> out;
    (void)tool::zlib_code(tool::zlib_coding::compress, out, sample().data(), sample().size(), tool::zlib_wrapper::gzip);
    return byte_vector(out.begin(), out.end());
  }();
  return gz;
}

void bench_gunzip_ours(benchmark::State& state) {
  const byte_vector& gz = gzip_sample();
  // Declared outside the loop, so the same array object receives the output of each iteration.
  tool::array<uint8_t> out;
  for (auto _ : state) {
    if (!tool::gunzip(out, gz.data(), gz.size())) state.SkipWithError("gunzip failed");
    benchmark::DoNotOptimize(out.begin());
  }
  // Both gunzip benchmarks count unpacked bytes, not the size of the gzip stream.
  state.SetBytesProcessed(int64_t(state.iterations() * sample().size()));
}

// Plain zlib with the output size known in advance: the floor for any gunzip.
void bench_gunzip_zlib_inflate(benchmark::State& state) {
  const byte_vector& gz = gzip_sample();
  byte_vector out(sample().size());
  for (auto _ : state) {
    // Zeroing the stream leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator; inflateInit2 reads these fields, so this must come first.
    z_stream zs{};
    // 31 is 15 + 16: the largest window, 32 KB, with a gzip header and trailer expected instead of
    // a zlib one.
    inflateInit2(&zs, 31);
    zs.next_in = const_cast<Bytef*>(gz.data());
    zs.avail_in = uInt(gz.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // With Z_FINISH one call must do everything; it gives Z_STREAM_END only if the whole output
    // fitted and the trailer's checksum and length matched.
    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * sample().size()));
}

// The application archive's shape: ten items, about 80 KB of text, 20 KB packed.
const byte_vector& installer_archive() {
  static const byte_vector block = [] {
    // The sizes add up to 80701 bytes, more than three quarters of them in the two lottie files.
    const std::pair<const char*, size_t> items[] = {
        {"css/common.css", 1011},  {"css/main.css", 965},          {"images/window_close.svg", 1499},
        {"images/window_minimise.svg", 949}, {"js/common.js", 3870}, {"js/main.js", 7303},
        {"js/native_types.js", 528}, {"lottie/confetti.json", 30454}, {"lottie/intro_animation.json", 32954},
        {"main.htm", 1168}};
    std::vector<kar_pack::entry> entries;
    // Each item gets its own seed; with a shared one, a shorter item would be an exact prefix of
    // every longer one.
    unsigned seed = 1;
    for (const auto& [name, size] : items) {
      // Copying char by char into UTF-16 is correct only because these names are plain ASCII.
      std::string n(name);
      entries.push_back({std::u16string(n.begin(), n.end()), text_sample(size, seed++)});
    }
    return kar_pack::pack(std::move(entries)).archive;
  }();
  return block;
}

void bench_kar_open_and_unpack_all(benchmark::State& state) {
  const byte_vector& block = installer_archive();
  for (auto _ : state) {
    // A new archive object per iteration puts opening inside the measurement. The block it is
    // given is static, so the bytes outlive the object.
    tool::handle<tool::kar> archive = new tool::kar(block.data(), int32_t(block.size()));
    size_t total = 0;
    for (int32_t i = 0; i < archive->item_count(); ++i) total += size_t(archive->get_item(i).size());
    // Fetches main.htm once more, this time by name, so the lookup path is measured as well as
    // access by index.
    total += size_t(archive->get(u"main.htm").size());
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

BENCHMARK(bench_lzf_compress_ours);
BENCHMARK(bench_lzf_compress_reference);
BENCHMARK(bench_lzf_decompress_ours);
BENCHMARK(bench_lzf_decompress_reference);
BENCHMARK(bench_base64_encode);
BENCHMARK(bench_base64_decode);
BENCHMARK(bench_md5);
BENCHMARK(bench_gunzip_ours);
BENCHMARK(bench_gunzip_zlib_inflate);
BENCHMARK(bench_kar_open_and_unpack_all)->Unit(benchmark::kMicrosecond);
