/*
 * Exercises the element highlight, which a view holds on at most one element at a time. The first
 * test looks from two sides: get_highlighted asks the view, and behavior_of asks the element for
 * its highlighted_ctl, so a move that updated only one of them would show. The second test reaches
 * through that overlay to its tile image and then paints it.
 */
#include <gtest/gtest.h>

#include "html/behavior/highlighter.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;

TEST(highlighter, one_marked_element_per_view) {
  widget_page page("<div id=a>a</div><div id=b>b</div>");
  widget_page other("<div id=x>x</div>");
  html::view* v = page.view.ptr();
  EXPECT_EQ(html::behavior::get_highlighted(v), nullptr);  // never highlighted
  html::element* a = page.find("#a");
  html::element* b = page.find("#b");
  EXPECT_TRUE(html::behavior::highlight_element(v, a));
  EXPECT_EQ(html::behavior::get_highlighted(v), a);
  ASSERT_TRUE(widget_test::behavior_of<html::behavior::highlighted_ctl>(a));
  // Moving it leaves the first element without the overlay.
  EXPECT_TRUE(html::behavior::highlight_element(v, b));
  EXPECT_EQ(html::behavior::get_highlighted(v), b);
  EXPECT_FALSE(widget_test::behavior_of<html::behavior::highlighted_ctl>(a));
  // Another view's element: refused, and the overlay is gone.
  EXPECT_FALSE(html::behavior::highlight_element(v, other.find("#x")));
  EXPECT_EQ(html::behavior::get_highlighted(v), nullptr);
  EXPECT_FALSE(widget_test::behavior_of<html::behavior::highlighted_ctl>(b));
  // Null removes it too.
  EXPECT_TRUE(html::behavior::highlight_element(v, a));
  // The result tells whether an element is highlighted afterwards, so clearing returns false even
  // though it worked.
  EXPECT_FALSE(html::behavior::highlight_element(v, nullptr));
  EXPECT_EQ(html::behavior::get_highlighted(v), nullptr);
  // The refused call above passed an element of this second view; it must not have marked that
  // view either.
  EXPECT_EQ(html::behavior::get_highlighted(other.view.ptr()), nullptr);
}

TEST(highlighter, the_tile_comes_from_the_engine_archive) {
  widget_page page("<div id=a>a</div>");
  ASSERT_TRUE(html::behavior::highlight_element(page.view.ptr(), page.find("#a")));
  auto* overlay = widget_test::behavior_of<html::behavior::highlighted_ctl>(page.find("#a"));
  ASSERT_TRUE(overlay);
  gool::image* tile = overlay->get_image();
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->pixel_size(), gool::size(16, 16));
  page.update();  // paints the overlay with the element's foreground
  EXPECT_FALSE(html::behavior::highlight_element(page.view.ptr(), nullptr));
}

}  // namespace
