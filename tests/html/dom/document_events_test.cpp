// The document's defaults: keys that scroll, links that navigate, commands,
// close requests and tooltips, through a recording view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "html/dom/command_routes.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/iwindow.h"
#include "html/dom/known_names.h"

namespace {

using log_type = std::vector<std::string>;
using test::narrow;
using test::wide;

// A null element becomes the word "null", so a log line can also state that no element was passed.
std::string id_of(html::element* el) { return el ? narrow(el->short_debug_name()) : "null"; }

// Turns calls made on the view into log lines, so a test can compare the whole sequence at once.
// Hit testing is replaced by an element the test sets by hand.
class events_view final : public test::recording_view {
 public:
  // Separate from the fixture's log, which collects what the recorders see; a test must clear and
  // compare the right one.
  log_type log;
  html::element* under_mouse = nullptr;
  html::element* element_at(gool::point) override { return under_mouse; }
  // Logs the arguments and reports success without opening a window. The role and text are read
  // from the popup element itself, so the line shows what the user would get.
  bool show_popup(html::element* popup, html::element* anchor, int32_t fit, uint32_t placement, int32_t x, int32_t y,
                  int32_t flags) override {
    gool::point at(x, y);
    log.push_back("popup " + narrow(popup->attributes.get(html::known::attr_role)) + " \"" +
                  narrow(popup->text_content()) + "\" at " + id_of(anchor) + " fit " + std::to_string(fit) +
                  " placement " + std::to_string(placement) + " " + std::to_string(at.x) + "," +
                  std::to_string(at.y) + " flags " + std::to_string(flags));
    return true;
  }
  // Logs first and then runs the real closing, so the close_popup calls it makes appear after this
  // line.
  void close_tooltips() override {
    log.push_back("close tooltips");
    view::close_tooltips();
  }
  void close_popup(html::element* el) override { log.push_back("close popup " + id_of(el)); }
  void queue_update(html::element* el, uint8_t to_top, int32_t mode) override {
    log.push_back("queue_update " + id_of(el) + " " + std::to_string(to_top) + " " + std::to_string(mode));
  }
  // A null frame is logged as "into null", which is how a load without a target frame shows up in
  // the expectations.
  bool load_url_into(html::element* frame, tool::wchars url) override {
    log.push_back("load " + narrow(tool::ustring(url)) + " into " + id_of(frame));
    return true;
  }
};

// Records scroll, command and behavior events; may take or refuse them.
class recorder final : public html::ctl {
 public:
  // The log belongs to the fixture; the recorder only keeps a pointer, so the log has to outlive
  // it.
  explicit recorder(log_type* l) : ctl(ctl::default_subscription) { log = l; }
  log_type* log;
  // With all switches off the recorder only watches: it takes nothing and cancels nothing.
  bool takes_commands = false, disables_commands = false, cancels_closing = false, logs_sinking = false;
  // Returns false so that the event goes on to the parent, which lets a test see the whole climb.
  // The low 16 bits of the reason carry the key code.
  bool on_scroll(html::view*, html::element* el, html::event& evt) override {
    log->push_back("scroll " + std::to_string(evt.cmd()) + (evt.scroll_is_vertical() ? " vertical" : " horizontal") +
                   " at " + id_of(el) + " key " + std::to_string(evt.reason() & 0xFFFF));
    return false;
  }
  bool on_command(html::view*, html::element* el, html::event& evt) override {
    // Commands pass twice, sinking to the target and then bubbling outwards. The sinking pass is
    // logged on request only and is not taken here, so the answer comes from the bubbling pass.
    if (evt.is_sinking()) {
      if (logs_sinking) log->push_back("sink " + narrow(evt.command_name()) + " at " + id_of(el));
      return false;
    }
    // Command code 0 asks whether the command is available; other codes carry it out.
    log->push_back((evt.cmd() == 0 ? "query " : "run ") + narrow(evt.command_name()) + " at " + id_of(el));
    // Cancelling marks the command as disabled, independently of whether the handler also takes
    // it.
    if (disables_commands) evt.type |= html::event_cancelled;
    // The 7 is an arbitrary answer that query_command is expected to pass back to its caller.
    if (takes_commands) evt.set_result(tool::value::from_int(7));
    return takes_commands;
  }
  bool on_behavior_event(html::view*, html::element*, html::event& evt) override {
    // The refusal travels in the event's type bits; the return value stays false even when closing
    // is cancelled.
    if (evt.cmd() == 199 && cancels_closing) evt.type |= html::event_cancelled;
    return false;
  }
};

class document_events : public ::testing::Test {
 protected:
  void SetUp() override {
    v = tool::handle<events_view>(new events_view());
    v->set_resolution(96, 96);
    doc = test::make_document();
    v->set_document(doc.ptr());
    box = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 200, 100);
    box->attributes.set(html::ATTR_ID, wide(u"box"));
  }
  // Parts the view from the document before the fixture's handles are destroyed.
  void TearDown() override { v->set_document(nullptr); }

