// Style-sheet reading: our sheet reader (into a style bag, rules sorted into
// cascade order) against litehtml's css::parse_stylesheet and mycss_parse,
// on 1 MB of CSS that all three read alike (plain rules, no comma groups,
// no "//" comments, no exponents). Building the master bag from the engine
// archive is timed as well.
#define LITEHTML_UTF8
#include <benchmark/benchmark.h>
#include <litehtml/litehtml.h>
#include <mycss/mycss.h>
#include <mycss/entry.h>
#include <mycss/selectors/list.h>
#include <mycss/stylesheet.h>

#include <string>

#include "html/view/init_engine.h"
#include "html/css/css_parser.h"
#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

// About `bytes` of rules with varied selectors and common properties.
std::string make_css(size_t bytes) {
  // Each selector holds exactly one %d, filled with the rule number. The loop indexes this table
  // with i % 8, so its length and that constant must change together.
  static const char* const selectors[] = {
      "div.c%d > p", "#id%d a:hover", "ul li.item%d", "section .card%d h2", "input[type=text].f%d",
      "table tr td.cell%d", "nav a.link%d:visited", "p.note%d + span",
  };
  // The first two bodies take the colour before the size, the last two the size before the colour.
  // A new entry must fit the branch below that orders the arguments.
  static const char* const bodies[] = {
      "color: #%06x; width: %dpx; margin: 1px 2px 3px 4px;",
      "background-color: #%06x; padding: %dpx; border: 1px solid black;",
      "font-size: %dpx; line-height: 1.5; font-weight: bold; color: #%06x;",
      "display: block; height: %dpx; text-align: center; border-color: #%06x;",
  };
  std::string out;
  char line[256];
  // The length is tested only between rules, so the sheet ends on a whole rule and may run past
  // `bytes` by part of one.
  for (int i = 0; out.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, selectors[i % 8], i);
    out += line;
    out += " { ";
    int b = i % 4;
    // Sizes run from 8 to 47 and colours are masked to 24 bits. For i = 2 the body gets 10 and
    // 15838, giving "font-size: 10px" and "color: #003dde".
    if (b == 2 || b == 3) std::snprintf(line, sizeof line, bodies[b], 8 + i % 40, (i * 7919) & 0xFFFFFF);
    else std::snprintf(line, sizeof line, bodies[b], (i * 7919) & 0xFFFFFF, 8 + i % 40);
    out += line;
    out += " }\n";
  }
  return out;
}

const std::string& sheet() {
  // Built on the first call and then kept, so the three readers get identical bytes.
  static const std::string css = make_css(1 << 20);
  return css;
}

void BM_sheet_ours(benchmark::State& state) {
  tool::set_debug_output({});
  // The conversion from UTF-8 stays outside the loop; only the reading of the wide text is timed.
  const tool::ustring text = tool::from_utf8(tool::chars(sheet().data(), int32_t(sheet().size())));
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"http://b/bench.css"));
  html::style_bag* bag = html::document_style_bag(doc.ptr());
  for (auto _ : state) {
    // Without this the rules of every pass would pile up in the bag, and the count below would no
    // longer be that of one sheet.
    bag->clear();
    html::parse_style_sheet(doc.ptr(), tool::string(" "), tool::string("http://b/bench.css"), text.chars(),
                            tool::wchars());
  }
  state.counters["rules"] = double(bag->rules.length());
  // Counts the UTF-8 bytes, not the wide text, so the rate compares directly with the two peers.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet().size()));
}

void BM_sheet_litehtml(benchmark::State& state) {
  size_t rules = 0;
  for (auto _ : state) {
    litehtml::css css;
    css.parse_stylesheet(sheet().c_str(), "http://b/bench.css", nullptr, nullptr);
    // Sorting is a separate call in litehtml; it is timed here because our reader also leaves its
    // rules in cascade order.
    css.sort_selectors();
    rules = css.selectors().size();
  }
  state.counters["rules"] = double(rules);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet().size()));
}

void BM_sheet_mycss(benchmark::State& state) {
  mycss_t* mycss = mycss_create();
  mycss_init(mycss);
  mycss_entry_t* entry = mycss_entry_create();
  mycss_entry_init(mycss, entry);
  size_t rules = 0;
  for (auto _ : state) {
    // Empties the entry for reuse, so creating the parser objects is not part of the time.
    mycss_entry_clean_all(entry);
    mycss_parse(entry, MyENCODING_UTF_8, sheet().data(), sheet().size());
    rules = 0;
    // One selector list stands for one rule, as the sheet has no comma groups. This walk is inside
    // the timed loop.
    for (mycss_selectors_list_t* l = mycss_entry_stylesheet(entry)->sel_list_first; l; l = l->next) ++rules;
  }
  state.counters["rules"] = double(rules);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet().size()));
  // The entry works on top of the mycss object, so it goes first.
  mycss_entry_destroy(entry, true);
  mycss_destroy(mycss, true);
}

void BM_master_bag_build(benchmark::State& state) {
  tool::set_debug_output({});
  int32_t rules = 0;
  for (auto _ : state) {
    // Dropping the sheet first makes the next call build it again instead of handing back the one
    // from the previous pass.
    html::release_master_style_sheet();
    rules = html::master_style_bag()->rules.length();
  }
  state.counters["rules"] = rules;
}

}  // namespace

BENCHMARK(BM_sheet_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sheet_litehtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sheet_mycss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_master_bag_build)->Unit(benchmark::kMillisecond);
