#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "html/behavior/tree.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;
namespace b = html::behavior;

const char* list_page =
    "<select id=s type=list size=3>"
    "<option id=o1 value=12>one</option><option id=o2 key=k2>two</option><option id=o3> three </option>"
    "<option id=o4>tea</option><option id=o5>ten</option><option id=o6 disabled>tiny</option></select>";

TEST(select, values_from_value_key_or_trimmed_text) {
  widget_page page(list_page);
  html::element* s = page.find("#s");
  ASSERT_TRUE(s->find_behavior(tool::chars("select", 6)));
  EXPECT_EQ(page.value(s), "undefined");
  const struct {
    const char* id;
    const char* value;
  } cases[] = {{"#o1", "\"12\""}, {"#o2", "\"k2\""}, {"#o3", "\"three\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    page.mouse(page.find(c.id), html::MOUSE_DOWN);
    page.mouse(page.find(c.id), html::MOUSE_UP);
    EXPECT_EQ(page.value(s), c.value);
    EXPECT_EQ(page.states(page.find(c.id)), ":checked:current");
  }
  EXPECT_EQ(page.view->take("post"), "post 6 s<s r0; post 6 s<s r0; post 6 s<s r0");
  // A value no option has clears the selection; set_value posts nothing.
  ASSERT_TRUE(s->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"k2")), false));
  EXPECT_EQ(page.states(page.find("#o2")), ":checked:current");
  ASSERT_TRUE(s->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"none")), false));
  EXPECT_EQ(page.value(s), "undefined");
  EXPECT_EQ(page.view->take(), "");
}

