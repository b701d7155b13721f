// Markup parsing, serialisation and selector matching. Peers in the same
// run: libxml2's HTML parser (htmlReadMemory, htmlDocDumpMemory), myhtml
// and gumbo, all on the same synthetic 5 MB corpus.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <myhtml/api.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "html/view/init_engine.h"
#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/istream.h"
#include "tool/block_pool.h"
#include "tool/format.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

// Tables without TBODY, mis-nested inline elements, attribute-heavy
// markup and entity-dense text, repeated with varying numbers to 5 MB.
const std::string& corpus() {
  static const std::string text = [] {
    std::string s = "<html><head><title>corpus</title></head><body>\n";
    unsigned n = 0;
    while (s.size() < 5u * 1024 * 1024) {
      ++n;
      std::string k = std::to_string(n);
      s += "<table class=grid><tr><td>" + k + "<td>cell " + k + "<td><b>bold</b></td></tr><tr><th>h<td>x</table>\n";
      s += "<p>Para " + k + " <b><i>mis-nested</b> inline</i> text <a href=\"/p/" + k + "\">link</a>\n";
      s += "<div id=\"d" + k + "\" class=\"a b c\" data-x=\"" + k +
           "\" title=\"Title &amp; more\" style=\"color:red;margin:0\" lang=en tabindex=1 role=button>";
      s += "&lt;tag&gt; &amp; &quot;quoted&quot; &copy; &#169; &#x263A; caf&eacute; AT&T</div>\n";
      s += "<ul><li>one<li>two<li><span>three</span></ul>\n";
    }
    s += "</body></html>\n";
    return s;
  }();
  return text;
}

tool::handle<html::document> parse_ours(const std::string& text) {
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm", 9));
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())),
                   tool::string("bench.htm"));
  html::parse_result r;
  html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
  return doc;
}

void silence() {
  static bool done = [] {
    tool::set_debug_output({});
    return true;
  }();
  (void)done;
}

// Heap bytes in use: the allocator's small blocks and its mapped ones, and
// the chunks our pools mapped themselves (whole).
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd + tool::pool_mapped_bytes();
}

// Heap held by a parsed tree, per element. Registered first: blocks other
// benchmarks leave in the pools would otherwise hide part of the tree. Only
// the program's first parse is measured: a repetition parses into blocks the
// first tree left free in the pools and would count almost nothing.
void BM_tree_bytes_vorlix(benchmark::State& state) {
  silence();
  const std::string& text = corpus();
  static bool measured = false;
  static double per_element = 0, idle_per_element = 0, elements = 0;
  for (auto _ : state) {
    size_t before = heap_in_use();
    size_t idle_before = tool::pool_idle_bytes();
    tool::handle<html::document> doc = parse_ours(text);
    size_t after = heap_in_use();
    size_t idle_after = tool::pool_idle_bytes();
    if (measured) continue;
    measured = true;
    int64_t count = 0;
    tool::array<html::element*> stack;
    stack.push(doc.ptr());
    while (!stack.is_empty()) {
      html::element* e = stack.pop();
      ++count;
      for (const auto& c : e->children)
        if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
    }
    elements = double(count);
    per_element = double(after - before) / elements;
    idle_per_element = (double(idle_after) - double(idle_before)) / elements;
  }
  state.counters["elements"] = elements;
  state.counters["bytes_per_element"] = per_element;
  // The part of those bytes that sits free in the pools (blocks given up
  // while the tree grew, the rest of the last chunk).
  state.counters["idle_bytes_per_element"] = idle_per_element;
}

