// CSS tokenizing throughput and colour parsing, beside standard-library
// peers doing comparable work on the same data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/css/cascade_hook.h"
#include "html/css/css_scanner.h"
#include "html/values/color_value.h"
#include "html/values/named_colors.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::install_cascade_hooks(), true);

// Appends whole copies of the rule until the text holds at least 64 * 1024 UTF-16 units, so it
// ends on a rule boundary and overshoots by less than one rule.
std::u16string make_sheet() {
  static const char16_t* const rule =
      u"div.card > a:hover, #main .item::before {\n"
      u"  margin: 10px 1.5em 0 2*; color: #3a7bd5; background: url(images/bg.png) no-repeat;\n"
      u"  width: calc(100% - 20px); transition: opacity 250ms ease-in; --gap: 4px; font: bold 12pt \"Segoe UI\";\n"
      u"}\n/* a comment */\n";
  std::u16string sheet;
  while (sheet.size() < 64 * 1024) sheet += rule;
  return sheet;
}

// Builds the text on the first call and hands out the same string afterwards. Both sheet
// benchmarks call this before their timed loops, so they read identical input and the building is
// not measured.
const std::u16string& sheet() {
  static const std::u16string s = make_sheet();
  return s;
}

// The scanner, switching levels as a style-sheet parser does.
void css_scanner_sheet(benchmark::State& state) {
  const std::u16string& text = sheet();
  // Runs on over all iterations; the division by the iteration count at the end turns it into
  // tokens per pass.
  size_t tokens = 0;
  for (auto _ : state) {
    // A new scanner for each pass starts again at the beginning of the text.
    html::css_scanner s(text.data(), int32_t(text.size()), tool::string("bench.css"), 1);
    bool in_block = false;
    for (;;) {
      int k;
      if (!in_block) {
        k = s.selector_token(true, false);
        if (k == '{') in_block = true;
      } else {
        k = s.declaration_token();
        if (k == '}') in_block = false;
        // After a colon the value is read with value_token until ';', '}' or the end. That
        // terminator stays in k and is counted together with the colon by the single increment
        // below.
        if (k == ':')
          while ((k = s.value_token()) != ';' && k != '}' && k != html::T_END) ++tokens;
        // Tested again because the value loop may itself have stopped on '}', when the last
        // declaration has no ';'. Without this the next selector would be read as a declaration.
        if (k == '}') in_block = false;
      }
      ++tokens;
      if (k == html::T_END) break;
      benchmark::DoNotOptimize(s.token_text().start);
    }
  }
  // A char16_t takes two bytes, hence the factor of 2.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
  state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(css_scanner_sheet);

// Peer: splitting the same text into words and punctuation as separate
// std::u16string tokens (one allocation per long token).
void std_split_sheet(benchmark::State& state) {
  const std::u16string& text = sheet();
  std::vector<std::u16string> tokens;
  for (auto _ : state) {
    // clear() keeps the vector's capacity, so later passes pay for the strings but not for growing
    // the vector again.
    tokens.clear();
    std::u16string current;
    for (char16_t c : text) {
      bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                  c == u'.' || c == u'_' || c == u'#' || c == u'%';
      if (word) {
        current += c;
        continue;
      }
      // A moved-from string has an unspecified value, so clear() is needed before the next word is
      // collected in it.
      if (!current.empty()) tokens.push_back(std::move(current)), current.clear();
      if (c != u' ' && c != u'\n') tokens.emplace_back(1, c);
    }
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(std_split_sheet);

const char* const color_texts[] = {"red",        "mediumpurple", "lightgoldenrodyellow", "#3a7bd5",
                                   "#abc",       "#10203080",    "rgba(255,0,0,0.5)",    "rgb(10,20,30)",
                                   "transparent", "window",      "hsl(120,100,25)",      "nosuchcolor"};

void color_parse(benchmark::State& state) {
  std::vector<std::string> texts(std::begin(color_texts), std::end(color_texts));
  for (auto _ : state)
    for (const std::string& t : texts) benchmark::DoNotOptimize(html::color_value::parse(t.data(), int(t.size())));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(color_parse);

// Peer: a std::unordered_map for names, strtoul for hex and sscanf for the
// functional forms.
void std_color_parse(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t> names;
  html::named_color_list all = html::named_colors();
  // The table is filled before timing starts; the loop pays for lookups alone.
  for (int i = 0; i < all.count; ++i) names.emplace(all.entries[i].name, all.entries[i].value);
  std::vector<std::string> texts(std::begin(color_texts), std::end(color_texts));
  for (auto _ : state) {
    for (const std::string& t : texts) {
      uint32_t out = 0;
      if (t[0] == '#') {
        out = uint32_t(std::strtoul(t.c_str() + 1, nullptr, 16));
      } else if (t.compare(0, 4, "rgba") == 0) {
        // Must be tested before "rgb", which is also a prefix of "rgba".
        int r, g, b;
        double a;
        if (std::sscanf(t.c_str(), "rgba(%d,%d,%d,%lf)", &r, &g, &b, &a) == 4) out = uint32_t(r | g << 8 | b << 16);
      } else if (t.compare(0, 3, "rgb") == 0 || t.compare(0, 3, "hsl") == 0) {
        int r, g, b;
        // Both "rgb(" and "hsl(" are four characters long, so + 4 lands on the first number. The
        // first component goes in the low byte: "rgb(10,20,30)" gives 0x1e140a.
        if (std::sscanf(t.c_str() + 4, "%d,%d,%d", &r, &g, &b) == 3) out = uint32_t(r | g << 8 | b << 16);
      } else {
        auto it = names.find(t);
        if (it != names.end()) out = it->second;
      }
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(std_color_parse);

}  // namespace
