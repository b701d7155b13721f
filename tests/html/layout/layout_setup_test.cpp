#include <gtest/gtest.h>

#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::page;

html::block_layout_data* flow_of(html::element* el) {
  return el ? dynamic_cast<html::block_layout_data*>(el->layout_record()) : nullptr;
}

TEST(layout_setup, classes_follow_display_and_flow) {
  page p("<html><head><style>#row { flow: horizontal } .ib { display: inline-block; width: 10px }"
         "#tr { display: table-row } #c { display: contents }</style></head><body>"
         "<div id=plain><span id=in1>a</span></div>"
         "<div id=row><span id=in2>b</span></div>"
         "<div id=solo><p>x</p><span class=ib id=lone></span><p>y</p></div>"
         "<div id=tr></div>"
         "<table id=fixed fixedlayout><tr><td>1</td></tr></table>"
         "<div id=holder><div id=c><p id=inner>z</p></div></div>"
         "</body></html>",
         400);
  // An inline element gets no layout in a default flow, a block one in a flow.
  EXPECT_EQ(p.find("in1")->layout_record(), html::layout_data::empty_instance());
  EXPECT_EQ(p.find("in2")->layout_kind(), 10) << p.dump();
  EXPECT_EQ(p.find("row")->layout_kind(), 2);
  // A lone inline-block between blocks is placed as it is.
  html::block_layout_data* solo = flow_of(p.find("solo"));
  ASSERT_TRUE(solo);
  ASSERT_EQ(solo->flow.length(), 3);
  EXPECT_EQ(solo->flow[1].ptr(), p.find("lone"));
  // A table row outside a table is a row of the table made around it;
  // fixedlayout picks the fixed table.
  EXPECT_EQ(p.find("tr")->layout_kind(), 11);
  EXPECT_TRUE(p.find("tr")->layout_parent()->is_table_body());
  EXPECT_EQ(p.find("fixed")->layout_kind(), 8);
  // display: contents lays its children out in the parent's flow.
  html::block_layout_data* holder = flow_of(p.find("holder"));
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->flow.length(), 1) << p.dump();
  EXPECT_EQ(holder->flow[0].ptr(), p.find("inner"));
}

// A float stays in a run with text beside it; floats with only blanks or
// blocks around them lay out as blocks. Positioned elements always do.
TEST(layout_setup, floats_stay_in_runs_with_text) {
  page p("<html><head><style>.f { float: left; width: 10px; height: 10px } .a { position: absolute }"
         "div { display: block }</style></head><body>"
         "<p id=mid>a <span class=f id=f1></span> b</p>"
         "<p id=first><span class=f id=f2></span> b</p>"
         "<p id=last>a <span class=f id=f3></span></p>"
         "<p id=hidden><span class=f id=f4></span><span style='display:none'></span> b</p>"
         "<div id=between><div>x</div> <span class=f id=f5></span> <span class=f id=f6></span> <div>y</div></div>"
         "<div id=before><span class=f id=f7></span> <div>y</div> z</div>"
         "<p id=pos>a <span class=a id=a1></span> b</p>"
         "</body></html>",
         400);
  struct run_case { const char* id; const char* parent; bool in_text; };
  const run_case cases[] = {
      {"f1", "mid", true},      {"f2", "first", true},    {"f3", "last", true},  {"f4", "hidden", true},
      {"f5", "between", false}, {"f6", "between", false}, {"f7", "before", false}, {"a1", "pos", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = p.find(c.id);
    html::element* parent = p.find(c.parent);
    ASSERT_TRUE(el && parent);
    if (c.in_text) {
      // The paragraph stays one text block; the float sits in its text.
      EXPECT_EQ(parent->layout_kind(), 10) << p.dump();
      EXPECT_EQ(el->layout_parent(), parent);
    } else {
      html::block_layout_data* flow = flow_of(parent);
      ASSERT_TRUE(flow) << p.dump();
      bool listed = false;
      for (const auto& child : flow->flow) listed |= child.ptr() == el;
      EXPECT_TRUE(listed) << p.dump();
    }
  }
}

TEST(layout_setup, text_breaks_at_fixed_metrics) {
  page p("<html><head><style>#t { width: 100px } body { font-size: 10px } br { display: block }</style></head><body>"
         "<p id=t>aaaa bbbb cccc dddd</p><div id=b><br id=br></div></body></html>",
         400);
  // 4 characters a word at 10 px: two words to a 100 px line, 10 px high.
  EXPECT_EQ(p.content("t").height, 2 * 10) << p.dump();
  EXPECT_EQ(p.find("t")->layout_record()->min_content_width, 40);
  EXPECT_EQ(p.find("t")->layout_record()->max_content_width, 19 * 10);
  // A BR laid out as a block is one line of its font high.
  EXPECT_EQ(p.content("br").height, 10);
}

TEST(layout_setup, intrinsic_widths_of_a_block) {
  page p("<html><head><style>#o { float: left } #o > div { margin: 0 5px } #a { width: 50px } #b { width: 120px }"
         "</style></head><body><div id=o><div id=a></div><div id=b></div></div></body></html>",
         400);
  html::element* o = p.find("o");
  EXPECT_EQ(o->layout_record()->max_content_width, 130) << p.dump();
  EXPECT_EQ(p.content("o").width, 130);
}

}  // namespace

