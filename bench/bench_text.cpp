// Text encodings and formatting against their usual peers: UTF-8 decoding
// against ICU's u_strFromUTF8, and the engine's printf against snprintf.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool/format.h"
#include "tool/utf8.h"

namespace {

// Runs the same input through the engine's routine and its peer, one benchmark for each. The
// decoders share a helper per library and are fed two texts of at least 64 KiB, one mostly ASCII
// and one mostly three-byte characters. The encoders first decode the second text outside the loop
// to get their UTF-16 input. Decoding and encoding both report throughput in bytes of UTF-8, so
// their figures can be set side by side. The formatting pairs write short lines into a 256-byte
// stack buffer.
std::string ascii_heavy_text() {
  std::string s;
  while (s.size() < 64 * 1024)
    s += "<p class=\"note\">The quick brown fox jumps over the lazy dog, caf\xC3\xA9 na\xC3\xAFve.</p>\n";
  return s;
}

// Each repeat is 19 bytes, six three-byte sequences and a space, and decodes to 7 UTF-16 units.
// The loop stops after 3450 repeats, at 65550 bytes and 24150 units.
std::string cjk_text() {
  std::string s;
  while (s.size() < 64 * 1024) s += "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE3\x81\x82\xE3\x81\x84 ";
  return s;
}

void decode_ours(benchmark::State& state, const std::string& text) {
  // One unit per input byte is enough: a three-byte sequence becomes one unit and a four-byte
  // sequence becomes two.
  std::vector<char16_t> out(text.size());
  for (auto _ : state) {
    bool ok;
    int32_t n = tool::utf8_decode_units(out.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                        int32_t(text.size()), false, true, ok);
    // Keeping the count and the buffer observable stops the compiler from dropping the decoding as
    // unused work.
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void decode_icu(benchmark::State& state, const std::string& text) {
  std::vector<UChar> out(text.size());
  for (auto _ : state) {
    // ICU functions return at once when the code passed in already holds a failure, so it starts
    // clean in every iteration.
    UErrorCode error = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(out.data(), int32_t(out.size()), &n, text.data(), int32_t(text.size()), &error);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_utf8_decode_ascii_ours(benchmark::State& state) { decode_ours(state, ascii_heavy_text()); }
void BM_utf8_decode_ascii_icu(benchmark::State& state) { decode_icu(state, ascii_heavy_text()); }
void BM_utf8_decode_cjk_ours(benchmark::State& state) { decode_ours(state, cjk_text()); }
void BM_utf8_decode_cjk_icu(benchmark::State& state) { decode_icu(state, cjk_text()); }
BENCHMARK(BM_utf8_decode_ascii_ours);
BENCHMARK(BM_utf8_decode_ascii_icu);
BENCHMARK(BM_utf8_decode_cjk_ours);
BENCHMARK(BM_utf8_decode_cjk_icu);

void BM_utf8_encode_cjk_ours(benchmark::State& state) {
  std::string text = cjk_text();
  std::vector<char16_t> units(text.size());
  bool ok;
  int32_t n = tool::utf8_decode_units(units.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                      int32_t(text.size()), false, true, ok);
  // Three bytes per unit covers the worst case, as a surrogate pair needs four bytes for its two
  // units. Here 24150 units reserve 72450 bytes, of which the text fills 65550.
  std::vector<uint8_t> out(size_t(n) * 3);
  for (auto _ : state) benchmark::DoNotOptimize(tool::utf8_encode_units(out.data(), units.data(), n));
  // The text's size is the encoder's output, not its input, which is what makes the rate
  // comparable with the decoders'.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
void BM_utf8_encode_cjk_icu(benchmark::State& state) {
  std::string text = cjk_text();
  std::vector<UChar> units(text.size());
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(units.data(), int32_t(units.size()), &n, text.data(), int32_t(text.size()), &error);
  std::vector<char> out(size_t(n) * 3);
  for (auto _ : state) {
    int32_t w = 0;
    // Reset for each call, as in the decoder, and also because the setup above used the same
    // variable.
    error = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &w, units.data(), n, &error);
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_utf8_encode_cjk_ours);
BENCHMARK(BM_utf8_encode_cjk_icu);

// format_engine takes a va_list, so this wrapper collects the arguments. The limit of 256 is fixed
// here and must match the buffer that callers pass.
int ours(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = tool::format_engine(buffer, 256, format, args);
  va_end(args);
  return n;
}

void BM_format_ints_ours(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    ++i;
    // The second field cycles through 0 to 15 while the last one keeps growing, so the output
    // changes from call to call: i = 17 gives "2024-01-09 17".
    benchmark::DoNotOptimize(ours(buffer, "%04d-%02d-%02d %d", 2024, i & 15, 9, i));
  }
}
void BM_format_ints_snprintf(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    ++i;
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %d", 2024, i & 15, 9, i));
  }
}
void BM_format_strings_ours(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state)
    benchmark::DoNotOptimize(ours(buffer, "JSON parsing error in %s at %-8s|%s", "file.json", "pos", "here"));
}
void BM_format_strings_snprintf(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state)
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "JSON parsing error in %s at %-8s|%s",
                                           "file.json", "pos", "here"));
}
BENCHMARK(BM_format_ints_ours);
BENCHMARK(BM_format_ints_snprintf);
BENCHMARK(BM_format_strings_ours);
BENCHMARK(BM_format_strings_snprintf);

}  // namespace