  // The returned pointer stays usable because the element keeps the attached behavior. The check
  // is an EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  recorder* record_on(html::element* el) {
    tool::handle<recorder> r(new recorder(&log));
    EXPECT_TRUE(el->append_behavior(v.ptr(), r.ptr()));
    return r.ptr();
  }
  // Without an id the element is logged by its tag alone, such as "div" instead of "div#box".
  html::element* child(html::element* parent, int32_t tag, const char16_t* id) {
    html::element* el = test::block(parent, tag, 0, 0, 50, 20);
    if (id) el->attributes.set(html::ATTR_ID, wide(id));
    return el;
  }

  // Declared before the document, so it is destroyed after it: the attached recorders point here.
  log_type log;
  tool::handle<events_view> v;
  tool::handle<html::document> doc;
  html::element* box = nullptr;
};

// Nothing has the focus in the first part, so each key sends its scroll event straight to the
// document. Each row pairs a key with the one scroll command and direction it must produce.
TEST_F(document_events, unhandled_keys_scroll_the_focus_or_the_document) {
  record_on(doc.ptr());
  struct key_case {
    int32_t key;
    const char* expected;
  };
  const key_case cases[] = {
      {267, "scroll 4 vertical at html key 267"},   {266, "scroll 5 vertical at html key 266"},
      {262, "scroll 2 horizontal at html key 262"}, {265, "scroll 3 vertical at html key 265"},
      {268, "scroll 0 vertical at html key 268"},   {269, "scroll 1 vertical at html key 269"},
  };
  for (const auto& c : cases) {
    log.clear();
    html::event_key key(doc.ptr(), 0, c.key, 0);
    (void)doc->on_key_default(v.ptr(), key);
    EXPECT_EQ(log, (log_type{c.expected})) << c.key;
  }
  log.clear();
  // A letter is no scroll key, and the release of a scroll key does nothing either; both are left
  // unhandled and send no event.
  html::event_key letter(doc.ptr(), 0, 65, 0);
  EXPECT_FALSE(doc->on_key_default(v.ptr(), letter));
  html::event_key key_up(doc.ptr(), 1, 267, 0);
  EXPECT_FALSE(doc->on_key_default(v.ptr(), key_up));
  EXPECT_TRUE(log.empty());

  // With a focus element the scroll starts there and climbs to the document.
  record_on(box);
  // The recorder on the box declines the scroll, so the same event must show up a second time at
  // the document.
  v->focus = box;
  html::event_key page_down(doc.ptr(), 0, 267, 0);
  (void)doc->on_key_default(v.ptr(), page_down);
  EXPECT_EQ(log, (log_type{"scroll 4 vertical at div#box key 267", "scroll 4 vertical at html key 267"}));
}

// The inner document hangs below an iframe, so it does not scroll on its own account. The recorder
// on it would log a scroll event if one were sent.
TEST_F(document_events, documents_in_frames_leave_keys_alone) {
  html::element* frame = child(doc.ptr(), html::known::tag_iframe, u"f");
  tool::handle<html::document> inner = html::document::create(wide(u"file:///in.htm"));
  frame->append_child(inner.ptr(), v.ptr());
  record_on(inner.ptr());
  html::event_key arrow(inner.ptr(), 0, 264, 0);
  EXPECT_FALSE(inner->on_key_default(v.ptr(), arrow));
  EXPECT_TRUE(log.empty());
}