namespace {

TEST(layout_queries, sized_block_formatting_container_and_baseline) {
  layout_test::page p("<html><head><style>#o { width: 100px; height: 30px; overflow: hidden }"
                      "#e { margin-top: 3px; padding-top: 2px } #z { width: 0; height: 0 }</style></head><body>"
                      "<div id=o><div id=e><div id=z></div></div></div></body></html>",
                      400);
  html::element* z = p.find("z");
  // #e has no height: #o is the first sized block.
  EXPECT_EQ(html::nearest_sized_block(p.view.ptr(), z), p.find("o")) << p.dump();
  EXPECT_EQ(html::nearest_formatting_container(p.view.ptr(), z), p.find("o"));
  EXPECT_EQ(html::enclosing_cell(p.view.ptr(), z), nullptr);
  // A stored 0x80000001 baseline counts 0: only margin, border and padding.
  html::element* e = p.find("e");
  e->layout_record()->baseline = html::layout_data::unset_zero;
  EXPECT_EQ(html::baseline(p.view.ptr(), e), 5.0f);
  // Without a sized ancestor the walk ends at the top element.
  tool::handle<html::element> lone = html::element::create(html::TAG_DIV);
  EXPECT_EQ(html::nearest_sized_block(p.view.ptr(), lone.ptr()), lone.ptr());
}

TEST(node_answers, texts_comments_and_elements_answer_as_nodes) {
  page p("<html><head><style>html, body { margin: 0; padding: 0 } #p { margin-left: 10px; width: 100px }"
         "#h { display: none }</style></head><body><div id=p>hello</div><div id=h>x</div><!--c--><br id=b></body></html>",
         1024);
  html::view* v = p.view.ptr();
  html::element* para = p.find("p");
  html::node* text = para->first_child();
  ASSERT_TRUE(text && text->is_text());
  EXPECT_TRUE(text->is_visible(v));
  EXPECT_FALSE(text->is_display_none(v));
  EXPECT_FALSE(text->is_inline(v) || text->is_inline_block(v) || text->is_atomic() || text->is_br() ||
               text->is_collapsed(v));
  // A text's box is its line box: as wide as its text, not its block.
  gool::rect box = text->box_rect(v);
  EXPECT_EQ(box.left, 10);
  EXPECT_GT(box.right - box.left, 0);
  EXPECT_LT(box.right - box.left, 100);
  EXPECT_TRUE(p.find("h")->first_child()->box_rect(v).is_empty());
  html::node* note = nullptr;
  for (html::node* n = p.doc->get_element_by_id(tool::wchars(u"b", 1))->parent_element()->first_child(); n;
       n = n->next_sibling())
    if (n->is_comment()) note = n;
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->is_visible(v));
  EXPECT_TRUE(note->is_display_none(v));
  EXPECT_TRUE(note->box_rect(v).is_empty());
  // Elements answer through the node's slots.
  html::node* br = p.find("b");
  EXPECT_TRUE(br->is_br());
  EXPECT_FALSE(static_cast<html::node*>(para)->is_br());
  EXPECT_TRUE(static_cast<html::node*>(p.find("h"))->is_display_none(v));
  gool::rect own = static_cast<html::node*>(para)->box_rect(v);
  EXPECT_EQ(own.left, 10);
  EXPECT_EQ(own.right - own.left, 100);
}

}  // namespace

