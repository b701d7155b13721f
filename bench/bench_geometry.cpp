// Element geometry: document-order comparison of positions on a 100k-node
// tree (libxml2's xmlXPathCmpNodes on the same shape is the peer), the hit
// test of a 10k-element page and the view position of a 100-deep element,
// all over layout records filled by hand.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <random>
#include <vector>

#include "html/view/init_engine.h"
#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

// 100 sections x 100 paragraphs x 10 spans: 101,101 elements.
constexpr int sections = 100, paragraphs = 100, spans = 10;

// Builds body, sections, paragraphs and spans top down, so leaves ends up with 100 x 100 x 10 =
// 100,000 entries in document order. The entries are raw pointers kept past the local handles, so
// they are good only while doc holds the tree.
struct our_tree {
  // 13 is the length of the URL in UTF-16 units, without the terminator.
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///b.htm", 13));
  std::vector<html::element*> leaves;
  our_tree() {
    tool::handle<html::element> body = html::element::create(html::TAG_BODY);
    doc->append_child(body.ptr(), nullptr);
    for (int s = 0; s < sections; ++s) {
      tool::handle<html::element> section = html::element::create(html::TAG_DIV);
      body->append_child(section.ptr(), nullptr);
      for (int p = 0; p < paragraphs; ++p) {
        tool::handle<html::element> para = html::element::create(html::TAG_P);
        section->append_child(para.ptr(), nullptr);
        for (int i = 0; i < spans; ++i) {
          tool::handle<html::element> span = html::element::create(html::TAG_DIV);
          para->append_child(span.ptr(), nullptr);
          leaves.push_back(span.ptr());
        }
      }
    }
  }
};

// Mirrors our_tree level by level, so the same index in leaves names the same position in both
// trees. The innermost tag differs (span here, DIV there), but the shape does not.
struct xml_tree {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  std::vector<xmlNodePtr> leaves;
  xml_tree() {
    xmlNodePtr body = xmlNewNode(nullptr, BAD_CAST "body");
    xmlDocSetRootElement(doc, body);
    for (int s = 0; s < sections; ++s) {
      xmlNodePtr section = xmlNewChild(body, nullptr, BAD_CAST "div", nullptr);
      for (int p = 0; p < paragraphs; ++p) {
        xmlNodePtr para = xmlNewChild(section, nullptr, BAD_CAST "p", nullptr);
        for (int i = 0; i < spans; ++i) leaves.push_back(xmlNewChild(para, nullptr, BAD_CAST "span", nullptr));
      }
    }
  }
  // Frees the nodes along with the document, which leaves the pointers in leaves dangling.
  ~xml_tree() { xmlFreeDoc(doc); }
};

// The same pseudo-random pairs of leaves for both trees.
std::vector<std::pair<int, int>> pairs(int count, int n) {
  std::mt19937 rng(12345);
  // Both bounds are inclusive, hence n - 1; n has to be at least 1.
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < count; ++i) out.emplace_back(pick(rng), pick(rng));
  return out;
}

void bookmark_order(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the tree is then built once, outside the timed loop.
  static our_tree tree;
  auto ps = pairs(1024, int(tree.leaves.size()));
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index over the 1024 pairs (1024 & 1023 is 0), so the pair count must stay
    // a power of two and match the mask.
    const auto& pr = ps[i++ & 1023];
    // Building the two bookmarks is part of the measured time, while the libxml2 run passes its
    // node pointers directly.
    html::bookmark a(tree.leaves[size_t(pr.first)], 0, false), b(tree.leaves[size_t(pr.second)], 0, false);
    benchmark::DoNotOptimize(a.is_before(b));
  }
}
BENCHMARK(bookmark_order);

void libxml2_cmp_nodes(benchmark::State& state) {
  static xml_tree tree;
  auto ps = pairs(1024, int(tree.leaves.size()));
  size_t i = 0;
  for (auto _ : state) {
    const auto& pr = ps[i++ & 1023];
    benchmark::DoNotOptimize(xmlXPathCmpNodes(tree.leaves[size_t(pr.first)], tree.leaves[size_t(pr.second)]));
  }
}
BENCHMARK(libxml2_cmp_nodes);

// Gives el its own new style and block layout record, standing in for a layout pass. x and y are
// relative to the parent's content, as the callers' numbers show.
void style_and_place(html::element* el, int x, int y, int w, int h) {
  tool::handle<html::style> s(new html::style());
  s->box.display = 3;
  el->set_used_style(s.ptr());
  tool::handle<html::layout_data> ld(new html::block_layout_data());
  ld->content_x = x;
  ld->content_y = y;
  ld->content_width = w;
  ld->content_height = h;
  el->set_layout_record(ld.ptr());
}

// Returns a raw pointer that relies on the parent keeping the child, since the local handle ends
// here.
html::element* add_block(html::element* parent, int x, int y, int w, int h) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  parent->append_child(el.ptr(), nullptr);
  el->retype(html::element::layout_class::block);
  style_and_place(el.ptr(), x, y, w, h);
  return el.ptr();
}

// A page of 100 rows x 100 cells (10,101 elements), each cell 10 x 10.
void element_at_10k(benchmark::State& state) {
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///b.htm", 13));
  style_and_place(doc.ptr(), 0, 0, 1000, 1000);
  html::element* page = add_block(doc.ptr(), 0, 0, 1000, 1000);
  for (int r = 0; r < 100; ++r) {
    html::element* row = add_block(page, 0, r * 10, 1000, 10);
    // A cell's y is 0 because its row already carries r * 10: row 2, cell 3 covers x 30 to 39 and
    // y 20 to 29 of the page.
    for (int c = 0; c < 100; ++c) add_block(row, c * 10, 0, 10, 10);
  }
  int k = 0;
  for (auto _ : state) {
    // Scatters the hits over rows and cells: k = 30 gives (110, 590), which lies in row 59, cell
    // 11.
    gool::point p((k * 37) % 1000, (k * 53) % 1000);
    ++k;
    benchmark::DoNotOptimize(page->element_at(nullptr, p, 0));
  }
}
BENCHMARK(element_at_10k)->Unit(benchmark::kMicrosecond);

void view_pos_100_deep(benchmark::State& state) {
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///b.htm", 13));
  style_and_place(doc.ptr(), 0, 0, 1000, 1000);
  html::element* el = doc.ptr();
  // Each block becomes the parent of the next, so el ends as the deepest one, its offsets adding
  // up to 100 in each direction.
  for (int i = 0; i < 100; ++i) el = add_block(el, 1, 1, 500, 500);
  for (auto _ : state) benchmark::DoNotOptimize(el->view_pos(nullptr));
}
BENCHMARK(view_pos_100_deep)->Unit(benchmark::kMicrosecond);

}  // namespace
