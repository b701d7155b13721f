/*
 * Checks how a selection behaves over laid-out pages: which kind it is, which ranges and elements
 * it covers, what text it yields, which colour its caret takes and how named marks sit on
 * characters. The selection tests mostly follow one path: lay out a small page, put anchor and
 * caret together with `set_caret(..., false)`, move the caret away with `set_caret(..., true)`,
 * then ask `selection_kind` before reading `selected_elements`. The page is declared before the
 * selection, so the selection's handle is released while the page still exists.
 */
#include <string>

#include <gtest/gtest.h>

#include "html/dom/selection_ctx.h"
#include "layout_fixture.h"

// Selections over laid-out pages: caret stops come from the text layout.
namespace {

using layout_test::page;

// Zero margins and a fixed 10px paragraph font keep browser-style defaults out of the layout. The
// body goes in unescaped, so callers pass markup, not plain text.
std::string wrap(const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } p { margin: 0; font-size: 10px }</style></head>"
         "<body>" +
         body + "</body></html>";
}

// Looks at direct children and does not descend, so text inside a nested `<b>` needs a call on
// that element. Gives null when there is no text child; the pointer is borrowed from the tree.
html::node* first_text(html::element* el) {
  for (const auto& c : el->children)
    if (c->is_text()) return c.ptr();
  return nullptr;
}

// A context without an editor whose painted carets are kept.
struct bare_selection final : layout_test::range_selection {
  tool::array<gool::rect> painted_carets;
  // Never touches the graphics argument, which is why a test can pass null for it and still learn
  // where the caret would go.
  bool draw_caret(html::view*, gool::graphics*, const gool::rect& r) override {
    painted_carets.push(r);
    return true;
  }
};

// Default construction allocates a new context, so each test starts without an anchor, a caret or
// selected elements left by another.
struct selection : tool::handle<bare_selection> {
  selection() : tool::handle<bare_selection>(new bare_selection()) {}
};

// Reads the flag stored on the element itself, unlike the context's own `is_selected`, which takes
// a position.
bool is_selected(html::element* el) { return el->state.has_high(html::STATE2_SELECTED); }

TEST(selection_ctx, kinds_follow_anchor_and_caret) {
  page p(wrap("<p id=p>abcd</p>"), 400);
  html::node* t = first_text(p.find("p"));
  ASSERT_TRUE(t);
  selection s;
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_none);
  // With `false` the anchor moves along with the caret, so both stand at 1 and the selection is a
  // bare caret.
  s->set_caret(p.view.ptr(), html::bookmark(t, 1, false), false);
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_caret);
  EXPECT_EQ(s->range_count(), 1);
  // The caret point is the centre of the caret rectangle.
  const gool::rect r = html::bookmark(t, 1, false).caret_rect(p.view.ptr());
  EXPECT_EQ(gool::point(s->caret_x, s->caret_y), gool::point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  // With `true` the anchor stays at 1 while the caret goes to 3, which gives the range 1 to 3
  // checked below.
  s->set_caret(p.view.ptr(), html::bookmark(t, 3, false), true);
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_text);
  html::range r0 = s->range_at(p.view.ptr(), 0);
  EXPECT_EQ(r0.start.pos, 1);
  EXPECT_EQ(r0.end.pos, 3);
  // An index past the last range gives a range with an invalid start, so callers can test the
  // start.
  EXPECT_FALSE(s->range_at(p.view.ptr(), 1).start.valid());
  // Moving the caret back without the anchor collapses the selection.
  s->set_caret(p.view.ptr(), html::bookmark(t, 0, false), false);
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_caret);
  // A drop caret makes it no selection; an invalid position empties it.
  s->drop_caret = html::bookmark(t, 0, false);
  // Anchor 0 and caret 2 would be a text selection on their own; the valid drop caret takes
  // precedence.
  s->set_caret(p.view.ptr(), html::bookmark(t, 2, false), true);
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_none);
  // Cleared first, so that the empty result below comes from the invalid bookmark and not from the
  // drop caret.
  s->drop_caret = html::bookmark();
  s->set_caret(p.view.ptr(), html::bookmark(), false);
  EXPECT_FALSE(s->anchor.valid());
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_none);
}

