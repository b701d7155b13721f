// Clipboard HTML: the CF_HTML of a 1 MB selection against serialising the
// same range alone (the header, markers and offsets should cost little).
#include <benchmark/benchmark.h>

#include <string>

#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/istream.h"
#include "html/view/cf_html.h"
#include "html/view/init_engine.h"
#include "tool/format.h"

namespace {

// The handle keeps the document alive while the bookmarks refer to nodes inside it.
struct selection {
  tool::handle<html::document> doc;
  html::bookmark start, end;
};

// About 1 MB of paragraphs with inline markup, selected from the first
// text to the last.
selection& one_megabyte() {
  // Built on the first call and kept for the whole process, so both benchmarks serialise the same
  // range and neither times the parsing.
  static selection s = [] {
    html::init_engine();
    tool::set_debug_output({});
    std::string text = "<html><body>";
    while (text.size() < 1024 * 1024)
      text += "<p class=x>Some <b>bold</b> and <i>italic</i> text &amp; a <a href='u.htm'>link</a> in a line.</p>";
    text += "</body></html>";
    selection out;
    // 9 is the length of bench.htm without its terminator.
    out.doc = html::document::create(tool::wchars(u"bench.htm", 9));
    // The stream is given a pointer into text, which stays in scope until parsing is done.
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())),
                     tool::string("bench.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, out.doc.ptr(), nullptr, nullptr, nullptr, nullptr);
    html::element* body = nullptr;
    for (const auto& c : out.doc->children)
      if (c->is_element() && static_cast<html::element*>(c.ptr())->tag_id() == html::TAG_BODY)
        body = static_cast<html::element*>(c.ptr());
    // Follows first children down to a text node, here the "Some " that opens the first paragraph.
    html::node* first = body->first_child();
    while (first && !first->is_text()) first = first->first_child();
    // The mirror walk along last children ends at " in a line." in the last paragraph.
    html::node* last = body->last_child();
    while (last && !last->is_text()) last = last->last_child();
    out.start = html::bookmark(first, 0, false);
    // The offset is the text's length, 11 here, so the range takes in its last character.
    out.end = html::bookmark(last, int32_t(last->text_chars().size()), false);
    return out;
  }();
  return s;
}

void range_fragment_alone(benchmark::State& state) {
  selection& s = one_megabyte();
  for (auto _ : state) {
    html::ostream_8 out;
    html::write_range_fragment(out, s.start, s.end, s.doc.ptr());
    benchmark::DoNotOptimize(out.data.begin());
    // SetBytesProcessed replaces the total, so each iteration adds its output to the value so far.
    state.SetBytesProcessed(state.bytes_processed() + out.size());
  }
}
BENCHMARK(range_fragment_alone)->Unit(benchmark::kMillisecond);

void cf_html_of_range(benchmark::State& state) {
  selection& s = one_megabyte();
  for (auto _ : state) {
    // Takes the same two bookmarks as range_fragment_alone, so the difference in time is the cost
    // of the clipboard wrapping.
    tool::string out = html::clipboard::range_to_cf_html(s.start, s.end, s.doc.ptr());
    benchmark::DoNotOptimize(out.c_str());
    state.SetBytesProcessed(state.bytes_processed() + out.length());
  }
}
BENCHMARK(cf_html_of_range)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