// "size" rows of the first item's height; without items, of the list's
// own line height; 0 leaves the height to the layout.
TEST(select, size_rows_set_the_intrinsic_height) {
  widget_page page("<select id=i type=list size=3><option style='height:10px;margin:0;padding:0'>a</option></select>"
                   "<select id=e type=list size=4 style='line-height:20px'></select>"
                   "<select id=n type=list size=0></select>");
  html::view* v = page.view.ptr();
  const struct {
    const char* id;
    bool sized;
    int32_t height;
  } cases[] = {{"#i", true, 30}, {"#e", true, 80}, {"#n", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = page.find(c.id);
    tool::handle<html::ctl> list = el->find_behavior(tool::chars("select", 6));
    ASSERT_TRUE(list);
    int32_t height = 0;
    EXPECT_EQ(list->intrinsic_height(v, el, 100, height), c.sized);
    if (c.sized) {
      EXPECT_EQ(height, c.height);
    }
  }
}

// The widest item at its max-content width with its margins, borders and
// padding (what its margin box adds to its content box), plus the bar.
TEST(select, intrinsic_width_is_the_widest_item_with_its_insets) {
  widget_page page("<select id=s type=list><option>a</option>"
                   "<option id=w style='margin:0 3px 0 5px;border:2px solid;padding:0 7px'>wide item</option>"
                   "<option style='padding-left:40px'>b</option></select>");
  html::view* v = page.view.ptr();
  html::element* el = page.find("#s");
  tool::handle<html::ctl> list = el->find_behavior(tool::chars("select", 6));
  ASSERT_TRUE(list);
  int32_t widest = 0;
  for (int32_t i = 0; i < el->element_child_count(); ++i) {
    html::element* item = el->nth_element_child(i);
    const int32_t insets = item->margin_box(v, 0).width() - item->content_box(v, 0).width();
    widest = std::max(widest, item->max_content_width(v) + insets);
  }
  html::element* w = page.find("#w");
  EXPECT_EQ(w->margin_box(v, 0).width() - w->content_box(v, 0).width(), 3 + 5 + 2 * 2 + 2 * 7);
  int32_t width = 0;
  ASSERT_TRUE(list->intrinsic_width(v, el, width));
  EXPECT_EQ(width, widest + v->system_metric(19));
}

TEST(select, as_integer_converts_option_values) {
  widget_page page("<select id=s type=list as=integer><option id=a value=12>a</option>"
                   "<option id=x value=x selected>x</option></select>");
  html::element* s = page.find("#s");
  EXPECT_EQ(page.value(s), "\"x\"");
  page.mouse(page.find("#a"), html::MOUSE_DOWN);
  EXPECT_EQ(page.value(s), "12");
}

TEST(select, keys_navigate_and_first_letters_cycle) {
  widget_page page(list_page);
  html::element* s = page.find("#s");
  EXPECT_TRUE(page.key(s, 0, b::KEY_DOWN));
  EXPECT_EQ(page.value(s), "\"12\"");
  EXPECT_TRUE(page.key(s, 0, b::KEY_END));
  EXPECT_EQ(page.value(s), "\"ten\"");  // the disabled option is no item
  EXPECT_FALSE(page.key(s, 0, b::KEY_DOWN));
  EXPECT_TRUE(page.key(s, 0, b::KEY_HOME));
  EXPECT_EQ(page.value(s), "\"12\"");
  EXPECT_EQ(page.view->take("post"), "post 6 s<s r1; post 6 s<s r1; post 6 s<s r1");
  const char* cycle[] = {"\"k2\"", "\"three\"", "\"tea\"", "\"ten\"", "\"k2\""};
  for (const char* expected : cycle) {
    EXPECT_TRUE(page.key(s, 2, 't'));
    EXPECT_EQ(page.value(s), expected);
  }
  // A :current another path left on an option (set without a view, so
  // the option is not activated) goes at the next move.
  (void)page.find("#o4")->set_state(nullptr, html::STATE_CURRENT, 0);
  EXPECT_TRUE(page.key(s, 0, b::KEY_DOWN));
  EXPECT_EQ(page.states(page.find("#o4")), "");
  EXPECT_EQ(page.states(page.find("#o3")), ":checked:current");
}

TEST(select, page_down_moves_a_page) {
  std::string markup = "<select id=s type=list style='height: 60px'>";
  for (int i = 0; i < 20; ++i)
    markup += "<option id=p" + std::to_string(i) + " style='height: 20px; display: block'>" + std::to_string(i) +
              "</option>";
  widget_page page(markup + "</select>");
  html::element* s = page.find("#s");
  page.key(s, 0, b::KEY_HOME);
  page.update();
  EXPECT_TRUE(page.key(s, 0, b::KEY_PAGE_DOWN));
  const std::string first = page.value(s);
  EXPECT_EQ(first, "\"2\"");  // the last option fully inside the box
  page.update();
  // From the last fully visible option a page further; up mirrors it.
  EXPECT_TRUE(page.key(s, 0, b::KEY_PAGE_DOWN));
  EXPECT_EQ(page.value(s), "\"5\"");
  page.update();
  EXPECT_TRUE(page.key(s, 0, b::KEY_PAGE_UP));
  EXPECT_EQ(page.value(s), "\"3\"");
  EXPECT_TRUE(page.key(s, 0, b::KEY_END));
  EXPECT_EQ(page.value(s), "\"19\"");
  EXPECT_FALSE(page.key(s, 0, b::KEY_PAGE_DOWN));
}

// The list's current item.
html::element* current_of(html::element* list) {
  b::select_ctl* c = widget_test::behavior_of<b::select_ctl>(list);
  return c ? c->current.ptr() : nullptr;
}

// The item a page move should reach, from every item's border box.
html::element* expected_page_target(widget_page& page, html::element* list, html::element* cur, int32_t direction) {
  html::view* v = page.view.ptr();
  std::vector<html::element*> all;
  widget_test::all_elements(list, all);
  std::vector<html::element*> items;
  for (html::element* e : all)
    if (e != list && b::is_option(v, e)) items.push_back(e);
  if (direction < 0) std::reverse(items.begin(), items.end());
  const auto at = std::find(items.begin(), items.end(), cur);
  if (at == items.end()) return nullptr;
  const gool::rect box = list->border_box(v, 5), from = cur->border_box(v, 5);
  html::element* target = nullptr;
  for (auto i = at + 1; i != items.end(); ++i) {
    const gool::rect r = (*i)->border_box(v, 5);
    if (r.top >= box.top && r.bottom <= box.bottom && (direction > 0 || !target)) target = *i;
    if (direction < 0 && target && !(r.top >= box.top && r.bottom <= box.bottom)) break;
  }
  if (direction < 0 && target) {
    // Going up: the topmost fully visible one of the run next to the current item.
    for (auto i = std::find(items.begin(), items.end(), target) + 1; i != items.end(); ++i) {
      const gool::rect r = (*i)->border_box(v, 5);
      if (!(r.top >= box.top && r.bottom <= box.bottom)) break;
      target = *i;
    }
  }
  if (!target)
    for (auto i = at + 1; i != items.end() && (direction < 0 || !target); ++i) {
      const gool::rect r = (*i)->border_box(v, 5);
      if (direction > 0 && r.bottom >= from.top + box.height()) target = *i;
      if (direction < 0) {
        if (r.top < from.bottom - box.height()) break;
        target = *i;
      }
    }
  if (!target) target = items.back();
  return target == cur ? nullptr : target;
}

// PageDown and PageUp against the rule read off the laid-out boxes: among
// the items past the current one the last (first, going up) lying wholly
// inside the list's box, else the first whose far edge reaches a box height
// on, else the last (first) item. Lists of plain rows, rows with margins,
// borders, a disabled and a hidden option and a separator, and nested
// options; moves with the view updated (the list scrolls) and without.
TEST(select, page_moves_find_the_rows_the_boxes_give) {
  auto rows = [](const char* style, const std::string& extra_at_7, int count = 40) {
    std::string markup = "<select id=s type=list style='height: 73px'>";
    for (int i = 0; i < count; ++i) {
      if (i == 7) markup += extra_at_7;
      markup += "<option id=p" + std::to_string(i) + " style='" + style + "'" + (i == 12 ? " disabled" : "") +
                (i == 21 ? " hidden" : "") + ">" + std::to_string(i) + "</option>";
    }
    return markup + "</select>";
  };
  const struct {
    const char* name;
    std::string markup;
  } lists[] = {
      {"plain rows", rows("display: block; height: 20px", "")},
      {"a long list", rows("display: block; height: 20px", "", 300)},
      {"framed rows", rows("display: block; margin: 3px 0 2px; padding: 1px; border: 2px solid; height: 11px",
                           "<div style='height: 9px'></div>")},
      {"nested options", rows("display: block; height: 20px",
                              "<div><option id=n1 style='display: block; height: 20px'>n1</option>"
                              "<option id=n2 style='display: block; height: 20px'>n2</option></div>")},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    widget_page page(list.markup);
    html::element* s = page.find("#s");
    page.key(s, 0, b::KEY_HOME);
    for (bool updated : {true, false}) {
      for (int32_t direction : {1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 1, -1}) {
        html::element* cur = current_of(s);
        html::element* wanted = expected_page_target(page, s, cur, direction);
        const bool moved = page.key(s, 0, direction > 0 ? b::KEY_PAGE_DOWN : b::KEY_PAGE_UP);
        html::element* now = current_of(s);
        EXPECT_EQ(widget_test::id_of(now), widget_test::id_of(wanted ? wanted : cur))
            << (updated ? "updated, " : "not updated, ") << "from " << widget_test::id_of(cur) << " by " << direction;
        EXPECT_EQ(moved, wanted != nullptr);
        if (updated) page.update();
      }
    }
  }
}

// Options put into empty rows after a move are items the next move finds:
// the list's record of holding plain rows only goes with the insertion.
TEST(select, page_moves_find_options_put_into_rows) {
  std::string markup = "<select id=s type=list style='height: 60px'>";
  for (int i = 0; i < 3; ++i)
    markup += "<option id=p" + std::to_string(i) + " style='display: block; height: 20px'>x</option>";
  for (int i = 3; i < 30; ++i) markup += "<div id=d" + std::to_string(i) + " style='height: 20px'></div>";
  widget_page page(markup + "</select>");
  html::element* s = page.find("#s");
  page.key(s, 0, b::KEY_HOME);
  page.update();
  EXPECT_TRUE(page.key(s, 0, b::KEY_PAGE_DOWN));
  EXPECT_EQ(widget_test::id_of(current_of(s)), "p2");
  // The list not scrolled: a page on from p2 lies among the rows filled now
  // (the rows next to the box's bottom stay empty).
  for (int i = 5; i < 30; ++i) {
    tool::handle<html::element> o(html::element::create(html::TAG_OPTION));
    (void)o->set_attribute(html::ATTR_ID, tool::wchars(u"in", 2), page.view.ptr());
    page.find(("#d" + std::to_string(i)).c_str())->append_child(o.ptr(), page.view.ptr());
  }
  page.update();
  html::element* wanted = expected_page_target(page, s, current_of(s), 1);
  ASSERT_TRUE(wanted);
  ASSERT_NE(wanted->parent_element(), s);  // an option inside a row
  EXPECT_TRUE(page.key(s, 0, b::KEY_PAGE_DOWN));
  EXPECT_EQ(current_of(s), wanted);
}

// A move restyles the two items alone: the box the list stands in (the
// document's anonymous block around it) is kept through the next update.
// A sibling whose style changes its box kind still gets its new box.
TEST(select, a_move_keeps_the_block_the_list_stands_in) {
  widget_page page(
      "<style>.b { display: block }</style><select id=s type=list size=3><option>a</option><option>b</option>"
      "<option>c</option></select><span id=x>x</span>");
  html::element* s = page.find("#s");
  html::element* x = page.find("#x");
  tool::weak_handle<html::element> around(s->layout_parent());
  ASSERT_TRUE(around.ptr());
  ASSERT_NE(around.ptr(), page.doc.ptr());
  for (int32_t key : {b::KEY_END, b::KEY_HOME, b::KEY_DOWN}) {
    EXPECT_TRUE(page.key(s, 0, key));
    page.update();
    EXPECT_EQ(s->layout_parent(), around.ptr());
  }
  EXPECT_EQ(page.value(s), "\"b\"");
  EXPECT_EQ(x->layout_parent(), around.ptr());
  (void)x->set_attribute(html::ATTR_CLASS, tool::wchars(u"b"), page.view.ptr());
  b::restyle(page.view.ptr(), x);
  page.update();
  ASSERT_EQ(x->used_style_of(page.view.ptr())->box.display, 3);  // block
  EXPECT_EQ(x->layout_parent(), page.doc.ptr());
}

// Arrows in a table-like list move by cells: in a vertical list Right and
// Left go along the row (Down and Up stay linear), in a horizontal one Down
// and Up go along the column; off the grid's edge the move is linear.
TEST(select, grid_moves_follow_table_cells) {
  const char* grid =
      "<table><tr><td role=option id=a>a</td><td role=option id=b>b</td><td role=option id=c>c</td></tr>"
      "<tr><td role=option id=d>d</td><td role=option id=e>e</td><td role=option id=f>f</td></tr></table>";
  const struct {
    const char* flow;
    std::vector<std::pair<int32_t, const char*>> steps;
  } cases[] = {
      {"vertical",
       {{b::KEY_RIGHT, "c"}, {b::KEY_DOWN, "d"}, {b::KEY_RIGHT, "e"}, {b::KEY_LEFT, "d"}, {b::KEY_LEFT, "c"}}},
      {"horizontal", {{b::KEY_DOWN, "e"}, {b::KEY_RIGHT, "f"}, {b::KEY_UP, "c"}, {b::KEY_UP, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flow);
    widget_page page(std::string("<div id=g style='behavior: select; flow: ") + c.flow + "'>" + grid + "</div>");
    html::element* g = page.find("#g");
    page.click(page.find("#b"));
    for (const auto& [key, value] : c.steps) {
      SCOPED_TRACE(value);
      EXPECT_TRUE(page.key(g, 0, key));
      EXPECT_EQ(page.value(g), std::string("\"") + value + "\"");
    }
  }
}

TEST(select_multiple, ctrl_toggles_and_shift_extends) {
  widget_page page("<select id=s type=list multiple><option id=a>a</option><option id=b>b</option>"
                   "<option id=c>c</option><option id=d>d</option></select>");
  html::element* s = page.find("#s");
  ASSERT_TRUE(s->find_behavior(tool::chars("select-multiple", 15)));
  page.mouse(page.find("#a"), html::MOUSE_DOWN);
  page.mouse(page.find("#c"), html::MOUSE_DOWN, 1, html::MOD_CTRL);
  EXPECT_EQ(page.value(s), "[\"a\",\"c\"]");
  page.mouse(page.find("#c"), html::MOUSE_DOWN, 1, html::MOD_CTRL);
  EXPECT_EQ(page.value(s), "[\"a\"]");
  page.mouse(page.find("#b"), html::MOUSE_DOWN, 1, html::MOD_CTRL);
  page.mouse(page.find("#d"), html::MOUSE_DOWN, 1, html::MOD_SHIFT);
  EXPECT_EQ(page.value(s), "[\"b\",\"c\",\"d\"]");
  ASSERT_TRUE(s->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"a")), false));
  EXPECT_EQ(page.value(s), "[\"a\"]");
}