TEST(selection_ctx, an_element_selected_whole_carries_the_selected_state) {
  page p(wrap("<p id=p>ab<img id=i style='width:10px;height:10px'>cd</p>"), 400);
  html::element* img = p.find("i");
  ASSERT_TRUE(img);
  selection s;
  s->set_caret(p.view.ptr(), html::bookmark(img, 0, false), false);
  // Anchor and caret take the two sides of the same image, with nothing else between them: that
  // makes it an element selection rather than text.
  s->set_caret(p.view.ptr(), html::bookmark(img, 0, true), true);
  ASSERT_EQ(s->selection_kind(p.view.ptr()), html::selection_element);
  ASSERT_EQ(s->selected_elements.length(), 1);
  EXPECT_EQ(s->selected_elements[0].ptr(), img);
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
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_text);
  EXPECT_FALSE(is_selected(img));
  EXPECT_TRUE(s->selected_elements.is_empty());
}

TEST(selection_ctx, dragging_across_cells_selects_their_rectangle) {
  std::string rows;
  for (int r = 0; r < 4; ++r) {
    rows += "<tr>";
    // The id holds row then column, both from 0: c12 is row 1, column 2.
    for (int c = 0; c < 3; ++c) rows += "<td id=c" + std::to_string(r) + std::to_string(c) + ">x</td>";
    rows += "</tr>";
  }
  page p(wrap("<table id=t>" + rows + "</table>"), 400);
  html::node* from = first_text(p.find("c12"));
  html::node* to = first_text(p.find("c31"));
  ASSERT_TRUE(from && to);
  selection s;
  s->set_caret(p.view.ptr(), html::bookmark(from, 0, false), false);
  // The drag runs down and to the left, from c12 to c31. Rows 1 to 3 and columns 1 to 2 give 3 * 2
  // = 6 cells, so columns must be ordered separately from rows.
  s->set_caret(p.view.ptr(), html::bookmark(to, 0, false), true);
  ASSERT_EQ(s->selection_kind(p.view.ptr()), html::selection_cells);
  ASSERT_EQ(s->range_count(), 6);
  // Row by row from the top left, whatever the direction of the drag.
  const char* order[] = {"c11", "c12", "c21", "c22", "c31", "c32"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s->selected_elements[i].ptr(), p.find(order[i])) << i;
    EXPECT_TRUE(is_selected(p.find(order[i])));
    EXPECT_EQ(s->range_at(p.view.ptr(), i).start.target.ptr(), p.find(order[i]));
  }
  // In a selected row but in column 0, left of the rectangle. Plain document order from c12 to c31
  // would have taken in c20 and c30 as well.
  EXPECT_FALSE(is_selected(p.find("c10")));
  ASSERT_TRUE(s->cell_table);
  // The grid element is a child of the table, not the table itself.
  EXPECT_EQ(s->cell_table->parent_element(), p.find("t"));
  EXPECT_TRUE(s->has_cell_selection());
  // A selected cell leaving the document: the kind is computed again, the
  // live selection stays, without that cell.
  html::element* gone = p.find("c22");
  gone->remove(true, p.view.ptr());
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_cells);
  EXPECT_EQ(s->selected_elements.length(), 5);
  for (const auto& el : s->selected_elements) EXPECT_NE(el.ptr(), gone);
  // One cell is no cell selection.
  s->set_caret(p.view.ptr(), html::bookmark(from, 0, false), false);
  // Both ends lie in c12, around its single letter.
  s->set_caret(p.view.ptr(), html::bookmark(from, 1, false), true);
  (void)s->selection_kind(p.view.ptr());
  EXPECT_FALSE(s->has_cell_selection());
}

TEST(selection_ctx, a_fresh_context_selects_nothing) {
  page p(wrap("<p id=p>abcd</p>"), 400);
  html::node* t = first_text(p.find("p"));
  selection s;
  EXPECT_FALSE(s->has_caret());
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_none);
  EXPECT_FALSE(s->is_selected(p.view.ptr(), html::bookmark(t, 0, false)));
  EXPECT_EQ(s->last_row, -1);
  EXPECT_EQ(s->last_col, -1);
}

TEST(selection_ctx, a_range_is_half_open_and_equal_ends_collapse) {
  page p(wrap("<p id=p>abcdef</p>"), 400);
  html::node* t = first_text(p.find("p"));
  selection s;
  // Equal ends are accepted: the call succeeds and leaves a caret, not an empty selection.
  EXPECT_TRUE(s->select_range(p.view.ptr(), html::bookmark(t, 2, false), html::bookmark(t, 2, false)));
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_caret);
  // Caret before the anchor: the range is still [1, 4).
  EXPECT_TRUE(s->select_range(p.view.ptr(), html::bookmark(t, 1, false), html::bookmark(t, 4, false)));
  EXPECT_EQ(s->selection_kind(p.view.ptr()), html::selection_text);
  const struct {
    int32_t pos;
    bool inside;
  } cases[] = {{0, false}, {1, true}, {3, true}, {4, false}, {5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(s->is_selected(p.view.ptr(), html::bookmark(t, c.pos, false)), c.inside);
  }
  EXPECT_EQ(s->ordered_range().start.pos, 1);
  // The range [1, 4) leaves out "a", "e" and "f", so the paragraph is not covered whole.
  EXPECT_TRUE(s->covers_element(p.view.ptr(), p.find("p")) == false);
}

