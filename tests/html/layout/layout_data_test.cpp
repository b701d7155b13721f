/*
 * Checks the bookkeeping of layout records without laying anything out: when a record counts as
 * valid, how elements share one empty record until they get their own, and how the block and text
 * casts answer as records are swapped. Elements are made bare, with no view or document, and
 * records are filled in by hand.
 */
#include "html/dom/layout_data.h"

#include <gtest/gtest.h>

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/layout/block_grid.h"
#include "html/layout/block_layout_internal.h"

namespace {

// The intrinsic widths are set and given_size equals last_size, so the record starts out valid;
// the validity test then spoils one part at a time.
tool::handle<html::layout_data> laid_out_record() {
  tool::handle<html::layout_data> d(new html::layout_data());
  d->min_content_width = 10;
  d->max_content_width = 40;
  d->height_for_last_width = 20;
  d->laid_out_height = 20;
  d->last_size = {40, 20};
  d->given_size = {40, 20};
  return d;
}

TEST(layout_data, validity_needs_intrinsics_and_the_given_size) {
  tool::handle<html::layout_data> fresh(new html::layout_data());
  EXPECT_FALSE(fresh->is_valid());
  tool::handle<html::layout_data> d = laid_out_record();
  EXPECT_TRUE(d->is_valid());
  d->given_size = {41, 20};
  EXPECT_FALSE(d->is_valid());
  // The sizes agree again before the reset, so the next false answer is not owed to the mismatch.
  d->given_size = d->last_size;
  d->reset();
  EXPECT_FALSE(d->is_valid());
  EXPECT_EQ(d->laid_out_height, html::layout_data::unset);
}

TEST(layout_data, shared_empty_record_is_never_written) {
  html::layout_data* empty = html::layout_data::empty_instance();
  // Elements without a layout of their own share this record, so a write through one would show in
  // the others.
  empty->reset();
  empty->drop_intrinsics();
  EXPECT_EQ(empty->min_content_width, html::layout_data::unset);
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  EXPECT_EQ(el->layout_record(), empty);
  el->set_layout_record(empty);
  EXPECT_EQ(el->layout_record(), empty);
  // Giving the element a class of its own gives it its own record.
  el->retype(html::element::layout_class::block);
  EXPECT_NE(el->layout_record(), empty);
  EXPECT_EQ(el->layout_kind(), 0);
  el->retype(html::element::layout_class::null_layout);
  EXPECT_EQ(el->layout_kind(), 14);
}

// The record casts remember a block record on the record itself: a record
// put in its place answers by its own class, whatever was asked before.
TEST(layout_data, record_casts_follow_the_record_the_element_holds) {
  using html::layout_detail::block_record;
  using html::layout_detail::text_record;
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  EXPECT_EQ(block_record(el.ptr()), nullptr);  // the shared empty record
  EXPECT_EQ(text_record(el.ptr()), nullptr);

  el->set_layout_record(new html::block_layout_data());
  for (int i = 0; i < 2; ++i) {  // the second answer comes from the mark
    EXPECT_EQ(block_record(el.ptr()), el->layout_record());
    EXPECT_EQ(text_record(el.ptr()), nullptr);
  }
  el->set_layout_record(new html::text_block_data());
  EXPECT_EQ(block_record(el.ptr()), nullptr);
  EXPECT_EQ(text_record(el.ptr()), el->layout_record());
  // A grid's record counts as a block record too, on the first asking and again once it is
  // remembered.
  el->set_layout_record(new html::block_grid::layout_data());
  EXPECT_EQ(block_record(el.ptr()), el->layout_record());
  EXPECT_EQ(block_record(el.ptr()), el->layout_record());
  // A plain record is neither kind, even straight after one that answered as a block.
  el->set_layout_record(new html::layout_data());
  EXPECT_EQ(block_record(el.ptr()), nullptr);
  EXPECT_EQ(text_record(el.ptr()), nullptr);
}

}  // namespace
