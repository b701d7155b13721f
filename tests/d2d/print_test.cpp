// Printing through the 2-D back-end's print view onto the PDF printer's
// pages.

#include <gtest/gtest.h>

#include "d2d/application.h"
#include "d2d/print_view.h"
#include "tests/d2d/test_fonts.h"
#include "tests/gdi/print_page.h"

namespace {

TEST(d2d_printing, a_long_document_prints_page_by_page) {
  ASSERT_TRUE(d2d_test::use_test_fonts());
  d2d::application::install();
  mswin::application* app = mswin::app();
  ASSERT_TRUE(app && app->is_direct2d());
  auto view = app->create_print_view();
  ASSERT_TRUE(dynamic_cast<d2d::print_view*>(view.ptr()));
  const print_test::printed p = print_test::print_lines(app, 70, "d2d printing");
  ASSERT_TRUE(p.ok);
  EXPECT_GE(p.pages, 2);
  print_test::expect_lines_in_order(p, 70);
  // Outside a page there is no page graphics.
  EXPECT_FALSE(app->create_dc_graphics(nullptr));
}

}  // namespace
