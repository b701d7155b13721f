// Shorthand-heavy declaration blocks read into computed-record fields:
// each declaration's value text is read into values and handed to the
// property dispatcher, whose handlers fill margins, paddings, borders,
// fonts and transitions. The peer is litehtml's style::add on the same
// text, which splits shorthands into longhand strings and stores them.
#include <benchmark/benchmark.h>

#include <litehtml/litehtml.h>

#include <string>

#include "html/css/cascade_hook.h"
#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/dom/names.h"
#include "html/dom/style.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::install_cascade_hooks(), true);

// Background declarations reach the dispatcher too; their handlers are
// another reader's, so they cost the value reading and the dispatch here.
const char block[] =
    "margin: 1px 2px 3px 4px; padding: 4px 8px; border: 1px solid #c0c0c0; "
    "border-top: 2px dashed red; border-radius: 4px 8px; outline: 2px solid blue; "
    "background: #fff url(back.png) no-repeat; "
    "font: bold italic 12px/1.5 Tahoma, Verdana, sans-serif; text-decoration: underline wavy red; "
    "transition: opacity 0.3s ease-in 0.1s, color 1s linear; ";

// Reads "name: value;" pairs as a declaration block reader does and applies
// each to the record.
int apply_block(html::style& record, const std::u16string& text) {
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("bench"), 1);
  tool::array<tool::value> values;
  int applied = 0;
  char name[64];
  for (int t = s.declaration_token(); t != html::T_END; t = s.declaration_token()) {
    if (t != html::T_NAME) continue;
    tool::wchars w = s.token_text();
    int32_t n = w.size() < 63 ? w.size() : 63;
    for (int32_t i = 0; i < n; ++i) name[i] = char(w[i]);
    int32_t id = html::css_property_find(tool::chars(name, n));
    if (s.declaration_token() != u':') continue;
    bool important = false;
    if (!html::parse_property_value(nullptr, tool::string(), s, values, important)) continue;
    const tool::value* items = values.begin();
    int32_t count = values.length();
    if (count == 1 && values[0].is_array()) {
      items = values[0].elements().start;
      count = values[0].elements().size();
    }
    applied += html::apply_style_property(nullptr, record, id, nullptr, items, count);
  }
  return applied;
}

void vorlix_shorthand_block(benchmark::State& state) {
  std::u16string text;
  for (const char* p = block; *p; ++p) text += char16_t(*p);
  for (auto _ : state) {
    tool::handle<html::style> record(new html::style());
    benchmark::DoNotOptimize(apply_block(*record, text));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(block) - 1));
}
BENCHMARK(vorlix_shorthand_block);

// The same declarations read once; each iteration hands the read values
// to the dispatcher (what styling one more element with the block costs).
void vorlix_shorthand_values_only(benchmark::State& state) {
  std::u16string text;
  for (const char* p = block; *p; ++p) text += char16_t(*p);
  struct declaration {
    int32_t id;
    tool::array<tool::value> values;
  };
  tool::array<declaration> declarations;
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("bench"), 1);
  char name[64];
  for (int t = s.declaration_token(); t != html::T_END; t = s.declaration_token()) {
    if (t != html::T_NAME) continue;
    tool::wchars w = s.token_text();
    int32_t n = w.size() < 63 ? w.size() : 63;
    for (int32_t i = 0; i < n; ++i) name[i] = char(w[i]);
    declaration d;
    d.id = html::css_property_find(tool::chars(name, n));
    bool important = false;
    if (s.declaration_token() != u':' || !html::parse_property_value(nullptr, tool::string(), s, d.values, important))
      continue;
    if (d.values.length() == 1 && d.values[0].is_array()) {
      tool::array<tool::value> items;
      for (const tool::value& v : d.values[0].elements()) items.push(v);
      d.values = items;
    }
    declarations.push(d);
  }
  for (auto _ : state) {
    tool::handle<html::style> record(new html::style());
    int applied = 0;
    for (const declaration& d : declarations)
      applied += html::apply_style_property(nullptr, *record, d.id, nullptr, d.values.begin(), d.values.length());
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(vorlix_shorthand_values_only);

void litehtml_style_add(benchmark::State& state) {
  for (auto _ : state) {
    litehtml::style st;
    st.add(block, "", nullptr);
    benchmark::DoNotOptimize(st.get_property("margin-left"));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(block) - 1));
}
BENCHMARK(litehtml_style_add);

}  // namespace
