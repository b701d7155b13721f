// A seeded random driver over a page with every widget: clicks, drags,
// keys, restyles that attach and detach behaviors, elements removed under
// open popups, values set, timers run. Nothing may crash, and the widget
// invariants hold after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "html/behavior/menu.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::all_elements;
using widget_test::widget_page;
namespace b = html::behavior;

// Drives a page holding this markup with random actions and checks the widgets' rules as it goes.
// A step lists the elements now in the page, picks one, performs one of twelve kinds of action on
// it, runs the posted events and then checks the invariants. Page, generator and view live for one
// run, so damage done by a step stays in place for the steps after it. The first broken invariant
// ends the run, and the traces name its seed and step.
const char* every_widget =
    "<body><form id=f1><input type=radio name=g checked><input type=radio name=g><input type=radio name=g>"
    "<input type=checkbox mixed><input type=checkbox checked value=v><button>push</button>"
    "<toggle><option>off</option><option>on</option></toggle><label for=c9>label</label>"
    "<input id=c9 type=checkbox></form>"
    "<form id=f2><input type=radio name=g><input type=radio name=g checked></form>"
    "<progress max=10 value=3></progress><progress></progress><a href=x.htm>link</a>"
    "<select type=list><option>a</option><option selected>b</option><option>c</option></select>"
    "<select type=list multiple><option>a</option><option>b</option><option>c</option></select>"
    "<select type=list multiple=checkmarks><option>a</option><option>b</option></select>"
    "<select type=tree><option>n<option>x</option><option>y<option>z</option></option></option></select>"
    "<select type=tree style='behavior:tree-checkmarks'><option>n<option>x</option><option>y</option></option>"
    "</select>"
    "<ul style='behavior: expandable-list'><li default><caption>1</caption>a</li><li><caption>2</caption>b</li></ul>"
    "<details style='behavior: details' open><summary>s</summary>d</details>"
    "<select><option>one</option><option>two</option><option>three</option></select>"
    "<select multiple><option selected>one</option><option>two</option></select>"
    "<select editable><option>p</option><option selected>q</option></select>"
    "<div style='behavior: select'><table><tr><td role=option>g1</td><td role=option>g2</td></tr>"
    "<tr><td role=option>g3</td><td role=option>g4</td></tr></table></div>"
    "<button type=menu style='behavior: button popup-menu'>m<menu><li>a</li><li>b<menu><li>c</li><li>d</li>"
    "</menu></li><li disabled>e</li></menu></button>"
    "<button type=selector value=x style='behavior: button popup-selector'><menu><li value=x>X</li>"
    "<li value=y>Y</li></menu></button>"
    "<ul style='behavior: menu-bar; flow: horizontal'><li>File<menu><li>New</li><li>Open</li></menu></li>"
    "<li>Edit<menu><li>Cut</li></menu></li></ul></body>";

// The restyle step picks from this list by its size, so a name added here is used without further
// change, but it shifts what a given seed does.
const char* behavior_names[] = {"button",   "check",         "radio",       "switch",          "toggle",
                                "label",    "clickable",     "hyperlink",   "progress",        "select",
                                "tree",     "tree-view",     "tree-checkmarks", "select-multiple", "menu",
                                "menu-bar", "popup-menu",    "popup-selector", "expandable-list", "details",
                                "dropdown-select", "windowed", "none"};

const int32_t keys[] = {b::KEY_SPACE, b::KEY_ENTER, b::KEY_ESCAPE, b::KEY_TAB,      b::KEY_RIGHT,
                        b::KEY_LEFT,  b::KEY_DOWN,  b::KEY_UP,     b::KEY_PAGE_UP,  b::KEY_PAGE_DOWN,
                        b::KEY_HOME,  b::KEY_END,   'a',           't',             b::KEY_A};

// Detaches itself, and sometimes its successor, from inside calls.
class self_detaching : public html::ctl {
 public:
  // Returns false like the key handler, so the event goes on through a chain of behaviors that has
  // just changed under the caller.
  bool on_mouse(html::view* v, html::element* el, html::event&) override { return go(v, el); }
  bool on_key(html::view* v, html::element* el, html::event&) override { return go(v, el); }

 private:
  bool go(html::view* v, html::element* el) {
    // Detaching may drop the last other reference to this object while its method still runs; the
    // handle keeps it alive until the return.
    tool::handle<html::ctl> me(this);
    // The successor goes first, because `next` is only sure to name it while this behavior is
    // still in the chain.
    if (next) el->detach_behavior(v, next.ptr());
    el->detach_behavior(v, this);
    return false;
  }
};

