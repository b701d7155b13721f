/*
 * Compares the transform cache with the elements' own view_to_local, which serves as the
 * reference. Both get the same point and must return the same success flag and the same mapped
 * point. A page mixing scrolled, positioned and rotated boxes is queried in several orders, since
 * a cache could go wrong depending on what it has already stored; a second page nests deeper than
 * the cache can hold.
 */
#include "html/dom/view_transform_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "html/dom/element.h"
#include "tests/html/view/input_page.h"

namespace {

// Scrolled, positioned, transformed and plain elements: the cache answers
// what each element's own walk answers, in whatever order it is asked.
const char* const mixed_page =
    "<body style='margin:5px'>"
    "<div id=scroller style='overflow:auto;height:80px;margin-left:7px'>"
    "<div id=tall style='height:400px;padding:3px'>"
    "<div id=abs style='position:absolute;left:20px;top:30px;width:40px;height:20px'>"
    "<span id=in_abs>x</span></div>"
    "<div id=turned style='transform:rotate(30deg) scale(1.5);margin:11px;width:50px;height:50px'>"
    "<div id=in_turned style='margin:4px;height:10px'><b id=deep>y</b></div></div>"
    "<div id=plain style='margin-left:9px'><i id=leaf>z</i></div>"
    "</div></div></body>";

const char* const ids[] = {"scroller", "tall", "abs", "in_abs", "turned", "in_turned", "deep", "plain", "leaf"};

TEST(view_transform_cache, agrees_with_each_elements_walk_in_any_order) {
  test::input_page p(mixed_page);
  html::element* scroller = p.el("scroller");
  ASSERT_TRUE(scroller);
  (void)scroller->scroll_to_y(p.v.ptr(), 37, 0);
  // The root and the body have no id in the page, so they are added ahead of the named elements.
  std::vector<html::element*> elements{p.v->root.ptr(), p.v->root->body_element()};
  for (const char* id : ids) {
    ASSERT_TRUE(p.el(id)) << id;
    elements.push_back(p.el(id));
  }
  const gool::point probes[] = {{0, 0}, {60, 45}, {-13, 500}};
  auto check = [&](html::view_transform_cache& cache, html::element* el) {
    for (gool::point probe : probes) {
      // The mapping rewrites the point it is given, so each side needs its own copy of the probe.
      gool::point expected = probe, got = probe;
      const bool expected_ok = el->view_to_local(p.v.ptr(), expected);
      EXPECT_EQ(cache.view_to_local(el, got), expected_ok) << test_support::id_of(el);
      EXPECT_EQ(got, expected) << test_support::id_of(el);
    }
  };
  {
    SCOPED_TRACE("top down");
    // Each order starts with a new cache, so that answers stored by one order cannot hide a
    // mistake in another.
    html::view_transform_cache cache(p.v.ptr());
    for (html::element* el : elements) check(cache, el);
  }
  {
    SCOPED_TRACE("bottom up");
    html::view_transform_cache cache(p.v.ptr());
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) check(cache, *it);
  }
  {
    SCOPED_TRACE("twice each, leaves first");
    html::view_transform_cache cache(p.v.ptr());
    // Asking for "deep" and "leaf" again at the end reads them after their ancestors have been
    // stored too.
    for (const char* id : {"deep", "leaf", "in_abs", "turned", "tall", "deep", "leaf"}) check(cache, p.el(id));
  }
}

// A chain deeper than the cache holds still maps every element.
TEST(view_transform_cache, a_chain_past_its_capacity_still_maps) {
  std::string markup = "<body style='margin:0'>";
  for (int i = 0; i < 150; ++i) markup += "<div style='padding-left:1px'>";
  markup += "<span id=leaf>x</span>";
  test::input_page p(markup);
  html::view_transform_cache cache(p.v.ptr());
  int32_t checked = 0;
  // Climbs from the leaf to the top, so elements on both sides of the capacity limit are checked.
  for (html::element* el = p.el("leaf"); el; el = el->parent_element(), ++checked) {
    gool::point expected(300, 10), got(300, 10);
    ASSERT_EQ(cache.view_to_local(el, got), el->view_to_local(p.v.ptr(), expected));
    EXPECT_EQ(got, expected);
  }
  // The 150 boxes and the leaf already make 151, so this fails if the climb ended early or the
  // markup was not nested as intended.
  EXPECT_GT(checked, 150);
}

}  // namespace
