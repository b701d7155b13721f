/*
 * Carries out script-driven edits on a rich-text editor by funnelling them into one range action.
 * The constructor finds the editor, creates the action and publishes it as the editor's open
 * transaction; script_object() then hands out functors that lead through call() into run(), which
 * picks a branch by method name and passes the action to the range operations. An empty action
 * marks a closed transaction: commit() and rollback() both clear it, after which call() answers
 * false. The branches that deal in positions share last_position, which is also what they report
 * back to the script.
 */
#include "html/behavior/richtext/transact.h"

#include <stdexcept>

#include "html/behavior/richtext/range_ops.h"
#include "html/behavior/richtext/richtext.h"
#include "html/dom/command_routes.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"
#include "tool/native_functor.h"
#include "tool/utf8.h"

namespace html::behavior {

// Each name must have a matching branch in run(); one without it would still show up in the script
// map but answer "unknown method". The functors keep bare pointers to these strings, which works
// because literals live as long as the program.
const char* const transaction_methods[] = {
    "removeAttribute", "setAttribute",  "setTag",           "setText", "insertText", "insertNode",
    "deleteSelection", "deleteRange",   "deleteNode",       "collapseSelection",  "split",      "wrap",
    "unwrap",          "execCommand",
};
// Computed here because the header declares the array without a bound, so sizeof works only where
// the initialiser is visible.
const int32_t transaction_method_count = int32_t(sizeof(transaction_methods) / sizeof(transaction_methods[0]));

namespace {

constexpr int32_t plain_text_type = 40, rich_text_type = 20;

// A null node yields a default-constructed value instead of an object wrapping null.
tool::value node_value(node* n) {
  tool::value v;
  if (n) v.set_object(n, 0);
  return v;
}

// Answers a two-item array, the node and then its linear position, the same pair position_at() in
// run() reads from the arguments.
tool::value position_value(const bookmark& pos) {
  tool::value out = tool::value::make_array(0);
  out.push(node_value(pos.target.ptr()));
  out.push(tool::value::from_int(pos.linear_pos()));
  return out;
}

// Four items in the order deleteRange and wrap take their first four arguments, so a script can
// pass an answered range straight back.
tool::value range_value(const bookmark& start, const bookmark& end) {
  tool::value out = tool::value::make_array(0);
  out.push(node_value(start.target.ptr()));
  out.push(tool::value::from_int(start.linear_pos()));
  out.push(node_value(end.target.ptr()));
  out.push(tool::value::from_int(end.linear_pos()));
  return out;
}

// A rich-text behavior wins wherever it stands in the chain; the first plain-text one is only a
// fallback. With plain, rich the answer is the rich one; with plain, plain it is the first. Null
// when the element is null or has neither.
richtext_ctl* editor_of(html::element* el) {
  richtext_ctl* found = nullptr;
  for (ctl* b = el ? el->behaviors.ptr() : nullptr; b; b = b->next.ptr()) {
    auto* r = dynamic_cast<richtext_ctl*>(b);
    if (!r) continue;
    if (r->control_type() == rich_text_type) return r;
    if (r->control_type() == plain_text_type && !found) found = r;
  }
  return found;
}

// A native function calling one method of a transaction.
class transaction_method : public tool::native_functor_holder {
 public:
  transaction_method(transact_ctx* owner, const char* name) : owner_(owner), name_(name) {}
  // Reports true even for a failed edit, since the failure travels in the result as an error
  // value.
  bool call(tool::value& result, int32_t argc, const tool::value* argv) override {
    result = owner_->call(tool::chars::from_cstr(name_), tool::slice<tool::value>(argv, argc));
    return true;
  }