TEST(select_checkmarks, space_and_ctrl_a_toggle_checks) {
  widget_page page("<select id=s type=list multiple=checkmarks><option id=a>a</option><option id=b>b</option>"
                   "</select>");
  html::element* s = page.find("#s");
  ASSERT_TRUE(s->find_behavior(tool::chars("select-checkmarks", 17)));
  page.key(s, 0, b::KEY_DOWN);
  EXPECT_EQ(page.value(s), "[]");  // moving never checks
  EXPECT_TRUE(page.key(s, 0, b::KEY_SPACE));
  EXPECT_EQ(page.value(s), "[\"a\"]");
  EXPECT_EQ(page.view->take("post"), "post 22 s<a r1; post 22 s<a r1");  // the move, then Space
  EXPECT_TRUE(page.key(s, 0, b::KEY_A, html::MOD_CTRL));
  EXPECT_EQ(page.value(s), "[]");  // the first was checked: all uncheck
  EXPECT_TRUE(page.key(s, 0, b::KEY_A, html::MOD_CTRL));
  EXPECT_EQ(page.value(s), "[\"a\",\"b\"]");
}

const char* tree_markup(const char* behavior, const char* extra = "") {
  static std::string text;
  text = std::string("<select id=t type=tree style='behavior:") + behavior + "' " + extra +
         "><option id=n1 expanded><text id=c1>node</text><option id=l1>leaf 1</option>"
         "<option id=l2>leaf 2</option></option><option id=l3>leaf 3</option></select>";
  return text.c_str();
}

