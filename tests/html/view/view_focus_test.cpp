/*
 * Checks which element holds the focus of a view and which events a change sends. The focus moves
 * through set_focus, through focus_navigate in tab order, and when the window is activated or
 * enabled; get_focus, the state flags and the event trace show the result. A request goes to the
 * new element first and can be refused there, and a handler on the old element can still divert
 * it.
 */
#include <gtest/gtest.h>

#include "html/dom/ui_state.h"
#include "input_page.h"

namespace {

const char* const tab_page =
    "<body>"
    "<div id=t3 tabindex=3>3</div><div id=t1 tabindex=1>1</div>"
    "<div id=z1 tabindex=0>z</div><div id=skip tabindex=-1>s</div><div id=z2 tabindex=0>z</div>"
    "<button id=btn>b</button>"
    "<div id=scope><div id=s1 tabindex=0>a</div><div id=s2 tabindex=0>b</div></div>"
    "<label id=lab for='#z2'>label</label>"
    "<div id=plain><span id=span>x</span></div>"
    "</body>";

// Collects the id that holds the focus after each step. The result of focus_navigate is ignored,
// so a step that moves nothing shows as a repeated id.
std::vector<std::string> tab_walk(test::input_page& p, int32_t command, int32_t steps) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < steps; ++i) {
    (void)p.v->focus_navigate(command);
    out.push_back(p.id_of(p.v->get_focus()));
  }
  return out;
}

TEST(view_focus, tab_order_puts_positive_indices_first_and_wraps) {
  test::input_page p(tab_page);
  // The button takes part only when its behavior makes it focusable.
  p.el("btn")->attributes.set(html::ATTR_TABINDEX, tool::wchars(u"0"));
  // There are seven stops, positive indices in ascending order and then the zeros in document
  // order, so steps eight and nine are t1 and t3 again. The element with index -1 is left out.
  EXPECT_EQ(tab_walk(p, 0, 9),
            (std::vector<std::string>{"t1", "t3", "z1", "z2", "btn", "s1", "s2", "t1", "t3"}));
  (void)p.v->set_focus(p.el("t1"), 0, false);
  EXPECT_EQ(tab_walk(p, 1, 2), (std::vector<std::string>{"s2", "s1"}));  // Shift+Tab wraps to the last
  // A focus scope confines the walk.
  p.v->set_focus_scope(p.el("scope"));
  // The backward walk above ended on s1, which lies inside the scope, so the focus stays there.
  EXPECT_EQ(p.id_of(p.v->get_focus()), "s1");
  EXPECT_EQ(tab_walk(p, 0, 3), (std::vector<std::string>{"s2", "s1", "s2"}));
}

TEST(view_focus, a_change_sends_its_events_in_order) {
  test::input_page p(tab_page);
  (void)p.v->set_focus(p.el("z1"), 0, false);
  p.take_trace();
  (void)p.v->set_focus(p.el("z2"), 2, false);
  // Keeps the trace order but drops lines that name neither element.
  std::vector<std::string> focus_lines;
  for (const auto& l : p.v->event_trace)
    if (l.find(" #z1") != std::string::npos || l.find(" #z2") != std::string::npos) focus_lines.push_back(l);
  EXPECT_EQ(focus_lines, (std::vector<std::string>{
                             "event4:4 sink #z2 #z2", "event4:4 bubble #z2 #z2",  // the request
                             "focusout sink #z1 #z1", "focusout bubble #z1 #z1",  // below body only
                             "focusin sink #z2 #z2", "focusin bubble #z2 #z2", "blur sink #z1 #z1",
                             "blur bubble #z1 #z1", "focus sink #z2 #z2", "focus bubble #z2 #z2"}));
  EXPECT_TRUE(p.el("z2")->state.has_low(html::STATE_FOCUS));
  EXPECT_TRUE(p.el("z2")->state.has_low(html::STATE_TAB_FOCUS));  // from the keyboard
  EXPECT_FALSE(p.el("z1")->state.has_low(html::STATE_FOCUS));
}