namespace {

TEST(text_block_setup, converting_again_keeps_the_record) {
  page p("<p id=p>ab <b id=b>cd</b></p><div id=d><p>x</p></div>", 400);
  html::element* el = p.find("p");
  html::layout_data* before = el->layout_record();
  ASSERT_TRUE(dynamic_cast<html::text_block_data*>(before));
  // The first and last nodes of the flow; a block answers its children.
  EXPECT_EQ(html::first_inline_node(el), el->children[0].ptr());
  EXPECT_EQ(html::last_inline_node(el), p.find("b")->children[0].ptr());
  el->flags &= ~html::EF_LAYOUT_VALID;
  html::update_layout(p.view.ptr(), el);
  EXPECT_EQ(el->layout_record(), before);
  EXPECT_EQ(el->layout_kind(), 10);
  // The kept record measures afresh: no runs until its text is built.
  EXPECT_EQ(html::first_inline_node(el), nullptr);
  html::element* d = p.find("d");
  EXPECT_EQ(html::first_inline_node(d), d->children[0].ptr());
  EXPECT_EQ(html::first_inline_node(nullptr), nullptr);
}

// The commonest boxes (no children, one text child) set up again after a
// child change take the other class: the former record goes, the new one
// is measured and valid. Under a flow of items, every shown child is an
// item and a hidden one is left out.
TEST(text_block_setup, childless_and_one_text_boxes_swap_classes) {
  page p("<html><head><style>#row { flow: horizontal-wrap } .ib { display: inline-block }</style></head><body>"
         "<div id=empty></div><div id=text>t</div>"
         "<div id=row><div>a</div><span id=in>b</span><span class=ib></span><i style='display:none'>c</i></div>"
         "</body></html>",
         400);
  html::element* empty = p.find("empty");
  html::element* text = p.find("text");
  ASSERT_TRUE(empty && text);
  ASSERT_TRUE(flow_of(empty));
  EXPECT_TRUE(flow_of(empty)->flow.is_empty());
  EXPECT_EQ(text->layout_kind(), 10);

  empty->append_child(html::text::create(tool::wchars(u"x", 1)).ptr(), p.view.ptr());
  ASSERT_TRUE(text->remove_child(text->children[0].ptr(), true, p.view.ptr()));
  for (html::element* el : {empty, text}) {
    el->flags &= ~html::EF_LAYOUT_VALID;
    html::update_layout(p.view.ptr(), el);
    EXPECT_TRUE(el->flags & html::EF_LAYOUT_VALID);
    EXPECT_EQ(el->layout_record()->measured, 1);
  }
  EXPECT_EQ(empty->layout_kind(), 10);
  EXPECT_TRUE(dynamic_cast<html::text_block_data*>(empty->layout_record()));
  html::block_layout_data* now_empty = flow_of(text);
  ASSERT_TRUE(now_empty);
  EXPECT_TRUE(now_empty->flow.is_empty());
  EXPECT_TRUE(now_empty->flags & html::layout_data::flow_built);

  html::block_layout_data* row = flow_of(p.find("row"));
  ASSERT_TRUE(row) << p.dump();
  ASSERT_EQ(row->flow.length(), 3) << p.dump();
  EXPECT_EQ(row->flow[1].ptr(), p.find("in"));
}

TEST(text_block_setup, list_markers_are_text_blocks_owned_by_their_item) {
  page p("<ul><li id=li>item</li></ul>", 400);
  html::element* li = p.find("li");
  tool::handle<html::element> marker = html::make_marker(p.view.ptr(), li, tool::wchars(u"1.", 2));
  EXPECT_EQ(marker->tag_id(), html::TAG_MARKER);
  EXPECT_TRUE(marker->flags & html::EF_MADE_MARKER);
  EXPECT_EQ(marker->layout_kind(), 10);
  EXPECT_EQ(marker->layout_parent(), li);
  EXPECT_EQ(marker->parent_element(), li);
  auto* d = dynamic_cast<html::text_block_data*>(marker->layout_record());
  ASSERT_TRUE(d);
  EXPECT_EQ(std::u16string(d->text.begin(), d->text.end()), u"1.");
  tool::handle<html::element> empty = html::make_marker(p.view.ptr(), li, tool::wchars());
  EXPECT_TRUE(empty->children.is_empty());
  EXPECT_EQ(empty->layout_kind(), 10);
}

TEST(text_block_setup, ch_lengths_use_the_font) {
  // The fixed-metric font draws every glyph, "0" included, 1 em wide.
  page p("<div id=w style='font-size:10px;width:3ch'></div><div id=big style='font-size:20px;width:2ch'></div>",
         400);
  EXPECT_EQ(p.content("w").width, 30);
  EXPECT_EQ(p.content("big").width, 40);
}

}  // namespace
