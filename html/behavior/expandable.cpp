// Expandable lists (an accordion: one item expanded at a time), their
// collapsible kin, and "details" that opens and closes itself from its
// summary.

#include "html/behavior/behavior.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

// Compares whole class names: an element with the classes "caption big" matches "caption", while
// one with just "captioned" does not.
bool has_class(element* el, tool::wchars name) {
  for (tool::wchars c : el->attributes.class_names())
    if (c == name) return true;
  return false;
}

// The class test lets an element of another tag act as a caption. A summary tag by itself counts
// just for details, so it opens nothing in an expandable list.
bool is_caption(element* el, bool for_details) {
  static const int32_t caption_tag = tag("caption");
  static const int32_t summary_tag = tag("summary");
  const int32_t t = el->tag_id();
  return t == caption_tag || (for_details && t == summary_tag) || has_class(el, tool::wchars(u"caption", 7));
}

// The list's child carrying a state bit.
element* child_with(element* list, uint32_t bit) {
  // Looks at direct children alone, so state bits deeper inside an item do not count. The first
  // match wins, and null means that no child carries the bit.
  const int32_t n = list->element_child_count();
  for (int32_t i = 0; i < n; ++i)
    if (element* c = list->nth_element_child(i); c && c->state.has_low(bit)) return c;
  return nullptr;
}

// "false", "no" and "off" read as closed.
bool reads_false(const tool::ustring& text) { return text == u"false" || text == u"no" || text == u"off"; }

}  // namespace

// Keeps no fields of its own: which item is open and which is current lives in the state bits of
// the list's children. Mouse and key input both end in expand(), which moves those bits.
class expandable_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("expandable-list"); }
  int32_t control_type() const override { return 19; }
  bool is_focusable(const element*) const override { return true; }

  // The first child with a "default" attribute starts expanded and the others start collapsed.
  // With three items where the second and third have it, the result is collapsed, expanded,
  // collapsed; with none, all start collapsed. No events are posted for this initial state.
  bool attach(view* v, element* el) override {
    static const int32_t default_id = attr("default");
    bool expanded_one = false;
    const int32_t n = el->element_child_count();
    for (int32_t i = 0; i < n; ++i) {
      element* item = el->nth_element_child(i);
      if (!item) continue;
      const bool expand = !expanded_one && item->attributes.contains(default_id);
      expanded_one = expanded_one || expand;
      item->state.add(expand ? STATE_EXPANDED : STATE_COLLAPSED, 0);
      restyle(v, item);
    }
    return true;
  }

  bool on_mouse(view* v, element* el, event& evt) override {
    if (evt.is_sinking() || !(evt.buttons() & 1) || (evt.cmd() != MOUSE_DOWN && evt.cmd() != MOUSE_DCLICK))
      return false;
    // Climbs from the clicked element to the list, looking for a caption whose parent is a direct
    // child of the list. For a span inside a caption, the first step fails on the span and the
    // second finds the caption. The caption of a list nested in an item fails the parent test, so
    // the outer list leaves it alone.
    for (element* e = evt.get_target(); e && e != el; e = e->parent_element()) {
      element* item = e->parent_element();
      if (is_caption(e, false) && item && item->parent_element() == el) {
        expand(v, el, item);
        break;
      }
    }
    // A main button press is reported as handled even when no caption was hit.
    return true;
  }

  bool on_key(view* v, element* el, event& evt) override {
    if (evt.is_sinking() || evt.cmd() != 0) return false;
    const int32_t key = evt.key_code();
    if (key != KEY_DOWN && key != KEY_UP) return false;
    // Moves from the expanded item, so the arrows do nothing while all items are collapsed. There
    // is no wrapping: at either end the key is still consumed but the item stays open.
    if (element* e = child_with(el, STATE_EXPANDED)) {
      element* next = key == KEY_DOWN ? e->next_element_sibling() : e->prev_element_sibling();
      if (next) expand(v, el, next);
    }
    return true;
  }

  // Keeps the focus behavior of a control.
  bool on_focus(view*, element*, event& evt) override { return evt.cmd() == 0 || evt.cmd() == 1; }

  // Expands `item`, collapsing the expanded one.
  void expand(view* v, element* el, element* item) {
    // Keeps the item alive through the state changes and events below.
    tool::handle<element> hold(item);
    element* c = child_with(el, STATE_CURRENT);
    if (c && c != item) (void)c->clear_state(v, STATE_CURRENT);
    if (element* e = child_with(el, STATE_EXPANDED)) {
      // Expanding the item that is already open posts no events.
      if (e == item) return;
      (void)e->clear_state(v, STATE_EXPANDED | STATE_CURRENT);
      (void)e->set_state(v, STATE_COLLAPSED);
      // The old item's collapse is posted before the new item's expand, so listeners are told in
      // that order.
      post_event(v, e, e, EVT_COLLAPSE, 0);
    }
    (void)item->set_state(v, STATE_EXPANDED);
    item->state.add(STATE_CURRENT, 0);
    restyle(v, item);
    post_event(v, item, item, EVT_EXPAND, 0);
  }

 protected:
  ~expandable_ctl() override = default;
};

