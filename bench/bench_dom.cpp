// The document tree: appending and removing many children, and walking a
// large tree; appends are compared with libxml2's xmlAddChild.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_walker.h"

namespace {

// Measures how fast the document tree appends, removes and walks elements, with libxml2 doing
// matching work on trees of the same shape. The append and removal benchmarks take the number of
// children as their argument and report children per second. Removal is timed apart from building
// by pausing the timer while the children are added. The walks use a fixed three-level tree, built
// once before the loop, and report visited nodes per second.
void dom_append_children(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
    for (int i = 0; i < n; ++i) parent->append_child(html::element::create(html::TAG_P), nullptr);
    benchmark::DoNotOptimize(parent->children.length());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(dom_append_children)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void libxml2_add_child(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    xmlNodePtr parent = xmlNewNode(nullptr, BAD_CAST "div");
    for (int i = 0; i < n; ++i) xmlAddChild(parent, xmlNewNode(nullptr, BAD_CAST "p"));
    benchmark::DoNotOptimize(parent->children);
    // Frees the children along with the parent. This is inside the timed loop, as is the release
    // of the parent handle in dom_append_children.
    xmlFreeNode(parent);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(libxml2_add_child)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Appends, then removes every child from the last to the first (each
// removal is O(1) there) and, separately, from the first.
void dom_remove_children_from_last(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    // Every pass needs a full parent again, and building it is kept out of the measurement.
    state.PauseTiming();
    tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
    for (int i = 0; i < n; ++i) parent->append_child(html::element::create(html::TAG_P), nullptr);
    state.ResumeTiming();
    while (parent->has_children()) parent->last_child()->remove(true, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(dom_remove_children_from_last)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void dom_remove_children_range(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
    for (int i = 0; i < n; ++i) parent->append_child(html::element::create(html::TAG_P), nullptr);
    state.ResumeTiming();
    // Takes out all n children with one call on the range from 0 to n, in contrast to the
    // one-by-one removal above.
    parent->remove_children(0, n, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(dom_remove_children_range)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void libxml2_unlink_children(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    xmlNodePtr parent = xmlNewNode(nullptr, BAD_CAST "div");
    for (int i = 0; i < n; ++i) xmlAddChild(parent, xmlNewNode(nullptr, BAD_CAST "p"));
    state.ResumeTiming();
    // Unlinking moves parent->last to the previous sibling, so the loop ends when it becomes null.
    // xmlUnlinkNode does not free the node, so xmlFreeNode has to follow, and in that order.
    while (xmlNodePtr last = parent->last) {
      xmlUnlinkNode(last);
      xmlFreeNode(last);
    }
    xmlFreeNode(parent);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(libxml2_unlink_children)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A tree of about 100k elements: 100 sections of 10 groups of 100 items.
tool::handle<html::element> build_tree() {
  // Below the root there are 100 sections, 100 * 10 = 1000 groups and 1000 * 99 = 99,000 items,
  // 100,100 elements in all. A group and its 99 items make up a hundred.
  tool::handle<html::element> root = html::element::create(html::TAG_DIV);
  for (int s = 0; s < 100; ++s) {
    tool::handle<html::element> section = html::element::create(html::TAG_DIV);
    root->append_child(section.ptr(), nullptr);
    for (int g = 0; g < 10; ++g) {
      tool::handle<html::element> group = html::element::create(html::TAG_UL);
      section->append_child(group.ptr(), nullptr);
      for (int i = 0; i < 99; ++i) group->append_child(html::element::create(html::TAG_LI), nullptr);
    }
  }
  return root;
}

void dom_walk_100k(benchmark::State& state) {
  tool::handle<html::element> root = build_tree();
  int64_t count = 0;
  for (auto _ : state) {
    html::descendant_element_iterator it(root.ptr());
    html::element* el = nullptr;
    // Reset in each pass, so after the loop it holds the size of a single walk, which the item
    // total multiplies by the iterations.
    count = 0;
    while (it.next(el)) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(dom_walk_100k)->Unit(benchmark::kMillisecond);

// Builds the same shape as build_tree, level by level. xmlAddChild returns the added node, which
// becomes the parent for the next level; the caller owns the root and frees the whole tree through
// it.
xmlNodePtr build_xml_tree() {
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "div");
  for (int s = 0; s < 100; ++s) {
    xmlNodePtr section = xmlAddChild(root, xmlNewNode(nullptr, BAD_CAST "div"));
    for (int g = 0; g < 10; ++g) {
      xmlNodePtr group = xmlAddChild(section, xmlNewNode(nullptr, BAD_CAST "ul"));
      for (int i = 0; i < 99; ++i) xmlAddChild(group, xmlNewNode(nullptr, BAD_CAST "li"));
    }
  }
  return root;
}

void libxml2_walk_100k(benchmark::State& state) {
  xmlNodePtr root = build_xml_tree();
  int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    // A depth-first walk without a stack or recursion, using the parent and next links. It starts
    // below the root, so the root is not counted, and a root without children gives 0.
    xmlNodePtr n = root->children;
    while (n) {
      ++count;
      // Go down first. From a leaf, climb until a node has a next sibling: after the last item of
      // a group that leads to the group itself and on to the next group.
      if (n->children) {
        n = n->children;
        continue;
      }
      while (n && !n->next && n != root) n = n->parent;
      // Climbing back to the root means everything has been visited; the test comes before the
      // step to next so that the walk cannot leave the tree.
      if (!n || n == root) break;
      n = n->next;
    }
    benchmark::DoNotOptimize(count);
  }
  // Releases the whole tree after the loop, outside the timing.
  xmlFreeNode(root);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(libxml2_walk_100k)->Unit(benchmark::kMillisecond);

}  // namespace
