/*
 * Checks the view's repaint areas, media variables, markup parsing, font requests and composition
 * input, working on a test view with no real window. The refresh tests place elements at known
 * positions, empty the view's dirty_rect, ask for a repaint and compare the rectangle that
 * results. The media, markup and font tests call the view directly and look at the variables,
 * nodes or font descriptions it yields. The composition test needs a focused element first, since
 * the text is delivered to a key handler attached there. Several tests run steps in sequence on
 * one view, so a step may depend on the state left by the one before.
 */
#include <gtest/gtest.h>

#include "../dom/geometry_fixture.h"
#include "gool/path_image.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/view/popup.h"
#include "html/view/test_view.h"
#include "input_page.h"

namespace {

// A popup window that records what it is asked to repaint.
class recording_popup : public html::popup {
 public:
  static tool::handle<recording_popup> create() { return tool::handle<recording_popup>(new recording_popup()); }
  std::vector<gool::rect> invalidated;
  // Keeps each request as its own entry, so a test can check the number of repaints as well as
  // their areas.
  void invalidate(rect area) override { invalidated.push_back(area); }
};

// A document in an 800 by 600 view with one box at (100, 50), 40 wide and 30 high. Its border box
// in view coordinates is therefore (100, 50, 140, 80), which the expected rectangles build on.
struct refresh_page {
  tool::handle<html::test_view> v = html::test_view::create();
  tool::handle<html::document> doc = test::make_document();
  html::element* box = nullptr;
  refresh_page() {
    v->client_width = 800;
    v->client_height = 600;
    v->set_document(doc.ptr());
    box = test::block(doc.ptr(), html::TAG_DIV, 100, 50, 40, 30);
  }
};

TEST(view_refresh, invalidates_the_element_area_in_view_coordinates) {
  refresh_page page;
  page.v->refresh_element(page.box);
  EXPECT_EQ(page.v->dirty_rect, gool::rect(100, 50, 140, 80));
  page.v->dirty_rect = gool::rect();
  // The area is given relative to the box: (5, 5, 10, 10) moved by the box's origin (100, 50)
  // becomes (105, 55, 110, 60).
  page.v->refresh_element_area(page.box, gool::rect(5, 5, 10, 10));
  EXPECT_EQ(page.v->dirty_rect, gool::rect(105, 55, 110, 60));
  // A clipping container cuts the area down.
  page.v->dirty_rect = gool::rect();
  html::element* clip = test::block(page.doc.ptr(), html::TAG_DIV, 0, 0, 20, 20);
  // Only the x overflow is set, yet the expected area is cut along y too. The inner block spans
  // (10, 10) to (60, 60) and the clip ends at 20 both ways, which leaves (10, 10, 20, 20).
  clip->used_style->box.overflow_x = html::overflow_hidden;
  html::element* inside = test::block(clip, html::TAG_DIV, 10, 10, 50, 50);
  page.v->refresh_element(inside);
  EXPECT_EQ(page.v->dirty_rect, gool::rect(10, 10, 20, 20));
}

// Each clipping container on the way up cuts the area in view coordinates,
// its scroll offset counted once: the areas of laid-out nested, scrolled,
// positioned, fixed and transformed elements are their border boxes cut
// by the content box each clipping container finds on its own.
TEST(view_refresh, nested_scrolled_positioned_and_transformed_elements) {
  test::input_page page(
      "<div id=outer style='position:relative; overflow:hidden; width:300px; height:200px; margin:10px'>"
      "<div style='height:40px'></div>"
      "<div id=inner style='overflow:hidden; width:200px; height:100px; margin-left:20px'>"
      "<div id=shifted style='position:relative; left:30px; top:30px; width:50px; height:50px'></div>"
      "<div id=leaf style='width:400px; height:300px'></div>"
      "<div id=placed style='position:absolute; left:150px; top:60px; width:100px; height:100px'></div></div>"
      "<div id=turned style='transform:rotate(10deg); overflow:hidden; width:50px; height:50px'>"
      "<div id=tleaf style='width:80px; height:80px'></div></div>"
      "<div id=fixed style='position:fixed; left:5px; top:5px; width:30px; height:30px'></div></div>");
  html::view* v = page.v.ptr();
  // The offsets go straight into the layout records, so no scroll call moves or repaints anything
  // before the areas are compared.
  page.el("outer")->layout_record()->scroll.stored_y = 20;
  page.el("inner")->layout_record()->scroll.stored_x = 15;
  page.el("inner")->layout_record()->scroll.stored_y = 25;
  for (const char* id : {"leaf", "placed", "shifted", "inner", "tleaf", "fixed"}) {
    SCOPED_TRACE(id);
    html::element* el = page.el(id);
    ASSERT_NE(el, nullptr);
    gool::rect want = el->border_box(v, html::element::space_view);
    // Works out the expected area independently of refresh_element: start from the border box,
    // then intersect with the content box of each containing block that clips. The walk follows
    // containing blocks, not parents, so positioned and fixed elements skip the boxes that don't
    // contain them.
    for (html::element* c = el->containing_block(v); c && c != el; c = c->containing_block(v)) {
      // The larger of the two overflow values decides, so a box that clips along one axis cuts the
      // area along both.
      const html::style& s = *c->used_style_of(v);
      if (std::max(html::effective(s.box.overflow_x), html::effective(s.box.overflow_y)) > html::overflow_visible)
        want &= c->content_box(v, html::element::space_view);
      // Ends the walk at the document or at a block that is its own containing block, which would
      // otherwise loop forever.
      if (c->is_document() || c == c->containing_block(v)) break;
    }
    // An empty expectation would match a refresh that did nothing, so each element must have a
    // visible part.
    ASSERT_FALSE(want.is_empty());
    page.v->dirty_rect = gool::rect();
    page.v->refresh_element(el);
    EXPECT_EQ(page.v->dirty_rect, want);
  }
  // The wide leaf, scrolled 15 px left out of the inner box, keeps its own
  // top and is cut at the inner box's other edges.
  const gool::rect leaf = page.el("leaf")->border_box(v, html::element::space_view);
  const gool::rect inner = page.el("inner")->content_box(v, html::element::space_view);
  ASSERT_EQ(leaf.left, inner.left - 15);
  ASSERT_LT(inner.right, leaf.right);
  ASSERT_LT(inner.bottom, leaf.bottom);
  page.v->dirty_rect = gool::rect();
  page.v->refresh_element(page.el("leaf"));
  // Relative to the inner box, the leaf starts at x = -15 and at y = 50 - 25 = 25, because the
  // shifted block still takes its 50 px in the flow. Its 400 by 300 size reaches past the inner
  // 200 by 100, so what remains is x 0 to 200 and y 25 to 100.
  EXPECT_EQ(page.v->dirty_rect, gool::rect(inner.left, leaf.top, inner.right, inner.bottom));
}

TEST(view_refresh, hidden_closing_and_popup_elements) {
  refresh_page page;
  test::restyle(page.box, 0);  // display none
  page.v->refresh_element(page.box);
  EXPECT_TRUE(page.v->dirty_rect.is_empty());
  test::restyle(page.box);
  page.v->closing = 1;
  page.v->refresh_element(page.box);
  EXPECT_TRUE(page.v->dirty_rect.is_empty());
  page.v->closing = html::tri_unset;

  // Inside a popup: that window repaints, in its own coordinates.
  html::element* item = test::block(page.box, html::TAG_DIV, 4, 6, 10, 10);
  // No popup is really opened: the state bit, the window's owner, its shown flag and its entry in
  // the view's list are put together by hand, and all are in place before the refresh.
  page.box->state.add(html::STATE_POPUP, 0);
  tool::handle<recording_popup> w = recording_popup::create();
  w->owner = page.box;
  w->shown = true;
  page.v->popup_windows.push(tool::handle<html::iwindow>(w.ptr()));
  page.v->refresh_element(item);
  EXPECT_TRUE(page.v->dirty_rect.is_empty());
  ASSERT_EQ(w->invalidated.size(), 1u);
  // The item's position inside the box, (4, 6), is all that counts here; the box's own (100, 50)
  // in the view is not added.
  EXPECT_EQ(w->invalidated[0], gool::rect(4, 6, 14, 16));
  page.v->popup_windows.release();
}

TEST(view_media, variables_from_text_maps_and_tests) {
  auto v = html::test_view::create();
  // Spaces around a name and the empty entry after the last comma do no harm: both names are
  // stored, each with the value true.
  v->set_media_vars_text(tool::wchars(u"a, b ,"), false, false);
  tool::value a, b;
  ASSERT_TRUE(v->media_vars.get(tool::ustring(u"a"), a));
  ASSERT_TRUE(v->media_vars.get(tool::ustring(u"b"), b));
  EXPECT_EQ(a, tool::value::from_bool(true));
  // A comma-separated list passes when one of its names holds, so the unknown x does not spoil b.
  EXPECT_TRUE(v->media_test(tool::wchars(u"x, b")));
  EXPECT_FALSE(v->media_test(tool::wchars(u"x, y")));
  tool::value map = tool::value::from_map();
  map.set_member(tool::value::from_string(tool::ustring(u"c")), tool::value::from_bool(false));
  // With true as the second argument the map replaces the variables, so the earlier a is gone. c
  // is then present but false, and testing it fails just as for an absent name.
  v->set_media_vars(map, true, false);
  EXPECT_FALSE(v->media_vars.contains(tool::ustring(u"a")));
  EXPECT_FALSE(v->media_test(tool::wchars(u"c")));

  // The global language changes only when "lang" and "country" come together.
  tool::value lang_only = tool::value::from_map();
  lang_only.set_member(tool::value::from_string(tool::ustring(u"lang")),
                       tool::value::from_string(tool::ustring(u"de")));
  html::view::set_global_media_vars(lang_only, true);
  EXPECT_TRUE(html::view::global_language().is_empty());
  tool::value both = lang_only;
  both.set_member(tool::value::from_string(tool::ustring(u"country")),
                  tool::value::from_string(tool::ustring(u"AT")));
  html::view::set_global_media_vars(both, true);
  EXPECT_EQ(html::view::global_language(), tool::ustring(u"de"));
  EXPECT_EQ(html::view::global_country(), tool::ustring(u"AT"));
  html::view::set_global_media_vars(tool::value::from_map(), true);
}

// A media change lays the root out only when a condition's result changed,
// or when forced.
TEST(view_media, only_a_changed_result_lays_the_root_out) {
  auto v = html::test_view::create();
  const char markup[] = "<style>@media narrow { p { color: red } }</style><p id=p>x</p>";
  ASSERT_TRUE(v->load_pushed(test::wide(u"file:///m.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1))));
  ASSERT_TRUE(v->root);
  html::element* p = v->root->get_element_by_id(test::wide(u"p"));
  ASSERT_TRUE(p);
  (void)p->used_style_of(v.ptr());  // the condition has a result
  // The valid flag stands in for a layout request: each step sets it first, and finding it cleared
  // afterwards means the change asked for a new layout.
  auto laid_out = [&] { return (v->root->flags & html::EF_LAYOUT_VALID) != 0; };
  struct step { const char* name; const char16_t* vars; bool force; bool relaid; };
  // The order matters: the third step repeats the second's variables so that the condition's
  // result stays true, and the fourth differs from it only in being forced.
  const step steps[] = {
      {"an unrelated variable", u"wide", false, false},
      {"the condition turns true", u"narrow", false, true},
      {"the same again", u"narrow", false, false},
      {"forced", u"narrow", true, true},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.name);
    v->root->flags |= html::EF_LAYOUT_VALID;
    v->set_media_vars_text(tool::wchars(st.vars), false, st.force);
    EXPECT_EQ(laid_out(), !st.relaid);
  }
  v->shutdown();
}

TEST(view_markup, insert_html_reads_utf8_and_16_bit_text) {
  auto v = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///a.htm"));
  v->set_document(doc.ptr());
  tool::handle<html::element> host = html::element::create(html::TAG_DIV);
  doc->append_child(host.ptr(), v.ptr());
  const char utf8[] = "<p>\xC3\xA4</p>";
  // The length 9 is in bytes, 3 + 2 + 4, as the one character between the tags takes two bytes in
  // UTF-8.
  ASSERT_TRUE(v->insert_html(host.ptr(), 2, tool::wchars(), tool::bytes(reinterpret_cast<const uint8_t*>(utf8), 9)));
  ASSERT_EQ(host->children.length(), 1);
  EXPECT_EQ(host->text_content(), tool::ustring(u"\u00e4"));
  // Bytes 0, '<': 16-bit text, read as the input stream reads it ("<").
  const uint8_t wide[] = {0, '<', 0, 'b', 0, '>', 0, 'x', 0, '<', 0, '/', 0, 'b', 0, '>'};
  ASSERT_TRUE(v->insert_html(host.ptr(), 0, tool::wchars(), tool::bytes(wide, sizeof wide)));
  // Still one child: inserting with mode 0 has replaced the paragraph from before, where appending
  // would have given two.
  ASSERT_EQ(host->children.length(), 1);
  EXPECT_EQ(host->text_content(), tool::ustring(u"x"));
  EXPECT_EQ(static_cast<html::element*>(host->children[0].ptr())->tag_id(), html::tag_id("b", 1));

  // One node comes back alone, several in their fragment.
  const char one[] = "<i>1</i>", two[] = "<i>1</i><i>2</i>";
  // The lengths 8 and 16 leave out the terminating zero of the literals.
  tool::handle<html::node> n = v->parse_fragment(tool::bytes(reinterpret_cast<const uint8_t*>(one), 8), host.ptr());
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->is_element());
  EXPECT_FALSE(n->is_document_fragment());
  n = v->parse_fragment(tool::bytes(reinterpret_cast<const uint8_t*>(two), 16), host.ptr());
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->is_document_fragment());
  v->shutdown();
}

TEST(view_fonts, requests_from_the_style_and_the_default_style) {
  auto v = html::test_view::create();
  v->set_resolution(96, 96);
  tool::handle<html::style> s = test::style_of();
  gool::font_description d = v->font_request(s.ptr());
  // No size: the default style's 10pt, at 96 dpi 13.33 px; weight 400.
  EXPECT_NEAR(d.size, 10.0 * 96 / 72, 0.01);
  EXPECT_EQ(d.weight, 400);
  EXPECT_FALSE(d.italic);
  EXPECT_EQ(d.family, tool::ustring(u"Verdana"));
  s->character.font_size.set_number(html::LU_PT, 12);
  s->character.font_weight = html::style_inherit;
  s->character.font_rendering_mode = 2;
  v->set_resolution(192, 192);
  d = v->font_request(s.ptr());
  // 12pt is 12 * 96 / 72 = 16 px; measured at the view's 192 dpi it would have been 32.
  EXPECT_NEAR(d.size, 16.0, 0.01);  // rendering mode 2 measures at 96 dpi
  EXPECT_EQ(d.weight, 0);           // inherit
  // The font scale multiplies the size in thousandths of a point.
  s->character.zoom = 1.5f;
  // The zoom applies on top of that size: 16 * 1.5 = 24.
  EXPECT_NEAR(v->font_request(s.ptr()).size, 24.0, 0.01);
  s->character.zoom = html::number_unset;
  // The font is made once and kept in the style.
  tool::handle<gool::font> f = v->get_font(s.ptr());
  ASSERT_TRUE(f);
  EXPECT_EQ(v->get_font(s.ptr()).ptr(), f.ptr());
  // The ellipsis image is one per process.
  auto other = html::test_view::create();
  EXPECT_EQ(v->ellipsis_image().ptr(), other->ellipsis_image().ptr());
  EXPECT_TRUE(v->ellipsis_image()->is_vector());
}

TEST(view_composition, the_focus_element_gets_the_selection_inside_the_text) {
  test::input_page p("<body><div id=field tabindex=0>f</div></body>");
  html::element* field = p.el("field");
  ASSERT_TRUE(p.v->set_focus(field, 0, false));
  struct {
    uint32_t type = 0;
    // The -9 defaults tell a handler that never ran from one that received the 0, 0 expected for a
    // rejected range.
    tool::ustring text;
    int32_t start = -9, end = -9, cursor = -9;
  } seen;
  (void)test::attach(p.v.ptr(), field, html::ctl::HANDLE_KEY, [&](html::event& e) {
    const auto& key = static_cast<html::event_key&>(e);
    seen = {key.type, key.composition_text, key.composition_selection_start, key.composition_selection_end,
            key.composition_cursor};
    return true;
  });
  struct composition_case {
    const char* name;
    int32_t start, end;
    int32_t seen_start, seen_end;
  };
  // A range is passed on only if 0 <= start < end <= 4, the text's length; otherwise both ends
  // arrive as 0. So 0 to 4 is kept, 2 to 5 is not, and the empty range at 2 becomes 0, 0 instead
  // of staying at 2.
  const composition_case cases[] = {
      {"a clause inside", 1, 3, 1, 3},  {"the whole text", 0, 4, 0, 4}, {"empty", 2, 2, 0, 0},
      {"reversed", 3, 1, 0, 0},         {"negative start", -1, 2, 0, 0}, {"past the end", 2, 5, 0, 0},
      {"none from the producer", -1, -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the -9 markers back, so that a case cannot pass on the values of the one before.
    seen = {};
    ASSERT_TRUE(p.v->on_composition(0, tool::wchars(u"abcd", 4), c.start, c.end, 2));
    EXPECT_EQ(seen.type, 3u);
    EXPECT_EQ(seen.text, tool::ustring(u"abcd"));
    // The cursor arrives unchanged even when the selection range is dropped.
    EXPECT_EQ(seen.cursor, 2);
    EXPECT_EQ(seen.start, c.seen_start);
    EXPECT_EQ(seen.end, c.seen_end);
  }
}

}  // namespace
