// Fuzz target of index paths: the input, read as 32-bit entries, is walked
// from the root of a fixed tree; the bookmark found is compared against
// every position of the tree and must lead back to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"

namespace {

// doc > body > [p > ["abc"], div > [p > ["d"]], hr]; a detached root.
struct fixed_tree {
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///f.htm", 13));
  tool::array<html::bookmark> positions;
  fixed_tree() {
    tool::handle<html::element> body = html::element::create(html::TAG_BODY);
    doc->append_child(body.ptr(), nullptr);
    tool::handle<html::element> p = html::element::create(html::TAG_P);
    body->append_child(p.ptr(), nullptr);
    p->append_child(html::text::create(tool::wchars(u"abc", 3)).ptr(), nullptr);
    tool::handle<html::element> div = html::element::create(html::TAG_DIV);
    body->append_child(div.ptr(), nullptr);
    tool::handle<html::element> inner = html::element::create(html::TAG_P);
    div->append_child(inner.ptr(), nullptr);
    inner->append_child(html::text::create(tool::wchars(u"d", 1)).ptr(), nullptr);
    body->append_child(html::element::create(html::TAG_DIV).ptr(), nullptr);
    tool::handle<html::element> loose = html::element::create(html::TAG_DIV);
    doc->adopt_detached_root(loose.ptr());
    // Every before and after place of every node.
    tool::array<html::node*> stack;
    stack.push(doc.ptr());
    while (!stack.is_empty()) {
      html::node* n = stack.pop();
      for (int32_t i = 0; i < 4; ++i) positions.push(html::bookmark(n, i / 2, (i & 1) != 0));
      if (n->is_element())
        for (const auto& c : static_cast<html::element*>(n)->children) stack.push(c.ptr());
    }
    positions.push(html::bookmark(loose.ptr(), 0, false));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixed_tree tree;
  if (size > 256) return 0;
  int32_t entries[64];
  int32_t count = int32_t(size / 4);
  for (int32_t i = 0; i < count; ++i) std::memcpy(&entries[i], data + 4 * i, 4);
  html::bookmark bm = html::bookmark::from_path(tool::slice<int32_t>(entries, count), tree.doc.ptr());
  if (!bm.valid()) return 0;
  tool::array<int32_t> again;
  html::bookmark::path_of(again, bm);
  if (!html::bookmark::from_path(again.as_slice(), tree.doc.ptr()).equals_exact(bm)) __builtin_trap();
  for (const auto& other : tree.positions) {
    // Exactly one of before, after and level holds.
    int32_t answers = int32_t(bm.is_before(other)) + int32_t(bm.is_after(other)) +
                      int32_t(bm.is_not_after(other) && bm.is_at_or_after(other));
    if (answers != 1 || bm.is_before(other) != other.is_after(bm)) __builtin_trap();
  }
  return 0;
}