TEST(tree_view, arrows_expand_and_collapse_and_rtl_swaps_them) {
  for (bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "rtl" : "ltr");
    widget_page page(tree_markup("tree-view", rtl ? "dir=rtl" : ""));
    html::element* t = page.find("#t");
    html::element* n1 = page.find("#n1");
    ASSERT_TRUE(n1->effective_state().high & html::STATE2_NODE);
    const int32_t opening = rtl ? b::KEY_LEFT : b::KEY_RIGHT;
    const int32_t closing = rtl ? b::KEY_RIGHT : b::KEY_LEFT;
    page.key(t, 0, b::KEY_HOME);
    EXPECT_NE(page.states(n1).find(":current"), std::string::npos);
    page.view->log.clear();
    page.key(t, 0, closing);
    EXPECT_NE(page.states(n1).find(":collapsed"), std::string::npos);
    EXPECT_EQ(page.view->take(), "post 144 n1<n1 r0");
    page.key(t, 0, opening);
    EXPECT_NE(page.states(n1).find(":expanded"), std::string::npos);
    EXPECT_EQ(page.view->take(), "post 145 n1<n1 r0");
    // Opening an open node moves to its first child.
    page.key(t, 0, opening);
    EXPECT_NE(page.states(page.find("#l1")).find(":current"), std::string::npos);
    // Closing on a child closes its node and moves to it.
    page.key(t, 0, closing);
    EXPECT_NE(page.states(n1).find(":collapsed"), std::string::npos);
    EXPECT_NE(page.states(n1).find(":current"), std::string::npos);
  }
}