TEST(view_focus, redirection_rejection_and_ancestors) {
  test::input_page p(tab_page);
  // "for" hands the focus to its target and marks the redirection.
  (void)p.v->set_focus(p.el("lab"), 1, false);
  EXPECT_EQ(p.id_of(p.v->get_focus()), "z2");
  EXPECT_EQ(p.v->focus_redirected, 1);
  // A rejected request keeps the focus where it is.
  test::attach(p.v.ptr(), p.el("z1"), html::ctl::HANDLE_FOCUS, [](html::event& e) {
    // Only the bubbling request is cancelled, while command 4 is reported as handled in both
    // phases.
    if (e.cmd() == 4 && !e.is_sinking()) e.type |= html::event_cancelled;
    return e.cmd() == 4;
  });
  (void)p.v->set_focus(p.el("z1"), 0, false);
  EXPECT_EQ(p.id_of(p.v->get_focus()), "z2");
  // Nothing focusable up the chain: the document takes it when nothing had it.
  (void)p.v->set_focus(nullptr, 0, false);
  (void)p.v->set_focus(p.el("span"), 0, false);
  EXPECT_EQ(p.v->get_focus(), p.v->root.ptr());
}

TEST(view_focus, a_focusout_handler_that_moves_the_focus_wins) {
  test::input_page p(tab_page);
  (void)p.v->set_focus(p.el("z1"), 0, false);
  test::attach(p.v.ptr(), p.el("z1"), html::ctl::HANDLE_FOCUS, [&](html::event& e) {
    // A set_focus nested inside another: the focusout of z1 is sent while the move to z2 is under
    // way, and the outer call must not overwrite t1 when it resumes.
    if (e.cmd() == 0 && !e.is_sinking()) (void)p.v->set_focus(p.el("t1"), 0, false);
    return false;
  });
  (void)p.v->set_focus(p.el("z2"), 0, false);
  EXPECT_EQ(p.id_of(p.v->get_focus()), "t1");
}

TEST(view_focus, a_disabled_window_remembers_the_request) {
  test::input_page p(tab_page);
  p.v->enable_window(false);
  // The call fails and nothing is focused, yet z2 is kept and gets the focus once the window is
  // enabled.
  EXPECT_FALSE(p.v->set_focus(p.el("z2"), 0, false));
  EXPECT_EQ(p.v->get_focus(), nullptr);
  p.v->enable_window(true);
  EXPECT_EQ(p.id_of(p.v->get_focus()), "z2");
}

class dialog_view : public html::test_view {
 public:
  static tool::handle<dialog_view> create() { return tool::handle<dialog_view>(new dialog_view()); }
  int32_t get_media_kind() const override { return 2; }
};

TEST(view_focus, an_activated_dialog_focuses_its_default_button) {
  html::init_engine();
  auto v = dialog_view::create();
  const std::string markup = "<body><div id=a tabindex=0>a</div><div id=ok role=default-button tabindex=0>ok</div></body>";
  (void)v->load_pushed(tool::wchars(u"file:///d.htm"),
                       tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())));
  v->on_size(300, 200);
  EXPECT_TRUE(v->on_view_focus(true));
  ASSERT_TRUE(v->get_focus());
  // The other element comes first in the document with the same tabindex, so getting ok shows that
  // the role decides.
  EXPECT_EQ(v->get_focus()->get_id(), tool::ustring(u"ok"));
  // Losing the input focus clears it; gaining it again restores it.
  EXPECT_TRUE(v->on_view_focus(false));
  EXPECT_EQ(v->get_focus(), nullptr);
  EXPECT_TRUE(v->on_view_focus(true));
  EXPECT_EQ(v->get_focus()->get_id(), tool::ustring(u"ok"));
}

}  // namespace
