// The regular-expression matcher against std::regex and PCRE2 (its
// backtracking interpreter, no JIT): every match of a pattern in 64 KB of
// Latin-1 text, the way a global exec loop walks it.
#include <benchmark/benchmark.h>

// PCRE2 requires the code unit width to be defined before its header is included; 8 makes the
// unsuffixed names take bytes, so lengths and offsets below are byte counts. All three benchmarks
// take a pattern by index from one table, compile it before the timed loop and then walk every
// match in the same text, so the timing covers matching alone.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <regex>
#include <string>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/regexp/regexp_compiler.h"
#include "jsengine/regexp/regexp_matcher.h"
#include "jsengine/regexp/regexp_program.h"
#include "jsengine/runtime/runtime.h"

namespace {

// Built on the first call and kept for the program's life, so pointers and iterators into it stay
// valid. The size is tested before each append, so the text ends on a whole line and runs slightly
// past 65,536 bytes.
const std::string& text() {
  static const std::string s = [] {
    std::string t;
    int line = 0;
    while (t.size() < 64 * 1024) {
      t += "2024-0" + std::to_string(1 + line % 9) + "-1" + std::to_string(line % 10) +
           " INFO user" + std::to_string(line) + "@example.com: The quick brown fox jumps over the lazy dog.\n";
      line++;
    }
    return t;
  }();
  return s;
}

struct pattern_case {
  const char* pattern;
  bool ignore_case;
};

// The position is the benchmark argument, so adding or removing an entry means changing the
// DenseRange bounds at the end.
const pattern_case cases[] = {
    {"fox", false},
    {"(\\d{4})-(\\d\\d)-(\\d\\d)", false},
    {"[a-z0-9]+@[a-z]+\\.com", false},
    {"the", true},
    {"\\b(\\w+) (dog|cat)\\b", false},
};

void matcher_ours(benchmark::State& state) {
  const pattern_case& c = cases[state.range(0)];
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = vjs::create_context(rt);
  int length = 0;
  char message[vjs::regexp_message_size];
  const std::string pattern = c.pattern;
  uint8_t* program = vjs::regexp_compile(ctx, reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(),
                                         vjs::regexp_global | (c.ignore_case ? vjs::regexp_ignore_case : 0),
                                         &length, message);
  // Each capture takes two pointers, start and end; the whole match is the first pair.
  std::vector<const uint8_t*> captures(2 * static_cast<size_t>(vjs::regexp_capture_count(program)));
  const auto* subject = reinterpret_cast<const uint8_t*>(text().data());
  const int size = static_cast<int>(text().size());
  int64_t matches = 0;
  for (auto _ : state) {
    int start = 0;
    while (start <= size && vjs::regexp_run(ctx, captures.data(), program, subject, start, size, 0) == 1) {
      matches++;
      const int end = static_cast<int>(captures[1] - subject);
      // An empty match would be found again at the same place forever, so it steps one further: a
      // match at 0 to 10 resumes at 10, an empty one at 10 resumes at 11.
      start = end == static_cast<int>(captures[0] - subject) ? end + 1 : end;
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  // The program is freed through the runtime, so this must precede destroying it.
  vjs::rt_free(rt, program);
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}

void matcher_std_regex(benchmark::State& state) {
  const pattern_case& c = cases[state.range(0)];
  const std::regex re(c.pattern, c.ignore_case ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
  int64_t matches = 0;
  for (auto _ : state) {
    // The iterator steps past empty matches itself; a default-constructed one marks the end.
    for (auto it = std::sregex_iterator(text().begin(), text().end(), re); it != std::sregex_iterator(); ++it) {
      matches++;
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}

void matcher_pcre2(benchmark::State& state) {
  const pattern_case& c = cases[state.range(0)];
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern), PCRE2_ZERO_TERMINATED,
                                 c.ignore_case ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text().data());
  const PCRE2_SIZE size = text().size();
  int64_t matches = 0;
  for (auto _ : state) {
    PCRE2_SIZE start = 0;
    // A match returns a positive count and no match a negative code, which ends the walk.
    while (start <= size && pcre2_match(re, subject, size, start, 0, data, nullptr) > 0) {
      matches++;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      // These offsets count from the start of the subject, not from the search position.
      start = ov[1] == ov[0] ? ov[1] + 1 : ov[1];
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  pcre2_match_data_free(data);
  pcre2_code_free(re);
}

// DenseRange includes both ends, giving one run per pattern.
BENCHMARK(matcher_ours)->DenseRange(0, 4);
BENCHMARK(matcher_std_regex)->DenseRange(0, 4);
BENCHMARK(matcher_pcre2)->DenseRange(0, 4);

}  // namespace
