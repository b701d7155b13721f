#include <string>

#include <gtest/gtest.h>

#include "html/dom/selection_ctx.h"
#include "layout_fixture.h"

// Selections over laid-out pages: caret stops come from the text layout.
namespace {

using layout_test::page;

std::string wrap(const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } p { margin: 0; font-size: 10px }</style></head>"
         "<body>" +
         body + "</body></html>";
}

html::node* first_text(html::element* el) {
  for (const auto& c : el->children)
    if (c->is_text()) return c.ptr();
  return nullptr;
}

struct selection : tool::handle<html::selection_ctx> {
  selection() : tool::handle<html::selection_ctx>(new html::selection_ctx()) {}
};

bool is_selected(html::element* el) { return el->state.has_high(html::STATE2_SELECTED); }

TEST(selection_ctx, kinds_follow_anchor_and_caret) {
  page p(wrap("<p id=p>abcd</p>"), 400);
  html::node* t = first_text(p.find("p"));
  ASSERT_TRUE(t);
  selection s;
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_none);
  s->set_caret(p.view.ptr(), html::bookmark(t, 1, false), false);
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_caret);
  EXPECT_EQ(s->range_count(), 1);
  // The caret point is the centre of the caret rectangle.
  const gool::rect r = html::bookmark(t, 1, false).caret_rect(p.view.ptr());
  EXPECT_EQ(s->caret_point, gool::point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  s->set_caret(p.view.ptr(), html::bookmark(t, 3, false), true);
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_text);
  html::range r0 = s->range_at(p.view.ptr(), 0);
  EXPECT_EQ(r0.start.pos, 1);
  EXPECT_EQ(r0.end.pos, 3);
  EXPECT_FALSE(s->range_at(p.view.ptr(), 1).start.valid());
  // Moving the caret back without the anchor collapses the selection.
  s->set_caret(p.view.ptr(), html::bookmark(t, 0, false), false);
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_caret);
  // A valid keeper keeps it a caret; an invalid position empties it.
  s->caret_keeper = html::bookmark(t, 0, false);
  s->set_caret(p.view.ptr(), html::bookmark(t, 2, false), true);
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_none);
  s->caret_keeper = html::bookmark();
  s->set_caret(p.view.ptr(), html::bookmark(), false);
  EXPECT_FALSE(s->anchor.valid());
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_none);
}

TEST(selection_ctx, an_element_selected_whole_carries_the_selected_state) {
  page p(wrap("<p id=p>ab<img id=i style='width:10px;height:10px'>cd</p>"), 400);
  html::element* img = p.find("i");
  ASSERT_TRUE(img);
  selection s;
  s->set_caret(p.view.ptr(), html::bookmark(img, 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(img, 0, true), true);
  ASSERT_EQ(s->update_selection(p.view.ptr()), html::selection_element);
  ASSERT_EQ(s->selected.length(), 1);
  EXPECT_EQ(s->selected[0].ptr(), img);
  EXPECT_TRUE(is_selected(img));
  // Its caret: a square on the left edge, at the bottom as the caret is after it.
  img->draw_caret(p.view.ptr(), nullptr, 0, 0, *s);
  ASSERT_EQ(s->painted_carets.length(), 1);
  const gool::rect box = img->border_box(p.view.ptr(), html::element::space_view);
  EXPECT_EQ(s->painted_carets[0].left, box.left);
  EXPECT_EQ(s->painted_carets[0].bottom, box.bottom);
  EXPECT_EQ(s->painted_carets[0].width(), s->painted_carets[0].height());
  // Selecting text afterwards clears the state.
  html::node* t = first_text(p.find("p"));
  s->set_caret(p.view.ptr(), html::bookmark(t, 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(t, 2, false), true);
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_text);
  EXPECT_FALSE(is_selected(img));
  EXPECT_TRUE(s->selected.is_empty());
}

TEST(selection_ctx, dragging_across_cells_selects_their_rectangle) {
  std::string rows;
  for (int r = 0; r < 4; ++r) {
    rows += "<tr>";
    for (int c = 0; c < 3; ++c) rows += "<td id=c" + std::to_string(r) + std::to_string(c) + ">x</td>";
    rows += "</tr>";
  }
  page p(wrap("<table id=t>" + rows + "</table>"), 400);
  html::node* from = first_text(p.find("c12"));
  html::node* to = first_text(p.find("c31"));
  ASSERT_TRUE(from && to);
  selection s;
  s->set_caret(p.view.ptr(), html::bookmark(from, 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(to, 0, false), true);
  ASSERT_EQ(s->update_selection(p.view.ptr()), html::selection_cells);
  ASSERT_EQ(s->range_count(), 6);
  const char* order[] = {"c11", "c12", "c21", "c22", "c31", "c32"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s->selected[i].ptr(), p.find(order[i])) << i;
    EXPECT_TRUE(is_selected(p.find(order[i])));
    EXPECT_EQ(s->range_at(p.view.ptr(), i).start.target.ptr(), p.find(order[i]));
  }
  EXPECT_FALSE(is_selected(p.find("c10")));
  EXPECT_EQ(s->table.ptr(), p.find("t"));
  // A selected cell leaving the document turns the kind to none.
  p.find("c22")->remove(true, p.view.ptr());
  EXPECT_EQ(s->update_selection(p.view.ptr()), html::selection_none);
}

TEST(selection_ctx, cell_rectangles_follow_the_grid) {
  // A colspan shifts the later cells of its row: b sits in column 2.
  page p(wrap("<table><tr><td id=a colspan=2>x</td><td id=b>x</td></tr>"
              "<tr><td id=c>x</td><td id=d>x</td><td id=e>x</td></tr></table>"),
         400);
  selection s;
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("b")), 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("e")), 0, false), true);
  ASSERT_EQ(s->update_selection(p.view.ptr()), html::selection_cells);
  ASSERT_EQ(s->range_count(), 2);
  EXPECT_EQ(s->selected[0].ptr(), p.find("b"));
  EXPECT_EQ(s->selected[1].ptr(), p.find("e"));
  // From the spanning cell, the rectangle takes both its columns.
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("a")), 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("c")), 0, false), true);
  ASSERT_EQ(s->update_selection(p.view.ptr()), html::selection_cells);
  EXPECT_EQ(s->range_count(), 3);
}