 private:
  // A handle, not a bare pointer: a script may keep the function after the transaction is closed,
  // and the call must still find an object to answer false.
  tool::handle<transact_ctx> owner_;
  const char* name_;
};

}  // namespace

// Each early return leaves the action empty, the one condition that makes call(), commit() and
// rollback() do nothing. The caret state is noted now because some edits hide the caret, and
// commit() needs to know whether to bring it back.
transact_ctx::transact_ctx(html::element* el, tool::wchars name) : element(el) {
  html::view* v = el ? el->get_view() : nullptr;
  if (!v) return;
  view = v;
  editor = editor_of(el);
  if (!editor) return;
  action = new range_action(editor.ptr(), name);
  editor->open_transaction = action;
  caret_was_shown = editor->caret_state != caret_unset && editor->caret_state != caret_hidden;
}

// Neither records nor undoes anything, so the outcome has to be settled by commit() or rollback()
// beforehand. The comparison keeps it from clearing an action that another transaction has
// published on the editor since.
transact_ctx::~transact_ctx() {
  if (action && editor && editor->open_transaction == action) editor->open_transaction = nullptr;
}

// The action is handed to the editor before the handle is dropped, and the caret returns last,
// when the view is updated and the transaction closed. A second call, or one after rollback(),
// returns at once.
void transact_ctx::commit() {
  if (!action || !editor) return;
  editor->commit_action(view.ptr(), action.ptr());
  if (view) view->update(false);
  action = nullptr;
  editor->open_transaction = nullptr;
  if (caret_was_shown) editor->show_caret(view.ptr(), true);
}

void transact_ctx::rollback() {
  if (!action || !editor) return;
  try {
    action->undo(view.ptr(), editor.ptr());
  } catch (const tool::exception&) {
    // What could not be undone stays; the transaction is closed all the same.
  }
  action = nullptr;
  editor->open_transaction = nullptr;
}

// Every functor holds this transaction, so a script that keeps the map or a single function from
// it keeps the transaction object alive too.
tool::value transact_ctx::script_object() {
  tool::value map = tool::value::from_map();
  for (int32_t i = 0; i < transaction_method_count; ++i) {
    tool::value fn;
    fn.set_object(new transaction_method(this, transaction_methods[i]), 0);
    map.set_item_by_name(tool::chars::from_cstr(transaction_methods[i]), fn);
  }
  return map;
}

// Exceptions of the two caught kinds become error values for the script and leave the transaction
// open, so further calls can follow; other kinds pass through to the caller.
tool::value transact_ctx::call(tool::chars method, tool::slice<tool::value> args) {
  // A closed transaction, or one without an editor, changes nothing.
  if (!action || !editor || !view) return tool::value::from_bool(false);
  try {
    return run(method, args);
  } catch (const tool::exception& e) {
    return tool::value::from_error_message(e.what());
  } catch (const std::runtime_error& e) {
    return tool::value::from_error_message(e.what());
  }
}

tool::value transact_ctx::run(tool::chars method, tool::slice<tool::value> args) {
  auto is = [&](const char* name) { return method == tool::chars::from_cstr(name); };
  // Missing arguments read as a default value, so through the helpers below a node becomes null, a
  // number 0 and a text empty. insertText with a node alone therefore means position 0 and no
  // characters.
  auto arg = [&](int32_t i) { return i < args.length ? args.start[i] : tool::value(); };
  auto node_arg = [&](int32_t i) { return arg(i).get_object<html::node>(); };
  auto element_arg = [&](int32_t i) { return arg(i).get_object<html::element>(); };
  auto int_arg = [&](int32_t i) { return arg(i).is_undefined() ? 0 : arg(i).get_int(0); };
  auto text_arg = [&](int32_t i) { return arg(i).is_undefined() ? tool::ustring() : arg(i).print(); };
  auto narrow_arg = [&](int32_t i) { return tool::to_utf8(text_arg(i).chars()); };
  html::view* v = view.ptr();
  richtext_ctl* ed = editor.ptr();
  range_action& t = *action;
  // Takes two arguments, node and offset. A range thus fills arguments 0 to 3, which is why wrap
  // finds its wrapper at 4.
  auto position_at = [&](int32_t i) { return bookmark(node_arg(i), int_arg(i + 1), false); };

  if (is("removeAttribute") || is("setAttribute")) {
    html::element* el = element_arg(0);
    if (!el) return tool::value::from_error_message("invalid node");
    const tool::string name = narrow_arg(1);
    if (is("removeAttribute")) return tool::value::from_bool(remove_attribute(t, el, name.c_str(), v));
    return tool::value::from_bool(set_attribute(t, el, name.c_str(), text_arg(2).chars(), v));
  }
  if (is("setTag")) {
    html::element* el = element_arg(0);
    if (!el) return tool::value::from_error_message("invalid node");
    return tool::value::from_bool(morph_element(t, el, tag_id(narrow_arg(1), true), v, ed));
  }
  if (is("setText")) {
    (void)ed->remove_composition(v);
    node* n = node_arg(0);
    if (!n) return tool::value::from_error_message("invalid node");
    const tool::ustring text = text_arg(1);
    // Of the nodes that are not elements, only text nodes can take the text; others answer false
    // and stay unchanged.
    if (!n->is_element()) return tool::value::from_bool(n->is_text() && replace_text(v, t, n, text.chars()));
    auto* el = static_cast<html::element*>(n);
    // The old children go first, so index 0 is the right place for the new text node. An empty
    // text stops after this step and leaves the element without children.
    if (!el->children.is_empty()) (void)delete_nodes_range(ed, v, t, el, 0, el->children.length());
    if (!text.is_empty()) (void)insert_node(ed, v, t, el, 0, html::text::create(text.chars()).ptr());
    return tool::value::from_bool(true);
  }
  if (is("insertText")) {
    last_position = position_at(0);
    if (!last_position.valid()) return tool::value::from_error_message("invalid insertion position");
    (void)ed->remove_composition(v);
    // The insertion works on a copy, so last_position still holds the position the script passed,
    // and that is what is answered.
    bookmark at = last_position;
    (void)insert_chars(ed, v, t, at, text_arg(2).chars());
    return position_value(last_position);
  }
  if (is("insertNode")) {
    last_position = position_at(0);
    if (!last_position.valid()) return tool::value::from_error_message("invalid insert position");
    node* added = node_arg(2);
    // The linear position serves as a child index here, which only an element has. With a text
    // node as target, or no node to add, nothing is inserted and the position is answered all the
    // same.
    if (added && last_position.target->is_element())
      (void)insert_node(ed, v, t, static_cast<html::element*>(last_position.target.ptr()), last_position.linear_pos(), added);
    return position_value(last_position);
  }
  if (is("deleteSelection")) {
    // Without a valid anchor the caret stands for both ends, which makes the range empty.
    last_position = ed->perform_delete_range(v, t, ed->anchor.valid() ? ed->anchor : ed->caret, ed->caret, true);
    return position_value(last_position);
  }
  if (is("deleteRange")) {
    bookmark start = position_at(0), end = position_at(2);
    if (!start.valid() || !end.valid()) return tool::value::from_error_message("invalid range");
    // The caret is hidden before the nodes under it may go; commit() shows it again if it was
    // visible at the start.
    ed->show_caret(v, false);
    last_position = start;
    if (!start.equals_exact(end)) {
      // A script may name the later end first, so the ends are sorted before the removal. Equal
      // ends skip it, and the start is answered.
      order_positions(start, end);
      last_position = remove_range(v, ed, t, start, end, false);
    }
    return position_value(last_position);
  }
  if (is("deleteNode")) {
    node* n = node_arg(0);
    if (!n) return tool::value::from_error_message("invalid node");
    ed->show_caret(v, false);
    // The resulting position is kept in last_position only; the script gets true.
    last_position = remove_range(v, ed, t, n->start_position(), n->end_position(), false);
    return tool::value::from_bool(true);
  }
  if (is("collapseSelection")) {
    last_position = ed->caret;
    ed->show_caret(v, false);
    return position_value(last_position);
  }
  if (is("split")) {
    last_position = position_at(0);
    html::element* root = ed->root_of();
    if (!last_position.valid() || !root || !last_position.target->is_descendant_of(root, false))
      return tool::value::from_error_message("invalid split position");
    // Without `until`, or with one that is not an ancestor inside the
    // editing root, the split stops at the editing root: it never splits
    // the editor's own element or the page around it.
    node* until = node_arg(2);
    if (!until || !last_position.target->is_descendant_of(until, false) || !until->is_descendant_of(root, true))
      until = root;
    // Both locals just fill parameters of the split; neither is read afterwards.
    bool split = false;
    bookmark none;
    (void)split_up_to(t, last_position, until, true, split, none, false, v, ed);
    return position_value(last_position);
  }
  if (is("wrap")) {
    bookmark start = position_at(0), end = position_at(2);
    html::element* wrapper = element_arg(4);
    if (!start.valid() || !end.valid() || !wrapper) return tool::value::from_error_message("invalid range");
    if (!wrap_range(v, ed, t, start, end, wrapper)) return tool::value::from_error_message("wrap failure");
    return range_value(start, end);
  }
  if (is("unwrap")) {
    html::element* el = element_arg(0);
    // Unwrapping needs a parent to take over the content, so a detached element is refused like a
    // missing one.
    if (!el || !el->parent_element()) return tool::value::from_error_message("invalid node");
    bookmark first, last;
    unwrap_element(t, el, v, first, last);
    return range_value(first, last);
  }
  if (is("execCommand")) {
    const tool::ustring name = text_arg(0);
    // The command runs on the transaction's element, and argument 1 goes in unconverted, as a
    // default value when the script omits it.
    return tool::value::from_bool(execute_command(v, element.ptr(), name.chars(), arg(1)));
  }
  // FIXME: "insertHTML" and "setInnerHTML" come with the HTML import.
  return tool::value::from_error_message("unknown method");
}

}  // namespace html::behavior
