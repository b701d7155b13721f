#include <gtest/gtest.h>

#include <vector>

#include "geometry_fixture.h"
#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace {

using html::bookmark;
using test::wide;

// doc > body > [p > ["ab"], div > [span]]
struct bookmark_tree : ::testing::Test {
  tool::handle<html::document> doc = html::document::create(wide(u"file:///t.htm"));
  tool::handle<html::element> body = html::element::create(html::TAG_BODY);
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  tool::handle<html::text> ab = html::text::create(wide(u"ab"));
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  tool::handle<html::element> span = html::element::create(html::TAG_DIV);
  void SetUp() override {
    doc->append_child(body.ptr(), nullptr);
    body->append_child(p.ptr(), nullptr);
    p->append_child(ab.ptr(), nullptr);
    body->append_child(div.ptr(), nullptr);
    div->append_child(span.ptr(), nullptr);
  }
  std::vector<int32_t> path(const bookmark& bm, const html::node* stop = nullptr) {
    tool::array<int32_t> out;
    bm.path(out, stop);
    return std::vector<int32_t>(out.begin(), out.end());
  }
};

// Each bookmark lies strictly before the next, by every comparison.
template <size_t n>
void expect_strict_order(const bookmark (&order)[n]) {
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(testing::Message() << i << " vs " << j);
      EXPECT_EQ(order[i].is_before(order[j]), i < j);
      EXPECT_EQ(order[i].is_after(order[j]), i > j);
      EXPECT_EQ(order[i].is_not_after(order[j]), i <= j);
      EXPECT_EQ(order[i].is_at_or_after(order[j]), i >= j);
    }
}

TEST_F(bookmark_tree, paths_encode_index_twice_and_the_after_flag) {
  EXPECT_EQ(path(bookmark(ab.ptr(), 1, true)), (std::vector<int32_t>{0, 0, 0, 3}));
  EXPECT_EQ(path(bookmark(span.ptr(), 0, false), body.ptr()), (std::vector<int32_t>{2, 0, 0}));
  EXPECT_TRUE(path(bookmark()).empty());  // invalid: nothing appended
}

TEST_F(bookmark_tree, document_order) {
  // In document order; each lies strictly before the next.
  const bookmark order[] = {
      bookmark(body.ptr(), 0, false),  // before p
      bookmark(p.ptr(), 0, false),     // inside p
      bookmark(ab.ptr(), 1, true),
      bookmark(p.ptr(), 0, true),      // after p's last child
      bookmark(body.ptr(), 0, true),   // after p
      bookmark(span.ptr(), 0, false),
  };
  expect_strict_order(order);
}

TEST_F(bookmark_tree, deep_paths_order_as_shallow_ones) {
  // A chain of 100 below span: deeper than the paths kept on the stack.
  html::element* bottom = span.ptr();
  for (int i = 0; i < 100; ++i) {
    tool::handle<html::element> e = html::element::create(html::TAG_DIV);
    bottom->append_child(e.ptr(), nullptr);
    bottom = e.ptr();
  }
  html::element* above = bottom->parent_element();
  const bookmark order[] = {
      bookmark(ab.ptr(), 1, true),    bookmark(span.ptr(), 0, false), bookmark(above, 0, false),
      bookmark(bottom, 0, false),     bookmark(above, 0, true),       bookmark(span.ptr(), 0, true),
      bookmark(body.ptr(), 1, true),
  };
  expect_strict_order(order);
}

TEST_F(bookmark_tree, ranges_hold_their_start_not_their_end) {
  bookmark start(ab.ptr(), 0, false), middle(ab.ptr(), 1, false), end(ab.ptr(), 2, false);
  EXPECT_TRUE(start.in_range(start, end));
  EXPECT_FALSE(end.in_range(start, end));
  EXPECT_TRUE(middle.in_range(end, start));  // ends are ordered first
  EXPECT_FALSE(start.in_range(start, start));
  EXPECT_FALSE(bookmark().in_range(start, end));
}

TEST_F(bookmark_tree, detached_roots_sort_before_the_document_content) {
  tool::handle<html::element> loose = html::element::create(html::TAG_DIV);
  doc->adopt_detached_root(loose.ptr());
  bookmark in_loose(loose.ptr(), 0, false), in_body(body.ptr(), 0, false), at_doc(doc.ptr(), 0, false);
  EXPECT_TRUE(in_loose.is_before(in_body));
  EXPECT_TRUE(in_loose.is_before(at_doc));
  // A longer path lies after its prefix, unless it goes on with a negative step.
  const int32_t prefix[] = {0}, longer[] = {0, 2, 0}, negative[] = {0, -4, 0};
  EXPECT_LT(bookmark::compare_paths(tool::slice<int32_t>(prefix, 1), tool::slice<int32_t>(longer, 3)), 0);
  EXPECT_GT(bookmark::compare_paths(tool::slice<int32_t>(prefix, 1), tool::slice<int32_t>(negative, 3)), 0);
}

struct from_path_case {
  const char* name;
  std::vector<int32_t> path;
  int32_t expect;  // 0 unset, 1 ab at 1 after, 2 the place of p in body, 3 span's start
};

TEST_F(bookmark_tree, from_path_walks_back) {
  const from_path_case cases[] = {
      {"full path", {0, 0, 0, 3}, 1},
      {"empty path", {}, 0},
      {"middle entry out of range", {0, 0, 40, 3}, 2},
      {"negative entry", {0, 0, -2, 1}, 2},
      {"negative position", {0, 0, -3}, 2},
      {"through a text node", {0, 0, 0, 0, 1}, 0},
      {"span start", {0, 2, 0, 0}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bookmark bm = bookmark::from_path(tool::slice<int32_t>(c.path.data(), int32_t(c.path.size())), doc.ptr());
    switch (c.expect) {
      case 0: EXPECT_FALSE(bm.valid()); break;
      case 1: EXPECT_TRUE(bm.equals_exact(bookmark(ab.ptr(), 1, true))); break;
      case 2: EXPECT_TRUE(bm.equals_exact(bookmark(body.ptr(), 0, false))); break;
      case 3: EXPECT_TRUE(bm.equals_exact(bookmark(span.ptr(), 0, false))); break;
    }
    // Whatever the path, a valid answer leads back to a path of its own.
    if (bm.valid()) {
      tool::array<int32_t> again;
      bookmark::path_of(again, bm);
      EXPECT_TRUE(bookmark::from_path(again.as_slice(), doc.ptr()).equals_exact(bm));
    }
  }
}

TEST_F(bookmark_tree, places_and_rows) {
  // The end of p and the start of the div that follows are one caret place.
  EXPECT_TRUE(bookmark::same_place(bookmark(p.ptr(), 0, true), bookmark(div.ptr(), 0, false)));
  EXPECT_FALSE(bookmark::same_place(bookmark(p.ptr(), 0, true), bookmark(span.ptr(), 0, false)));
  EXPECT_TRUE(bookmark(ab.ptr(), 1, false).is_inside(body.ptr()));
  EXPECT_FALSE(bookmark(ab.ptr(), 1, false).is_inside(div.ptr()));
  tool::handle<html::element> row = html::element::create(html::known::tag_tr);
  body->append_child(row.ptr(), nullptr);
  EXPECT_TRUE(bookmark(row.ptr(), 0, true).at_row_end());
  EXPECT_FALSE(bookmark(div.ptr(), 0, true).at_row_end());
}

}  // namespace