TEST(selection_ctx, selected_text_spans_nodes_in_document_order) {
  page p(wrap("<p id=p>ab<img style='display:none'><b id=b>cd</b></p>"), 400);
  html::node* first = first_text(p.find("p"));
  html::node* second = first_text(p.find("b"));
  selection s;
  // Anchor after the caret: the text still reads forwards.
  s->set_caret(p.view.ptr(), html::bookmark(second, 2, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(first, 0, false), true);
  tool::ustring text = s->selected_text(p.view.ptr());
  std::u16string letters;
  int zeros = 0;
  for (char16_t c : text) c ? letters.push_back(c) : void(++zeros);
  EXPECT_EQ(letters, u"abcd");
  EXPECT_EQ(zeros, 1);  // the hidden image is a position but no caret stop
}

TEST(selection_ctx, character_marks_over_ranges) {
  page p(wrap("<p id=p>abcdef</p>"), 400);
  html::node* t = first_text(p.find("p"));
  const tool::chars spell_names[] = {tool::chars("misspell")};
  const tool::slice<tool::chars> spell(spell_names, 1);
  const html::bookmark b(t, 1, false), e(t, 4, false);
  EXPECT_GT(html::set_char_marks(p.view.ptr(), b, e, spell), 0);
  const uint8_t id = html::mark_set::id_of(tool::chars("misspell"));
  EXPECT_TRUE(html::char_marks_of_range(p.view.ptr(), html::bookmark(t, 2, false), html::bookmark(t, 3, false))
                  .contains(id));
  // The range's end is not marked.
  EXPECT_TRUE(html::bookmark(t, 3, false).get_marks().contains(id));
  EXPECT_FALSE(html::bookmark(t, 4, false).get_marks().contains(id));
  EXPECT_FALSE(html::bookmark(t, 0, false).get_marks().contains(id));
  const html::range run = html::extend_to_mark(html::bookmark(t, 2, false), tool::chars("misspell"));
  EXPECT_EQ(run.start.pos, 1);
  EXPECT_EQ(run.end.pos, 4);
  // A missing end marks nothing.
  EXPECT_EQ(html::set_char_marks(p.view.ptr(), b, html::bookmark(), spell), 0);
  html::clear_char_marks(p.view.ptr(), b, e, spell);
  EXPECT_TRUE(html::char_marks_of_range(p.view.ptr(), html::bookmark(t, 0, false), html::bookmark(t, 6, false))
                  .is_empty());
}

}  // namespace