TEST(tree, closing_on_a_child_moves_to_the_node_caption) {
  widget_page page(tree_markup("tree"));
  html::element* t = page.find("#t");
  page.mouse(page.find("#l2"), html::MOUSE_DOWN);
  EXPECT_EQ(page.value(t), "\"leaf 2\"");
  page.key(t, 0, b::KEY_LEFT);
  EXPECT_NE(page.states(page.find("#n1")).find(":collapsed"), std::string::npos);
  EXPECT_NE(page.states(page.find("#c1")).find(":current"), std::string::npos);
}

TEST(tree_checkmarks, nodes_pass_marks_down_and_add_them_up) {
  widget_page page(tree_markup("tree-checkmarks"));
  html::element* t = page.find("#t");
  html::element* n1 = page.find("#n1");
  // Checking a node checks its subtree.
  html::event_behavior click(n1, n1, b::EVT_BUTTON_CLICK, 0);
  EXPECT_TRUE(page.view->on_behavior_event(t, click));
  EXPECT_EQ(page.value(t), "[\"leaf 1\",\"leaf 2\"]");
  EXPECT_EQ(page.states(n1), ":checked:expanded");
  EXPECT_EQ(page.view->take(), "send 23 t<n1 r1; post 6 t<n1 r1");
  // Unchecking one leaf makes the node mixed.
  html::element* l1 = page.find("#l1");
  html::event_behavior leaf_click(l1, l1, b::EVT_BUTTON_CLICK, 0);
  EXPECT_TRUE(page.view->on_behavior_event(t, leaf_click));
  EXPECT_EQ(page.states(n1), ":expanded:incomplete");
  // A value of leaf values recomputes every node.
  tool::value both = tool::value::make_array(0);
  both.push(tool::value::from_string(tool::ustring(u"leaf 1")));
  both.push(tool::value::from_string(tool::ustring(u"leaf 2")));
  ASSERT_TRUE(t->set_value_via_view(page.view.ptr(), both, false));
  EXPECT_EQ(page.states(n1), ":checked:expanded");
}

}  // namespace
