/*
 * Mirrors menu elements into native menus and turns a chosen native command back into a click on
 * its element. Attaching a sys-menu or the bar runs build, which walks the children and inserts
 * one native item for each li and hr; nested menus are built by their own behavior and linked by
 * handle. Command ids come from the outermost menu behavior, so one table serves the whole bar,
 * and sys_menu_command looks there for the element. Native calls go through
 * installed_native_menus, which falls back to an in-memory model when nothing is installed.
 */
#include "html/behavior/sys_menu.h"

#include "html/dom/view.h"
#include "tool/utf8.h"
#include <algorithm>

namespace html::behavior {

namespace {

// The in-process menus: items per handle, and the menu bar per view.
class model_menus final : public native_menus {
 public:
  struct menu {
    intptr_t handle = 0;
    tool::array<item> items;
  };
  struct window {
    tool::weak_handle<view> owner;
    intptr_t menu = 0;
  };
  tool::array<menu> menus;
  tool::array<window> windows;
  // Handles start at 1 and are not reused, so 0 can mean no menu and a stale handle finds nothing.
  intptr_t next_handle = 1;

  // The pointer leads into the menus array, so it is good only until a menu is added or removed.
  menu* find(intptr_t h) {
    for (auto& m : menus)
      if (m.handle == h) return &m;
    return nullptr;
  }
  intptr_t create_menu() override {
    menu m;
    m.handle = next_handle++;
    menus.push(m);
    return m.handle;
  }
  void destroy_menu(intptr_t h) override {
    for (int32_t i = 0; i < menus.length(); ++i)
      if (menus[i].handle == h) {
        menus.remove(i);
        return;
      }
  }
  bool insert_item(intptr_t h, int32_t position, const item& it) override {
    menu* m = find(h);
    if (!m) return false;
    // A position out of range is moved to the nearest end, so a large one appends.
    position = std::clamp(position, 0, m->items.length());
    m->items.insert(position, it);
    return true;
  }
  int32_t item_count(intptr_t h) override {
    menu* m = find(h);
    return m ? m->items.length() : 0;
  }
  void remove_item(intptr_t h, int32_t position) override {
    menu* m = find(h);
    if (m && position >= 0 && position < m->items.length()) m->items.remove(position);
  }
  intptr_t window_menu(view* v) override {
    for (const auto& w : windows)
      if (w.owner.ptr() == v) return w.menu;
    return 0;
  }
  void set_window_menu(view* v, intptr_t h) override {
    // Walks backwards so that a removal does not skip an entry. Entries of views that are gone are
    // dropped along with the old one of v, which keeps one entry per view.
    for (int32_t i = windows.length() - 1; i >= 0; --i)
      if (!windows[i].owner.ptr() || windows[i].owner.ptr() == v) windows.remove(i);
    window w;
    w.owner = v;
    w.menu = h;
    windows.push(w);
  }
};

// Kept for the whole process: behaviors release their menus into it until
// the very end.
model_menus& model() {
  static model_menus* instance = new model_menus();
  return *instance;
}

// Null selects the in-memory model. The pointer is not owned here.
native_menus* installed_ = nullptr;

// The menu-bar element of each view.
struct bar_entry {
  tool::weak_handle<view> owner;
  tool::weak_handle<element> bar;
};
tool::array<bar_entry>& bars() {
  static tool::array<bar_entry> all;
  return all;
}

// Replaces the view's entry; a null el just removes it.
void set_menu_bar_element(view* v, element* el) {
  tool::array<bar_entry>& all = bars();
  for (int32_t i = all.length() - 1; i >= 0; --i)
    if (!all[i].owner.ptr() || all[i].owner.ptr() == v) all.remove(i);
  if (!el) return;
  bar_entry e;
  e.owner = v;
  e.bar = el;
  all.push(e);
}

bool is_tag(element* el, const char* name) { return el && el->tag_id() == tag(name); }

// The cast also matches derived classes, so asking for sys_menu_ctl finds the bar's behavior as
// well.
template <class T>
T* behavior_of(element* el) {
  for (ctl* b = el ? el->behaviors.ptr() : nullptr; b; b = b->next.ptr())
    if (auto* found = dynamic_cast<T*>(b)) return found;
  return nullptr;
}

// An item's text: down the first-child chain to a text node, trimmed; then
// "\t" and the access key when there is one.
tool::ustring item_text(view* v, element* li) {
  tool::ustring text;
  node* n = li;
  // Only the first child is followed at each level, so an li holding a bold "Open" and then more
  // text yields "Open". The depth limit bounds the walk.
  for (int32_t depth = 0; n && depth < 64; ++depth) {
    if (n->is_text()) {
      n->append_text(text);
      break;
    }
    if (!n->is_element() || static_cast<element*>(n)->children.is_empty()) break;
    n = static_cast<element*>(n)->children[0].ptr();
  }
  text = tool::ustring(text.chars().trim());
  tool::string key;
  // An item "Save" with the access key "^S" becomes "Save", a tab and "^S".
  if (li->get_string_attr_or_style(tool::chars("accesskey"), key) && !key.is_empty()) {
    text.append(u'\t');
    text.append(tool::from_utf8(key.chars()).chars());
  }
  (void)v;
  return text;
}

}  // namespace

// A handle means something only to the implementation that made it, so a replacement has to be set
// before any menu is built.
void set_native_menus(native_menus* menus) { installed_ = menus; }
native_menus& installed_native_menus() { return installed_ ? *installed_ : model(); }

bool model_menu_items(intptr_t menu, tool::array<native_menus::item>& out) {
  // Asks the in-memory model even when other native menus are installed; out is left alone if the
  // handle is unknown.
  model_menus::menu* m = model().find(menu);
  if (!m) return false;
  out = m->items;
  return true;
}

// ---- command ids ----

sys_menu_ctl::~sys_menu_ctl() {
  // detach zeroes handle_, so this destroys a menu only when the behavior goes without a detach.
  if (handle_ && owns_handle_) installed_native_menus().destroy_menu(handle_);
}

// Climbs to the root and keeps the last match, which is the outermost menu behavior; with none
// above, this object is its own owner.
sys_menu_ctl* sys_menu_ctl::id_owner(view*, element* el) {
  sys_menu_ctl* owner = this;
  for (element* e = el ? el->parent_element() : nullptr; e; e = e->parent_element())
    if (auto* up = behavior_of<sys_menu_ctl>(e)) owner = up;
  return owner;
}

// An element that already has an id keeps it, so rebuilding a menu does not renumber its commands.
uint32_t sys_menu_ctl::command_id(element* item) {
  for (int32_t i = commands_.length() - 1; i >= 0; --i) {
    if (!commands_[i].item.ptr()) commands_.remove(i);  // items that went give their ids back
    else if (commands_[i].item.ptr() == item) return commands_[i].id;
  }
  // With the table full there is no id to give and the result is 0. Below that limit at least one
  // id is free, so the search that follows ends.
  if (commands_.length() >= int32_t(max_command_id)) return 0;
  // The next id not in use: unique within the bar, never 0.
  for (;;) {
    const uint32_t id = next_id_;
    // Counting on instead of restarting at 1 means an id just given back is not handed out again
    // at once.
    next_id_ = next_id_ >= max_command_id ? 1 : next_id_ + 1;
    bool used = false;
    for (const auto& c : commands_) used = used || c.id == id;
    if (!used) {
      command c;
      c.item = item;
      c.id = id;
      commands_.push(c);
      return id;
    }
  }
}

// The result is null for an unknown id and also for an element that has gone, as the table holds
// weak handles.
element* sys_menu_ctl::item_of(uint32_t id) const {
  for (const auto& c : commands_)
    if (c.id == id) return c.item.ptr();
  return nullptr;
}

// ---- building ----

bool sys_menu_ctl::insert_item(view* v, element* menu, element* child, int32_t position, bool column_break) {
  native_menus& menus = installed_native_menus();
  native_menus::item it;
  it.flags = (column_break ? uint32_t(MENU_BAR_BREAK) : 0u) | MENU_BY_POSITION;
  if (is_tag(child, "li")) {
    it.text = item_text(v, child);
    element* sub = nullptr;
    for (element* c = child->first_element_child(); c && !sub; c = c->next_element_sibling())
      if (is_tag(c, "menu")) sub = c;
    // An item with a submenu carries the submenu's handle and takes no command id or check mark.
    // The handle is 0 if the nested menu has no sys-menu behavior.
    if (sub) {
      // Styling the submenu attaches its behaviors: its sys-menu builds.
      (void)sub->used_style_of(v);
      sys_menu_ctl* sub_menu = behavior_of<sys_menu_ctl>(sub);
      it.flags |= MENU_POPUP;
      it.submenu = sub_menu ? sub_menu->handle_ : 0;
      return menus.insert_item(handle_, position, it);
    }
    static const int32_t type_id = attr("type");
    tool::ustring type;
    // The item may not be styled yet: its state starts from its attributes.
    child->sync_state_from_attributes();
    if (child->attributes.try_get(type_id, type) && (type == tool::ustring(u"radio") || type == tool::ustring(u"checkbox")) &&
        child->state.has_low(STATE_CHECKED))
      it.flags |= MENU_CHECKED;
    it.id = id_owner(v, menu)->command_id(child);
    return menus.insert_item(handle_, position, it);
  }
  if (is_tag(child, "hr")) {
    // Assigned, not added, so a column break asked for before an hr is dropped.
    it.flags = MENU_SEPARATOR | MENU_BY_POSITION;
    return menus.insert_item(handle_, position, it);
  }
  // Tells build that nothing was inserted, so the position does not advance.
  return false;
}

void sys_menu_ctl::build(view* v, element* el) {
  native_menus& menus = installed_native_menus();
  // The handle is kept across rebuilds, so a parent item that refers to this submenu stays valid
  // when its content changes.
  if (!handle_) handle_ = menus.create_menu();
  if (!handle_) return;
  // Styling nested menus during the walk attaches behaviors, so the element is held until the walk
  // is done.
  tool::handle<element> hold(el);
  // Rebuilt from scratch: the items of an earlier build go.
  while (menus.item_count(handle_) > 0) menus.remove_item(handle_, 0);
  int32_t position = 0;
  bool column_break = false;
  for (element* c = el->first_element_child(); c; c = c->next_element_sibling()) {
    if (is_tag(c, "splitter")) {
      column_break = true;
      continue;
    }
    if (insert_item(v, el, c, position, column_break)) ++position;
    // A break applies to the next child only: li, splitter, li gives positions 0 and 1, with the
    // break on the second.
    column_break = false;
  }
}

bool sys_menu_ctl::attach(view* v, element* el) {
  element_ = el;
  if (el) build(v, el);
  return true;
}

void sys_menu_ctl::detach(view*, element*) {
  // A submenu's native menu goes with its behavior.
  if (handle_ && owns_handle_) installed_native_menus().destroy_menu(handle_);
  // Zeroed so that the destructor does not destroy the menu again and a later attach creates a new
  // one.
  handle_ = 0;
  element_ = nullptr;
}

bool sys_menu_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !el) return false;
  if (evt.cmd() == default_action_event) {
    element* target = evt.target.ptr();
    post_event(v, target, target, click_event, 0);
    return true;
  }
  // Only a change of this very element counts; a nested menu gets its own event and rebuilds
  // itself.
  if (evt.cmd() == BEHAVIOR_CONTENT_CHANGED && evt.target.ptr() == el) {
    build(v, el);
    return true;
  }
  return false;
}

