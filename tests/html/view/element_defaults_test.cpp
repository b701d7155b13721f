#include <gtest/gtest.h>

#include "html/dom/ui_state.h"
#include "input_page.h"

namespace {

std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }

TEST(element_defaults, edit_keys_map_to_commands) {
  test::input_page p("<body><div id=ed tabindex=0>text</div></body>");
  std::vector<std::string> run;
  test::attach(p.v.ptr(), p.el("ed"), html::ctl::HANDLE_OBJECT_MODEL, [&](html::event& e) {
    // The command route visits its target once, in the sinking phase.
    if (e.cmd() == 1) run.push_back(narrow(e.command_name()));
    return true;
  });
  (void)p.v->set_focus(p.el("ed"), 0, false);
  struct row {
    int32_t key;
    uint32_t mods;
    const char* command;  // "" when nothing runs
  };
  const row rows[] = {
      {65, 1, "edit:selectall"},   {67, 1, "edit:copy"},
      {86, 3, "edit:paste-text"},  {86, 1, "edit:paste"},
      {88, 1, "edit:cut"},         {89, 1, "edit:redo"},
      {90, 3, "edit:redo"},        {90, 1, "edit:undo"},
      {90, 5, ""},  // Ctrl+Alt+Z: the modifier word is not exactly Ctrl
      {259, 1, "edit:delete-word-prev"}, {259, 4, "edit:delete-word-prev"},
      {259, 0x10, "edit:delete-line-start"}, {259, 0, "edit:delete-prev"},
      {260, 2, "edit:paste"},      {260, 1, "edit:copy"},
      {261, 2, "edit:cut"},        {261, 1, "edit:delete-word-next"},
      {261, 0x10, "edit:delete-line-end"}, {261, 0, "edit:delete-next"},
      {65, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.key) + "/" + std::to_string(r.mods));
    run.clear();
    (void)p.v->on_key(0, r.key, r.mods, 0);
    if (*r.command) EXPECT_EQ(run, (std::vector<std::string>{r.command}));
    else EXPECT_TRUE(run.empty());
  }
}

// Unhandled arrow, page, home and end keys scroll the focused element, an
// element's nearest scrolling ancestor, or the page when nothing has focus;
// only one element moves per key.
TEST(element_defaults, navigation_keys_scroll_the_focused_element) {
  test::input_page p(
      "<body style='margin:0'>"
      "<div id=list tabindex=0 style='overflow:auto;height:100px;scroll-manner-y:scroll-manner(animation:false)'>"
      "<div style='height:400px'><span id=inner tabindex=0>x</span></div></div>"
      "<div style='height:1000px'></div></body>",
      400, 300);
  p.v->smooth_scrolling = 0;
  html::element* list = p.el("list");
  html::element* root = p.v->root.ptr();
  // A focus change brings the element into view at the next update.
  auto focus = [&](html::element* el) {
    (void)p.v->set_focus(el, 0, false);
    (void)p.v->process_updates();
  };
  struct row {
    int32_t key;
    int32_t list_y, root_y;
  };
  focus(list);
  const row rows[] = {
      {264, 10, 0},   // ArrowDown: a tenth of the list's view
      {267, 110, 0},  // PageDown: a page
      {269, 300, 0},  // End: the last page
      {264, 300, 30},  // the list cannot move: the page does, a tenth of its view
      {265, 290, 30},  // ArrowUp moves the list again
      {268, 0, 30},    // Home
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    (void)p.v->on_key(0, r.key, 0, 0);
    EXPECT_EQ(list->scroll_offset().y, r.list_y);
    EXPECT_EQ(root->scroll_offset().y, r.root_y);
  }
  // Focus inside the list: the list is the element that moves.
  focus(p.el("inner"));
  const int32_t root_y = root->scroll_offset().y;
  (void)p.v->on_key(0, 267, 0, 0);
  EXPECT_EQ(list->scroll_offset().y, 100);
  EXPECT_EQ(root->scroll_offset().y, root_y);
  // Nothing focused: the page scrolls.
  focus(nullptr);
  (void)p.v->on_key(0, 268, 0, 0);
  EXPECT_EQ(root->scroll_offset().y, 0);
  (void)p.v->on_key(0, 267, 0, 0);
  EXPECT_EQ(root->scroll_offset().y, 300);
  EXPECT_EQ(list->scroll_offset().y, 100);
}

TEST(element_defaults, context_menu_none_swallows_the_request) {
  test::input_page p("<body><div id=quiet style='context-menu:none'>q</div>"
                     "<div id=menu-owner style='context-menu:selector(#menu)'>m</div>"
                     "<div id=menu>menu</div></body>");
  html::event_behavior quiet(p.el("quiet"), p.el("quiet"), 16, 0);
  EXPECT_TRUE(p.v->send_event(quiet));  // handled: no menu
  EXPECT_EQ(quiet.type, 0x10010u);
  EXPECT_EQ(quiet.source(), p.el("quiet"));
  html::event_behavior asked(p.el("menu-owner"), nullptr, 16, 0);
  (void)p.v->send_event(asked);
  EXPECT_EQ(p.id_of(asked.source()), "menu");
}

TEST(element_defaults, the_empty_state_follows_input_changes) {
  test::input_page p("<body><div id=box>x</div></body>");
  html::element* box = p.el("box");
  html::event_behavior change(box, box, 4, 0);
  (void)p.v->send_event(change);
  const uint32_t first = box->flags2 & 0x300000u;
  EXPECT_NE(first, 0u);
  box->children.release();
  html::event_behavior again(box, box, 4, 0);
  (void)p.v->send_event(again);
  EXPECT_NE(box->flags2 & 0x300000u, first);
}

TEST(element_defaults, focus_on_event_focuses_only_focusable_targets) {
  test::input_page p("<body><div id=f tabindex=0>f</div><div id=n>n</div></body>");
  html::event_behavior to_f(p.el("f"), p.el("f"), 2, 0);
  EXPECT_TRUE(p.v->focus_on_event(p.el("f"), to_f));
  EXPECT_EQ(p.id_of(p.v->get_focus()), "f");
  html::event_behavior to_n(p.el("n"), p.el("n"), 2, 0);
  EXPECT_FALSE(p.v->focus_on_event(p.el("n"), to_n));
}

}  // namespace