TEST(selection_ctx, the_contrast_caret_stands_out_on_the_background) {
  const struct {
    const char* name;
    uint32_t background;
    // When false, the background word is to be ignored, which is why that case can pass 0.
    bool set;
    uint32_t caret;
  } cases[] = {
      {"grey 128: black", 0xFF808080u, true, 0xFF000000u},
      {"white: inverted to black", 0xFFFFFFFFu, true, 0xFF000000u},
      {"black: inverted to white", 0xFF000000u, true, 0xFFFFFFFFu},
      {"transparent: black", 0x00FFFFFFu, true, 0xFF000000u},
      {"unset counts as white", 0u, false, 0xFF000000u},
      {"dark blue: white", 0xFF2040A0u, true, 0xFFFFFFFFu},
      {"light red: inverted", 0xFFFFD0D0u, true, 0xFF002F2Fu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Inverting takes each colour channel from 0xFF and keeps the caret opaque: FFD0D0 becomes
    // 002F2F. Mid grey 808080 would invert to 7F7F7F, nearly the same colour, so it gets black;
    // dark blue gets plain white rather than its inverse DFBF5F.
    EXPECT_EQ(html::contrast_caret_color(gool::argb::from_word(c.background), c.set).word(), c.caret);
  }
}

TEST(selection_ctx, cell_rectangles_follow_the_grid) {
  // A colspan shifts the later cells of its row: b sits in column 2.
  page p(wrap("<table><tr><td id=a colspan=2>x</td><td id=b>x</td></tr>"
              "<tr><td id=c>x</td><td id=d>x</td><td id=e>x</td></tr></table>"),
         400);
  selection s;
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("b")), 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("e")), 0, false), true);
  ASSERT_EQ(s->selection_kind(p.view.ptr()), html::selection_cells);
  // b and e share column 2. Counting cells within the row instead would put b at index 1 and pair
  // it with d.
  ASSERT_EQ(s->range_count(), 2);
  EXPECT_EQ(s->selected_elements[0].ptr(), p.find("b"));
  EXPECT_EQ(s->selected_elements[1].ptr(), p.find("e"));
  // From the spanning cell, the rectangle takes both its columns.
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("a")), 0, false), false);
  s->set_caret(p.view.ptr(), html::bookmark(first_text(p.find("c")), 0, false), true);
  ASSERT_EQ(s->selection_kind(p.view.ptr()), html::selection_cells);
  // a spans columns 0 and 1, so the rectangle over both rows holds a, c and d, although the caret
  // is in column 0. b and e stay outside.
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
  // Zero characters stand for positions without a letter and are counted apart. The cast to void
  // is needed because `push_back` returns void and both branches must have the same type.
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
  // A positive result says that something was marked; the exact count is not fixed here.
  EXPECT_GT(html::set_char_marks(p.view.ptr(), b, e, spell), 0);
  // Marks are set by name but looked up in a mark set by this small id.
  const uint8_t id = html::mark_set::id_of(tool::chars("misspell"));
  EXPECT_TRUE(html::char_marks_of_range(p.view.ptr(), html::bookmark(t, 2, false), html::bookmark(t, 3, false))
                  .contains(id));
  // The range's end is not marked.
  EXPECT_TRUE(html::bookmark(t, 3, false).get_marks().contains(id));
  EXPECT_FALSE(html::bookmark(t, 4, false).get_marks().contains(id));
  EXPECT_FALSE(html::bookmark(t, 0, false).get_marks().contains(id));
  // Starts inside the run, at 2, and grows both ways to the full marked stretch [1, 4).
  const html::range run = html::extend_to_mark(html::bookmark(t, 2, false), tool::chars("misspell"));
  EXPECT_EQ(run.start.pos, 1);
  EXPECT_EQ(run.end.pos, 4);
  // A missing end marks nothing.
  EXPECT_EQ(html::set_char_marks(p.view.ptr(), b, html::bookmark(), spell), 0);
  html::clear_char_marks(p.view.ptr(), b, e, spell);
  // Asks over the whole text, 0 to 6, so a mark left outside the cleared range would show too.
  EXPECT_TRUE(html::char_marks_of_range(p.view.ptr(), html::bookmark(t, 0, false), html::bookmark(t, 6, false))
                  .is_empty());
}

}  // namespace