void BM_tree_bytes_libxml2(benchmark::State& state) {
  const std::string& text = corpus();
  double per_element = 0, elements = 0;
  for (auto _ : state) {
    size_t before = heap_in_use();
    htmlDocPtr doc = htmlReadMemory(text.data(), int(text.size()), "bench.htm", "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    size_t after = heap_in_use();
    int64_t count = 0;
    xmlNodePtr n = xmlDocGetRootElement(doc);
    while (n) {
      if (n->type == XML_ELEMENT_NODE) ++count;
      if (n->children) {
        n = n->children;
        continue;
      }
      while (n && !n->next) n = n->parent;
      if (n) n = n->next;
    }
    elements = double(count);
    per_element = double(after - before) / elements;
    xmlFreeDoc(doc);
  }
  state.counters["elements"] = elements;
  state.counters["bytes_per_element"] = per_element;
}

void BM_parse_vorlix(benchmark::State& state) {
  silence();
  const std::string& text = corpus();
  for (auto _ : state) {
    tool::handle<html::document> doc = parse_ours(text);
    benchmark::DoNotOptimize(doc.ptr());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The same parse with the tree's release left out of the timing.
void BM_parse_vorlix_without_release(benchmark::State& state) {
  silence();
  const std::string& text = corpus();
  for (auto _ : state) {
    tool::handle<html::document> doc = parse_ours(text);
    state.PauseTiming();
    doc = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Releasing a parsed tree alone.
void BM_release_vorlix(benchmark::State& state) {
  silence();
  const std::string& text = corpus();
  for (auto _ : state) {
    state.PauseTiming();
    tool::handle<html::document> doc = parse_ours(text);
    state.ResumeTiming();
    doc = nullptr;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// A parse, its release and a second parse: the second tree's blocks come
// from where the first one lay, so a release that is slow, or that leaves
// its blocks scattered for the next tree, both show here.
void BM_parse_release_parse_vorlix(benchmark::State& state) {
  silence();
  const std::string& text = corpus();
  for (auto _ : state) {
    tool::handle<html::document> doc = parse_ours(text);
    doc = nullptr;
    doc = parse_ours(text);
    state.PauseTiming();
    doc = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(text.size()));
}

void BM_parse_libxml2(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(text.data(), int(text.size()), "bench.htm", "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_parse_myhtml(benchmark::State& state) {
  const std::string& text = corpus();
  // Single-thread mode: by default the tree is built on a worker thread,
  // which this thread's processor time would not count.
  myhtml_t* myhtml = myhtml_create();
  myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
  for (auto _ : state) {
    myhtml_tree_t* tree = myhtml_tree_create();
    myhtml_tree_init(tree, myhtml);
    myhtml_parse(tree, MyENCODING_UTF_8, text.data(), text.size());
    benchmark::DoNotOptimize(tree);
    myhtml_tree_destroy(tree);
  }
  myhtml_destroy(myhtml);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_parse_gumbo(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_serialise_vorlix(benchmark::State& state) {
  silence();
  tool::handle<html::document> doc = parse_ours(corpus());
  int64_t bytes = 0;
  for (auto _ : state) {
    html::ostream_8 out;
    html::emit_html(out, doc.ptr());
    bytes += out.size();
    benchmark::DoNotOptimize(out.data.begin());
  }
  state.SetBytesProcessed(bytes);
}

void BM_serialise_libxml2(benchmark::State& state) {
  const std::string& text = corpus();
  htmlDocPtr doc = htmlReadMemory(text.data(), int(text.size()), "bench.htm", "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  int64_t bytes = 0;
  for (auto _ : state) {
    xmlChar* mem = nullptr;
    int size = 0;
    htmlDocDumpMemory(doc, &mem, &size);
    bytes += size;
    benchmark::DoNotOptimize(mem);
    xmlFree(mem);
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(bytes);
}

// 1000 rules of the usual shapes against a tree of 5000 elements.
void BM_match_1k_rules_5k_elements(benchmark::State& state) {
  silence();
  std::string markup;
  for (int s = 0; s < 250; ++s) {
    std::string k = std::to_string(s);
    markup += "<section id=s" + k + " class='sec c" + std::to_string(s % 10) + "'><h2>t</h2><ul>";
    for (int i = 0; i < 6; ++i) markup += "<li class=item" + std::to_string(i) + "><a href=x>l</a><span>s</span></li>";
    markup += "</ul></section>";
  }
  tool::handle<html::document> doc = parse_ours(markup);
  tool::array<html::element*> elements;
  tool::array<html::element*> stack;
  stack.push(doc.ptr());
  while (!stack.is_empty()) {
    html::element* e = stack.pop();
    elements.push(e);
    for (const auto& c : e->children)
      if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
  }
  const char* shapes[] = {".c%d li", "#s%d a", "section.c%d > ul > li:nth-child(2n+1)", "li.item%d span",
                          "a[href] + span.x%d", "div.c%d p", "ul li:first-child.item%d", "h2 ~ ul .item%d"};
  tool::array<tool::handle<html::style_def>> rules;
  for (int i = 0; i < 1000; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, shapes[i % 8], i % 250);
    std::u16string w(buf, buf + std::strlen(buf));
    html::css_scanner sc(w.data(), int32_t(w.size()), tool::string(), 1);
    tool::handle<html::style_def> r = html::style_def::parse_selector(sc);
    if (r) rules.push(r);
  }
  int64_t matched = 0;
  for (auto _ : state) {
    for (html::element* e : elements)
      for (const auto& r : rules) matched += r->match(e, nullptr, false) ? 1 : 0;
  }
  state.counters["elements"] = double(elements.length());
  state.counters["rules"] = double(rules.length());
  state.counters["matches_per_pass"] = double(matched) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_tree_bytes_vorlix)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tree_bytes_libxml2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_vorlix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_vorlix_without_release)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_release_vorlix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_release_parse_vorlix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_myhtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_gumbo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_serialise_vorlix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_serialise_libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_match_1k_rules_5k_elements)->Unit(benchmark::kMillisecond);
