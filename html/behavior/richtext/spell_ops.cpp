// Spell checking of the rich editors and the context menu they fill:
// suggestions for the misspelled word at the caret, the table items.

#include "html/behavior/behavior.h"
#include "html/behavior/edit/textarea.h"
#include "html/behavior/richtext/plaintext.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/attribute_list.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/node.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/layout/text_paint.h"

namespace html::behavior {

namespace {

// Input in an editor arms a delayed timer, and a checking pass then works over the whole root with
// a checker chosen on first use and kept for later passes. When a context menu opens, the marked
// word around the caret is selected and its suggestions become items at the top of the menu.
// Clicking such an item replaces whatever is selected at that moment, so the selection made during
// menu setup has to survive until the click. Table items in the same menu are switched on or off
// by the current cell selection.
constexpr uint64_t spellcheck_timer = 6;
constexpr int32_t spellcheck_delay_ms = 400;
constexpr int32_t engine_timer = 1;
constexpr uint32_t evt_input = 4, evt_menu_click = EVT_MENU_ITEM_CLICK, evt_context_menu_setup = 15,
                   evt_input_lang_change = 25;

}  // namespace

bool richtext_ctl::spellcheck_enabled(view*) {
  if (!root) return false;
  // Any result but 0 turns checking on, whereas the plaintext editor below asks for exactly 1; a
  // result that is neither enables it only here.
  return root->attributes.get_bool(attr("spellcheck")) != 0 && !root->state_readonly();
}

bool plaintext_ctl::spellcheck_enabled(view*) {
  return root && root->attributes.get_bool(attr("spellcheck")) == 1;
}

bool richtext_ctl::schedule_spellcheck(view* v) {
  if (v && spellcheck_enabled(v)) (void)v->start_timer(root, spellcheck_delay_ms, spellcheck_timer, engine_timer);
  return true;
}

// Returns false on every path, even after a completed pass, so the result does not tell whether
// checking ran.
bool richtext_ctl::run_spellcheck(view* v) {
  if (!v || !spellcheck_enabled(v)) return false;
  if (!spell_checker) {
    // The root's own language wins over the view's, but both are consulted only while no checker
    // is held.
    tool::ustring language = root->attributes.get(attr("lang"));
    if (language.is_empty()) language = v->get_language();
    spell_checker = spell_checker_for_language(language);
    if (!spell_checker) return false;
  }
  html::spell_check(v, *root, *spell_checker);
  return false;
}

// ---- the context menu --------------------------------------------------------------

void richtext_ctl::add_suggestions(view* v, html::element* menu) {
  if (!caret.valid()) return;
  const range word = extend_to_mark(caret, tool::chars("misspell", 8));
  if (!word.start.valid() || word.start.equals_exact(word.end)) return;
  (void)select_range(v, word.start, word.end);
  // Both offsets index the start node's text, so the marked word must lie within that node:
  // offsets 4 and 9 give the five characters from 4.
  const tool::wchars all = word.start.target->text_chars();
  const int32_t from = word.start.linear_pos(), to = word.end.linear_pos();
  const tool::array<tool::ustring> suggestions = spell_checker->suggest(tool::wchars(all.start + from, to - from));
  // The word is selected by now and stays so even without suggestions.
  if (suggestions.is_empty()) return;
  (void)menu->set_attribute(attr("has-misspells"), tool::wchars(), v);
  html::element* list = find_first_element(v, menu, false, false, tool::wchars(u".suggestions", 12));
  if (list) {
    list->unload_children(v);
  } else {
    tool::handle<html::element> made = html::element::create(tag("div"));
    (void)made->set_attribute(ATTR_CLASS, tool::wchars(u"suggestions", 11), nullptr);
    // The menu's reference keeps the new list alive once the local handle goes out of scope.
    menu->insert_child(0, made.ptr(), v);
    list = made.ptr();
  }
  // Each goes in first, so the list keeps the checker's order.
  for (int32_t i = suggestions.length() - 1; i >= 0; --i) {
    tool::handle<html::element> item = html::element::create(tag("li"));
    (void)item->set_attribute(ATTR_CLASS, tool::wchars(u"replacement", 11), nullptr);
    // The click handler takes the replacement word from the item's first child, so the text must
    // stay first.
    item->append_child(html::text::create(suggestions[i].chars()).ptr(), nullptr);
    list->insert_child(0, item.ptr(), v);
  }
}

void richtext_ctl::setup_context_menu(view* v, html::element* menu, event& evt) {
  // Without a position of its own the menu opens at the caret.
  tool::value data = evt.get_data();
  if (!data.is_map()) data = tool::value::from_map();
  gool::rect box;
  // Only x is tested; y is overwritten along with it. With the caret box ending at 40, 18 and the
  // root at 100, 200, the menu opens at 140, 218.
  if (data.get_item(tool::chars("x", 1)).is_undefined() && caret_box(v, root, box)) {
    const gool::point origin = root->view_pos(v);
    data.set_item_by_name(tool::chars("x", 1), tool::value::from_int(box.right + origin.x));
    data.set_item_by_name(tool::chars("y", 1), tool::value::from_int(box.bottom + origin.y));
    evt.set_data(data);
  }
  if (!menu) return;
  if (spell_checker) add_suggestions(v, menu);
  else (void)menu->remove_attribute(attr("has-misspells"), v);
  html::element* items = find_first_element(v, menu, false, false, tool::wchars(u"li.table-operations", 19));
  if (!items) return;
  // selected_cell gives null when caret and anchor lie in different cells; has_table_selection
  // covers that case.
  if (is_editable(v, root) && (selected_cell(v) || has_table_selection(v)))
    (void)items->clear_state(v, STATE_DISABLED, 0);
  else
    (void)items->set_state(v, STATE_DISABLED, 0);
}

bool richtext_ctl::on_behavior_event(view* v, html::element* el, event& evt) {
  if (root && el == root && !evt.is_sinking()) {
    switch (evt.cmd()) {
      case evt_input: (void)schedule_spellcheck(v); break;
      case evt_input_lang_change:
        if (v) {
          tool::handle<tool::spell_checker> checker = spell_checker_for_language(v->get_language());
          // Without a checker for the new language the old one stays in use.
          if (checker) {
            spell_checker = checker;
            (void)run_spellcheck(v);
          }
        }
        break;
      case evt_context_menu_setup: setup_context_menu(v, evt.source(), evt); break;
      case evt_menu_click: {
        // A suggestion replaces the word selected when the menu opened. The
        // menu sends the click to the item, from the element it opened for.
        auto is_replacement = [](html::element* e) {
          return e && e->get_class().equals(tool::wchars(u"replacement", 11));
        };
        html::element* item = is_replacement(evt.get_target()) ? evt.get_target() : evt.source();
        if (!is_replacement(item) || !caret.valid() || !is_editable(v, root)) break;
        const tool::ustring word = item->children.is_empty() ? tool::ustring() : item->children[0]->text_content();
        (void)run_insert_text(v, caret, anchor.valid() ? anchor : caret, word.chars());
        (void)schedule_spellcheck(v);
        if (v) (void)v->set_focus(root, 0, false);
        return true;
      }
      default: break;
    }
  }
  // Every case except a completed replacement also reaches the base class.
  return htmlarea_ctl::on_behavior_event(v, el, evt);
}

}  // namespace html::behavior