TEST_F(document_events, link_clicks_navigate) {
  html::element* section = child(box, html::TAG_DIV, nullptr);
  // The section has a name but no id, so finding it for "#sec" proves the lookup by name. It is
  // logged as plain "div" for the same reason.
  section->attributes.set(html::ATTR_NAME, wide(u"sec"));
  struct link_case {
    const char16_t* href;
    const char16_t* target;
    bool handled;
    const char* expected;
  };
  // The last two rows differ only in the target: with "_blank" the click is left unhandled and
  // nothing loads, without it the relative address is resolved against the document's and loaded.
  const link_case cases[] = {
      {u"#sec", nullptr, true, "queue_update div 1 0"},  // by name, nothing loads
      {u"#", nullptr, true, nullptr},  // the empty fragment: a move, nothing loads
      {u"next.htm", u"_blank", false, nullptr},
      {u"next.htm", nullptr, true, "load file:///next.htm into null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(tool::ustring(wide(c.href))));
    // Loads and updates land in the view's log, so that one is cleared for each row.
    v->log.clear();
    html::element* link = child(box, html::TAG_A, nullptr);
    link->attributes.set(html::ATTR_HREF, wide(c.href));
    if (c.target) link->attributes.set(html::known::attr_target, wide(c.target));
    html::event_behavior click(link, link, 128, 0);
    EXPECT_EQ(doc->on_behavior_event_default(v.ptr(), click), c.handled);
    EXPECT_EQ(v->log, c.expected ? log_type{c.expected} : log_type{});
  }
}

// A command is sent in two steps up the parents of the button: a query first, and the run only
// when the query was taken and not disabled.
TEST_F(document_events, command_attributes_run_commands_through_the_owner_chain) {
  recorder* r = record_on(box);
  html::element* button = child(box, html::TAG_BUTTON, u"b");
  button->attributes.set(html::known::attr_command, wide(u"copy"));
  html::event_behavior click(button, button, html::BEHAVIOR_BUTTON_CLICK, 0);
  EXPECT_FALSE(doc->on_behavior_event_default(v.ptr(), click));  // nobody answers the query
  EXPECT_EQ(log, (log_type{"query copy at div#box"}));

  log.clear();
  // Now the recorder answers the query, so the run must follow it.
  r->takes_commands = true;
  html::event_behavior again(button, button, html::BEHAVIOR_BUTTON_CLICK, 0);
  EXPECT_TRUE(doc->on_behavior_event_default(v.ptr(), again));
  EXPECT_EQ(log, (log_type{"query copy at div#box", "run copy at div#box"}));

  log.clear();
  // The recorder still takes the query but cancels it, so execution stops there and no run line
  // appears.
  r->disables_commands = true;
  EXPECT_FALSE(html::execute_command(v.ptr(), button, wide(u"copy"), tool::value()));
  EXPECT_EQ(log, (log_type{"query copy at div#box"}));
  html::command_state state = html::query_command(v.ptr(), button, button, wide(u"copy"), tool::value());
  EXPECT_TRUE(state.handled);
  // A disabled command is handled with state 2, which replaces the 7 that the recorder set as its
  // result.
  EXPECT_EQ(state.state.get_int(), 2);
  r->disables_commands = false;
  state = html::query_command(v.ptr(), button, button, wide(u"copy"), tool::value());
  // Once enabled again, the recorder's own result comes through unchanged.
  EXPECT_EQ(state.state.get_int(), 7);
  r->takes_commands = false;
  state = html::query_command(v.ptr(), button, button, wide(u"copy"), tool::value());
  EXPECT_FALSE(state.handled);
  EXPECT_TRUE(state.state.is_undefined());

  // A tooltip's commands reach the element that owns it.
  log.clear();
  r->takes_commands = true;
  // The tooltip is no child of the box; the box is its owner. That link alone must carry the
  // command there.
  tool::handle<html::element> tip = doc->make_tooltip(v.ptr(), wide(u"hint"), html::document::tooltip_text, box);
  ASSERT_TRUE(tip);
  EXPECT_TRUE(html::execute_command(v.ptr(), tip.ptr(), wide(u"paste"), tool::value()));
  EXPECT_EQ(log, (log_type{"query paste at div#box", "run paste at div#box"}));
}

// A deep chain sinks from the outermost element to the target, then
// bubbles from the target's parent outwards.
TEST_F(document_events, commands_sink_and_bubble_through_a_deep_chain) {
  constexpr int depth = 20;
  html::element* at = box;
  for (int i = 0; i < depth; ++i) {
    // Gives the nested elements the ids "da" to "dt", outermost first, so each log line names its
    // level.
    const std::u16string id = u"d" + std::u16string(1, char16_t(u'a' + i));
    at = child(at, html::TAG_DIV, id.c_str());
    record_on(at)->logs_sinking = true;
  }
  // Nobody takes the command, so the query travels the full way and no run follows.
  EXPECT_FALSE(html::execute_command(v.ptr(), at, wide(u"copy"), tool::value()));
  log_type expected;
  for (int i = 0; i < depth; ++i) expected.push_back("sink copy at div#d" + std::string(1, char('a' + i)));
  // Starts at depth - 2 because the target itself gets only the sinking pass. That makes 20 sink
  // lines followed by 19 query lines.
  for (int i = depth - 2; i >= 0; --i) expected.push_back("query copy at div#d" + std::string(1, char('a' + i)));
  EXPECT_EQ(log, expected);
}

// The request is addressed to the document, yet the recorder sits on the box inside it: the
// document has to ask its content before it agrees. A false result means that nobody objected.
TEST_F(document_events, a_refused_close_request_comes_back_cancelled) {
  recorder* r = record_on(box);
  html::event_behavior request(doc.ptr(), doc.ptr(), html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST, 0);
  EXPECT_FALSE(doc->on_behavior_event_default(v.ptr(), request));
  r->cancels_closing = true;
  html::event_behavior refused(doc.ptr(), doc.ptr(), html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST, 0);
  EXPECT_TRUE(doc->on_behavior_event_default(v.ptr(), refused));
  // The cancelled bit has to be on the caller's own event, since that is where the caller looks
  // for the refusal.
  EXPECT_TRUE(refused.type & html::event_cancelled);
  // The recorder would still cancel, so the false result shows that a request from another element
  // is not passed on at all.
  html::event_behavior elsewhere(box, box, html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST, 0);
  EXPECT_FALSE(doc->on_behavior_event_default(v.ptr(), elsewhere));  // only the document's own
}

TEST_F(document_events, tooltip_kinds) {
  html::element* holder = child(box, html::TAG_DIV, u"help");
  holder->append_child(html::text::create(wide(u"from id")).ptr(), v.ptr());
  // Comes after the holder, so the text of the whole box reads "from idbox text", as the overflow
  // row expects.
  box->append_child(html::text::create(wide(u"box text")).ptr(), v.ptr());
  struct tooltip_case {
    const char* name;
    int32_t kind;
    const char16_t* text;
    const char* content;  // null: no tooltip
    // True when the tooltip is built for the call; false when an existing element is returned or
    // there is none.
    bool is_new;
  };
  // Kind 1 keeps "<b>" as literal characters while kind 2 parses it. Kind 3 ignores the given text
  // and takes that of the anchor. An unknown id, an empty text or an unknown kind yields no
  // tooltip.
  const tooltip_case cases[] = {
      {"by id", 0, u"help", "from id", false},
      {"unknown id", 0, u"none", nullptr, false},
      {"text", 1, u"plain <b>", "plain <b>", true},
      {"empty text", 1, u"", nullptr, false},
      {"markup", 2, u"<b>bold</b> tail", "bold tail", true},
      {"overflow", 3, u"", "from idbox text", true},
      {"unknown kind", 9, u"x", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> tip = doc->make_tooltip(v.ptr(), wide(c.text), c.kind, box);
    // Must be an ASSERT: the checks below use the tooltip and its expected content, which have to
    // be both there or both absent.
    ASSERT_EQ(bool(tip), c.content != nullptr);
    if (!tip) continue;
    EXPECT_EQ(narrow(tip->text_content()), c.content);
    EXPECT_EQ(narrow(tip->attributes.get(html::known::attr_role)), "tooltip");
    // The element found by id keeps its own tag and place in the tree, so the checks below fit
    // only a freshly made popup.
    if (!c.is_new) continue;
    EXPECT_EQ(tip->tag_id(), html::known::tag_popup);
    // A new tooltip is not in a child list; -2 sets it apart from a plain detached node, whose
    // index is -1.
    EXPECT_EQ(tip->node_index(), -2);
    EXPECT_EQ(tip->owner_element(), box);
  }
}

TEST_F(document_events, a_resting_mouse_shows_the_first_tooltip_source) {
  html::element* anchor = child(box, html::TAG_P, u"a");
  html::element* inside = child(anchor, html::TAG_PRE, u"in");
  anchor->attributes.set(html::known::attr_title, wide(u"Title"));
  anchor->attributes.set(html::known::attr_tooltip, wide(u"<i>rich</i>"));
  // The mouse is over a child without tooltip attributes, so the search has to climb to the
  // paragraph.
  v->under_mouse = inside;
  html::event_mouse idle(inside, html::MOUSE_IDLE);
  idle.pos = gool::point(100, 50);
  EXPECT_TRUE(doc->on_mouse_default(v.ptr(), idle));
  // The title wins over the markup tooltip, and the popup stands 24 pixels right of and below the
  // mouse: (100, 50) becomes (124, 74).
  EXPECT_EQ(v->log, (log_type{"popup tooltip \"Title\" at p#a fit 1 placement 32 124,74 flags 1"}));
  EXPECT_EQ(v->tooltip_owner.ptr(), anchor);

  // A shown tooltip stays while the mouse is on its anchor, or inside it.
  v->log.clear();
  html::event_mouse move(inside, html::event_sinking | html::MOUSE_MOVE);
  (void)doc->on_mouse_default(v.ptr(), move);
  EXPECT_TRUE(v->log.empty());
  // The box contains the anchor but does not lie inside it, so moving there closes the tooltip and
  // clears its owner.
  v->under_mouse = box;
  (void)doc->on_mouse_default(v.ptr(), move);
  EXPECT_EQ(v->log, (log_type{"close tooltips"}));
  EXPECT_EQ(v->tooltip_owner.ptr(), nullptr);

  // Without a title the markup tooltip; a pressed button shows nothing.
  v->log.clear();
  // An empty title counts as no title, which lets the tooltip attribute have its turn.
  anchor->attributes.set(html::known::attr_title, wide(u""));
  v->under_mouse = anchor;
  html::event_mouse pressed(anchor, html::MOUSE_IDLE);
  pressed.buttons_word = 1;
  EXPECT_FALSE(doc->on_mouse_default(v.ptr(), pressed));
  EXPECT_TRUE(v->log.empty());
  // The earlier event still holds the position (100, 50), hence the same popup place as before.
  EXPECT_TRUE(doc->on_mouse_default(v.ptr(), idle));
  EXPECT_EQ(v->log, (log_type{"popup tooltip \"rich\" at p#a fit 1 placement 32 124,74 flags 1"}));
}

TEST_F(document_events, overflowing_text_gets_a_covering_tooltip) {
  html::element* cell = child(box, html::TAG_DIV, u"c");
  cell->append_child(html::text::create(wide(u"long text")).ptr(), v.ptr());
  // The rows write the measured sizes straight into this record, so no layout run is needed.
  html::layout_data* ld = cell->layout_record();
  struct overflow_case {
    int32_t max_width, height;
    bool rtl;
    const char* expected;
  };
  // The cell is 50 by 20. A content width of 300 is too wide and gives the single-line kind, a
  // height of 60 is too tall and gives the multi-line kind, and 40 by 20 fits. Right-to-left text
  // changes only the placement, and these popups open at the mouse position without an offset.
  const overflow_case cases[] = {
      {300, 20, false, "popup overflow-tooltip \"long text\" at div#c fit 1 placement 4 10,10 flags 1"},
      {300, 20, true, "popup overflow-tooltip \"long text\" at div#c fit 1 placement 6 10,10 flags 1"},
      {40, 60, false, "popup overflow-multiline-tooltip \"long text\" at div#c fit 1 placement 7 10,10 flags 1"},
      {40, 60, true, "popup overflow-multiline-tooltip \"long text\" at div#c fit 1 placement 9 10,10 flags 1"},
      {40, 20, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "fits");
    v->log.clear();
    // Forgets the owner left by the row before, so each row starts as if no tooltip were shown.
    v->tooltip_owner = nullptr;
    ld->max_content_width = c.max_width;
    ld->height_for_last_width = c.height;
    // Left-to-right rows leave the direction unset, so they also check that this counts as left to
    // right.
    cell->used_style->character.direction = c.rtl ? html::direction_rtl : html::style_unset;
    v->under_mouse = cell;
    html::event_mouse idle(cell, html::MOUSE_IDLE);
    idle.pos = gool::point(10, 10);
    (void)doc->on_mouse_default(v.ptr(), idle);
    EXPECT_EQ(v->log, c.expected ? log_type{c.expected} : log_type{});
  }
}

// A shown popup window of the view.
class fake_popup final : public html::iwindow {
 public:
  explicit fake_popup(html::element* el) : shown(el) {}
  // The handle keeps the element alive as long as the window exists; a tooltip has no parent to do
  // so.
  tool::handle<html::element> shown;
  html::element* owner_element() const override { return shown.ptr(); }
  bool is_window_shown() const override { return true; }
};

TEST_F(document_events, closing_tooltips_leaves_other_popups) {
  tool::handle<html::element> tip = doc->make_tooltip(v.ptr(), wide(u"t"), html::document::tooltip_text, box);
  html::element* menu = child(box, html::TAG_DIV, u"menu");
  v->popup_windows.push(tool::handle<html::iwindow>(new fake_popup(tip.ptr())));
  v->popup_windows.push(tool::handle<html::iwindow>(new fake_popup(menu)));
  v->close_tooltips();
  // The second "popup" is the tag of the tooltip, which has no id. The menu's window must not
  // appear.
  EXPECT_EQ(v->log, (log_type{"close tooltips", "close popup popup"}));
  // Drops the windows, and with them their handles to elements, before TearDown detaches the
  // document.
  v->popup_windows.release();
}

TEST_F(document_events, positions_in_a_popup_window) {
  html::element* menu = child(box, html::TAG_DIV, u"menu");
  menu->layout_record()->content_x = 40;
  html::element* item = child(menu, html::TAG_DIV, u"item");
  item->layout_record()->content_x = 5;
  item->layout_record()->content_y = 7;
  // A point no result would give, so the check below can tell that a failed call left it alone.
  gool::point at(-1, -1);
  html::iwindow* window = nullptr;
  // No window shows the menu yet, so there is nothing to measure against.
  EXPECT_EQ(item->pos_in_window(v.ptr(), at, window), nullptr);
  EXPECT_EQ(at, gool::point(-1, -1));
  tool::handle<html::iwindow> popup(new fake_popup(menu));
  v->popup_windows.push(popup);
  EXPECT_EQ(menu->owned_window(v.ptr()), popup.ptr());
  EXPECT_EQ(item->pos_in_window(v.ptr(), at, window), menu);
  EXPECT_EQ(window, popup.ptr());
  // The position counts from the menu, the root of the window, so the menu's own 40 is not added
  // and only the item's offset (5, 7) remains.
  EXPECT_EQ(at, gool::point(5, 7));
  v->popup_windows.release();
}

}  // namespace