// An expandable list of its own class: its clicks and keys expand as the
// expandable list does; toggle() closes the expanded item instead.
class collapsible_ctl : public expandable_ctl {
 public:
  tool::string name() const override { return tool::string("collapsible-list"); }

  // An item that is not expanded goes through expand(), which also closes an open sibling. The
  // item is marked current in both branches.
  void toggle(view* v, element* el, element* item) {
    if (item->state.has_low(STATE_EXPANDED)) {
      (void)item->set_state(v, STATE_COLLAPSED);
      item->state.add(STATE_CURRENT, 0);
      post_event(v, item, item, EVT_COLLAPSE, 0);
      return;
    }
    expand(v, el, item);
  }

 protected:
  ~collapsible_ctl() override = default;
};

// The open state is a state bit on the element itself, set from the "open" attribute and flipped
// by clicks on the summary. A click changes the state and leaves the attribute as it was.
class details_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("details"); }
  int32_t control_type() const override { return 19; }
  bool is_focusable(const element*) const override { return true; }

  bool attach(view* v, element* el) override {
    static const int32_t open_id = attr("open");
    // Closed, it shows its summary alone: its bare text too is left out.
    el->flags |= EF_TEXT_WHEN_EXPANDED;
    tool::ustring text;
    // Without an "open" attribute no state is set here. With one, its text decides: "off"
    // collapses, while "yes" expands.
    if (!el->attributes.try_get(open_id, text)) return true;
    (void)el->set_state(v, reads_false(text) ? STATE_COLLAPSED : STATE_EXPANDED);
    return true;
  }

  void detach(view* v, element* el) override {
    // Undoes the flag from attach(), then has the flow rebuilt so the bare text no longer depends
    // on the state.
    el->flags &= ~EF_TEXT_WHEN_EXPANDED;
    relayout(v, el);
  }

  void on_attribute_change(view* v, element* el, int32_t attribute) override {
    static const int32_t open_id = attr("open");
    if (attribute != open_id) return;
    (void)el->set_state(v, el->attributes.get_bool(open_id) == 1 ? STATE_EXPANDED : STATE_COLLAPSED);
    relayout(v, el);
  }

  bool on_behavior_event(view* v, element* el, event& evt) override {
    if (evt.cmd() != EVT_BUTTON_CLICK || evt.is_sinking()) return false;
    element* source = evt.source();
    // Clicks from other buttons in the content, or from the element itself, are left unhandled for
    // others to act on.
    if (!source || source == el || !is_caption(source, true)) return false;
    if (el->state.has_low(STATE_EXPANDED)) {
      (void)el->set_state(v, STATE_COLLAPSED);
      post_event(v, el, el, EVT_COLLAPSE, 0);
    } else {
      (void)el->set_state(v, STATE_EXPANDED);
      post_event(v, el, el, EVT_EXPAND, 0);
    }
    relayout(v, el);
    return true;
  }

 protected:
  ~details_ctl() override = default;

 private:
  // Its flow is built again: the bare text comes or goes with the state.
  static void relayout(view* v, element* el) {
    // The view may be null, in which case there is nothing to update.
    if (v) (void)v->add_to_update(el, 5);
  }
};

void register_expandable_behaviors() {
  register_one<expandable_ctl>("expandable-list");
  register_one<collapsible_ctl>("collapsible-list");
  register_one<details_ctl>("details");
}

}  // namespace html::behavior