// The ASSERT macros return from this function only, so the caller has to ask whether one failed.
void check_invariants(widget_page& page) {
  std::vector<html::element*> all;
  all_elements(page.doc.ptr(), all);
  // Counts checked radios by the form or body around them and the group name. The markup uses the
  // name `g` in two forms, and each of these may have its own checked radio.
  std::map<std::pair<html::element*, std::u16string>, int> checked_radios;
  for (html::element* el : all) {
    // Neither bit set is allowed; only both at once is an error.
    ASSERT_FALSE(el->state.has_low(html::STATE_CHECKED) && el->state.has_low(html::STATE_UNCHECKED));
    if (el->find_behavior(tool::chars("menu", 4)) || el->find_behavior(tool::chars("menu-bar", 8))) {
      tool::array<html::element*> items;
      b::menu_items(page.view.ptr(), el, items, true);
      int current = 0;
      for (html::element* item : items) current += item->state.has_low(html::STATE_CURRENT) ? 1 : 0;
      // No current item is fine, two are not.
      ASSERT_LE(current, 1);
    }
    if (el->find_behavior(tool::chars("radio", 5)) && el->state.has_low(html::STATE_CHECKED)) {
      tool::ustring group = el->attributes.get(html::ATTR_NAME);
      // Radios without a name are not counted as a group.
      if (group.is_empty()) continue;
      html::element* root = el->parent_element();
      // Climbs to the nearest form or the body. The root is null for a radio with neither above
      // it, and such radios share that key.
      while (root && root->tag_id() != html::tag_id("form", 4) && root->tag_id() != html::TAG_BODY)
        root = root->parent_element();
      const auto key = std::make_pair(root, std::u16string(group.c_str(), size_t(group.length())));
      // The first checked radio of a group makes the count 1; a second makes it 2 and fails here.
      // A group with none checked never enters the map.
      ASSERT_EQ(++checked_radios[key], 1);
    }
  }
}

void run(uint32_t seed, int32_t steps) {
  widget_page page(every_widget);
  std::mt19937 random(seed);
  // Gives 0 to n - 1. `n` must be above zero, since it is the divisor.
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  for (int32_t step = 0; step < steps; ++step) {
    SCOPED_TRACE(step);
    std::vector<html::element*> all;
    // Listed afresh on each step, as the one before may have removed elements or made new ones.
    // The document itself comes first, so the list is never empty.
    all_elements(page.doc.ptr(), all);
    html::element* el = all[size_t(pick(int32_t(all.size())))];
    // Keeps the element alive when the action, or a handler it sets off, takes it out of the page.
    tool::handle<html::element> hold(el);
    // About one step in four holds a single modifier bit: 1, 2 or 4.
    const int32_t modifiers = pick(4) == 0 ? (1 << pick(3)) : 0;
    switch (pick(12)) {
      case 0: page.click(el); break;
      case 1: page.mouse(el, uint32_t(pick(9)), uint32_t(pick(2)), modifiers); break;
      case 2: page.mouse(el, html::MOUSE_DCLICK); break;
      // The command is picked on its own, so a key may go up without having gone down; the next
      // case sends the proper pair.
      case 3: page.key(el, uint32_t(pick(3)), keys[pick(int32_t(std::size(keys)))], modifiers); break;
      case 4: page.press_key(el, keys[pick(int32_t(std::size(keys)))], modifiers); break;
      case 5: {
        std::string style = std::string("behavior: ") + behavior_names[pick(int32_t(std::size(behavior_names)))];
        // This replaces the whole style attribute, so a behavior named there by the markup or an
        // earlier step is overwritten.
        tool::ustring text = tool::from_utf8(tool::chars(style.c_str(), int32_t(style.size())));
        (void)el->set_attribute(html::attribute_id("style"), text.chars(), page.view.ptr());
        break;
      }
      case 6:
        // The document, html and body elements stay, so that later steps still have a page to work
        // on.
        if (el != page.doc.ptr() && el->parent_element() && el->tag_id() != html::TAG_BODY &&
            el->tag_id() != html::TAG_HTML)
          (void)el->parent_element()->remove_child(el, true, page.view.ptr());
        break;
      case 7: {
        // One value of each kind, whether or not it suits the widget: undefined, null, a bool, an
        // integer from -5 to 14, and a string that matches an option's text. The `pick(5)` below
        // must follow the size of this array.
        const tool::value values[] = {tool::value(), tool::value::make_null(), tool::value::from_bool(pick(2) == 0),
                                      tool::value::from_int(pick(20) - 5),
                                      tool::value::from_string(tool::ustring(u"b"))};
        (void)el->set_value_via_view(page.view.ptr(), values[pick(5)], false);
        break;
      }
      case 8:
        // Time is the view's own counter, moved by 0 to 599 ms, so timers come due without any
        // real waiting.
        page.view->clock_ms += pick(600);
        page.view->run_due_timers();
        break;
      case 9: {
        tool::handle<self_detaching> s(new self_detaching());
        (void)el->append_behavior(page.view.ptr(), s.ptr());
        break;
      }
      case 10: {
        html::method_params click;
        (void)el->call_behavior_method(page.view.ptr(), click);
        break;
      }
      default: page.update(); break;
    }
    // Several actions above only post events. They have to be handled before the check, or it
    // would see widgets halfway through a change.
    page.view->pump();
    check_invariants(page);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The page clears its log once it is built, so what is counted below was raised during the run.
  page.update();
  // The driver reached the widgets.
  EXPECT_GT(page.view->log.size(), 20u);
}

TEST(widget_stress, random_input_keeps_the_invariants) {
  // Six fresh pages of 300 steps each. A failed seed stops the rest, because the fatal failure
  // only returned from `run`.
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    run(seed, 300);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