// ---- the bar ----

bool sys_menu_bar_ctl::attach(view* v, element* el) {
  element_ = el;
  if (!el) return true;
  set_menu_bar_element(v, el);
  native_menus& menus = installed_native_menus();
  // The bar belongs to the window: it stays when the behavior goes.
  owns_handle_ = false;
  // A menu the window already has is taken over: build empties it and fills it again, and only a
  // newly created one has to be set on the window.
  handle_ = menus.window_menu(v);
  const bool had_menu = handle_ != 0;
  build(v, el);
  if (!had_menu && handle_) menus.set_window_menu(v, handle_);
  return true;
}

void sys_menu_bar_ctl::detach(view* v, element* el) {
  // Another bar may have registered for the view since, and its entry must stay.
  if (menu_bar_element(v) == el) set_menu_bar_element(v, nullptr);
  element_ = nullptr;
}

// Null when the view has no bar or when the bar element has gone.
element* menu_bar_element(view* v) {
  for (const auto& e : bars())
    if (e.owner.ptr() == v) return e.bar.ptr();
  return nullptr;
}

bool sys_menu_command(view* v, uintptr_t wparam, intptr_t) {
  // Accelerators and control notifications carry more than an id.
  if (!v || wparam > sys_menu_ctl::max_command_id) return false;
  element* bar = menu_bar_element(v);
  sys_menu_ctl* menu = behavior_of<sys_menu_ctl>(bar);
  if (!menu) return false;
  element* item = menu->item_of(uint32_t(wparam));
  // An element moved out of the bar can still be alive and in the id table, so its place in the
  // tree is checked before the click is posted.
  if (!item || !item->is_logical_descendant_of(v, bar, false)) return false;
  post_event(v, item, item, sys_menu_ctl::click_event, 0);
  return true;
}

void register_sys_menu_behaviors() {
  register_one<sys_menu_bar_ctl>("sys-menu-bar");
  register_one<sys_menu_ctl>("sys-menu");
}

}  // namespace html::behavior
