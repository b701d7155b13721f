/*
 * Turns an element into a rich-text editor that edits a tree of nodes in place. Many keys become
 * named commands, and the command handler answers a query with a state and an execute by calling
 * the editing methods. An edit is recorded into a range_action and enters the history when
 * committed; undo_pos divides the steps that can be undone from those that can be redone. Text
 * being composed bypasses the history, so edits take it out before recording offsets. The caret
 * must be placed before a step is committed, because the step stores it for redo.
 */
#include "html/behavior/richtext/richtext.h"

#include <algorithm>
#include <string>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/dom/attribute_list.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/command_routes.h"
#include "html/dom/document.h"
#include "html/dom/edit_commands.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/style.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "html/behavior/edit/textarea.h"
#include "tool/exception.h"
#include "tool/text_lines.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint32_t evt_input = 4;
constexpr uint32_t evt_content_modification = 26;
constexpr int32_t reason_undo_redo = 4;
constexpr uint32_t cmd_query = 0, cmd_execute = 1;
constexpr int32_t state_available = 0, state_disabled = 2;
// Control codes 0 to 31 and 127 also arrive as key presses; on_keypress refuses them so that they
// never become text. Enter, Tab and the deleting keys are handled in on_keydown instead.
constexpr uint32_t key_press_code_limit = 31, key_delete_char = 127;
constexpr int32_t key_shift_left = 340, key_shift_right = 344;

// The block commands of Ctrl with a keypad key.
const char16_t* block_shortcut(int32_t key) {
  // The names after DECIMAL count on from 330, so DIVIDE is 331, MULTIPLY 332, SUBTRACT 333 and
  // ADD 334.
  enum : int32_t { NUMPAD0 = 320, NUMPAD7 = 327, NUMPAD9 = 329, DECIMAL = 330, DIVIDE, MULTIPLY, SUBTRACT, ADD };
  static const char16_t* const headings[] = {u"format:morph-block:p",  u"format:morph-block:h1", u"format:morph-block:h2",
                                             u"format:morph-block:h3", u"format:morph-block:h4", u"format:morph-block:h5",
                                             u"format:morph-block:h6"};
  // Keys 320 to 326 index the seven headings directly: key 323 gives index 3, the h3 command.
  // NUMPAD7 must stay outside this test, since index 7 would be past the end of the array.
  if (key >= NUMPAD0 && key < NUMPAD7) return headings[key - NUMPAD0];
  switch (key) {
    case NUMPAD7: return u"format:morph-block:div";
    case NUMPAD9: return u"format:toggle-pre";
    case DECIMAL: return u"format:toggle-list:ol";
    case DIVIDE: return u"format:toggle-list:dl";
    case MULTIPLY: return u"format:toggle-list:ul";
    case SUBTRACT: return u"format:unindent";
    case ADD: return u"format:indent";
    // Null tells on_keydown that the key is no block shortcut, and it goes on to the area's key
    // table.
    default: return nullptr;
  }
}

tool::value state_value(bool available) { return tool::value::from_int(available ? state_available : state_disabled); }

bool is_command(const tool::ustring& name, const char16_t* literal) { return name == tool::wchars::from_cstr(literal); }

// The "input" reason of a committed step named `name`.
int32_t reason_for(const action& step) {
  // A kind set on the step wins; -1 means none was set and the step's name decides. The names must
  // therefore match the literals given to run_action and range_action, or the step is reported
  // with the catch-all 7.
  if (step.kind != -1) return step.kind;
  if (step.name == tool::wchars(u"delete range", 12)) return 3;
  if (step.name == tool::wchars(u"delete character", 16)) return 2;
  if (step.name == tool::wchars(u"insert text", 11) || step.name == tool::wchars(u"insert plaintext", 16)) return 1;
  return 7;
}

// Wraps each run of the editor's own inline children that is not all blank
// in an engine-made TEXT line, so that every caret position lies in a text
// block. Blocks below keep their content as written.
void wrap_own_inline_runs(view* v, html::element* el) {
  // An element is judged by its tag's display class and not by its computed style, so styling
  // cannot change what gets wrapped. Comments count as inline, so one between two texts does not
  // split the run.
  auto inline_level = [](const node* n) {
    if (n->is_text() || n->is_comment()) return true;
    if (!n->is_element()) return false;
    const int32_t display = tag_display_class(static_cast<const html::element*>(n)->tag_id());
    return display == 1 || display == 3;
  };
  for (int32_t i = 0; i < el->children.length(); ++i) {
    int32_t end = i;
    bool blank = true;
    while (end < el->children.length() && inline_level(el->children[end].ptr())) {
      if (!el->children[end]->is_blank()) blank = false;
      ++end;
    }
    // Either a block stands at i (end == i) or the run is blank and stays as it is. With a blank
    // run at 2 to 4, end is 5 and i becomes 4, so the loop's own increment goes on at 5.
    if (end == i || blank) {
      i = std::max(i, end - 1);
      continue;
    }
    // The handles keep the nodes alive between their removal from the editor and their insertion
    // into the new line.
    tool::array<tool::handle<node>> run;
    for (int32_t k = i; k < end; ++k) run.push(el->children[k]);
    // Going from last to first leaves the positions of the nodes still to be removed unchanged.
    for (int32_t k = run.length() - 1; k >= 0; --k) (void)run[k]->remove(true, nullptr);
    tool::handle<html::element> line = html::element::create_synthetic(TAG_TEXT);
    (void)line->append_nodes(run.as_slice(), nullptr);
    // The line takes the place the run had. From text, b, div with i = 0 the children become TEXT,
    // div, and the next turn looks at the div.
    el->insert_child(i, line.ptr(), v);
  }
}

// The operation that a span command's prefix asks for. The tags it works on come separately, from
// the part of the name after the last colon.
enum span_command : int32_t {
  span_command_none,
  span_command_apply,
  span_command_toggle,
  span_command_remove,
  span_command_pull,
};

bool starts_with(const tool::ustring& name, const char16_t* prefix) {
  const tool::wchars p = tool::wchars::from_cstr(prefix);
  // The length is compared first; without that, the view of p.length characters could reach past
  // the end of a shorter name.
  return name.length() >= p.length && tool::wchars(name.c_str(), p.length) == p;
}

bool ends_with(const tool::ustring& name, const char16_t* suffix) {
  const tool::wchars x = tool::wchars::from_cstr(suffix);
  // As in starts_with, the length test comes first: it keeps the start of the compared part from
  // falling before the name.
  return name.length() >= x.length && tool::wchars(name.c_str() + name.length() - x.length, x.length) == x;
}

// The list tag of "format:toggle-list:" + ul, ol, dl, dir or menu; else 0.
int32_t list_tag_of(const tool::ustring& name) {
  const tool::wchars all = name.chars();
  // Walks back to just after the last colon. A name without a colon leaves from at 0, and the
  // whole name is then compared with the list kinds.
  int32_t from = all.length;
  while (from > 0 && all.start[from - 1] != u':') --from;
  const tool::wchars kind(all.start + from, all.length - from);
  static const struct {
    const char16_t* name;
    int32_t tag;
  } kinds[] = {{u"ul", TAG_UL}, {u"ol", TAG_OL}, {u"dl", 40}, {u"dir", TAG_DIR}, {u"menu", 42}};
  for (const auto& k : kinds)
    if (kind == tool::wchars::from_cstr(k.name)) return k.tag;
  // Zero stands for an unknown kind; on_command refuses the command then, for a query as well as
  // for an execute.
  return 0;
}

span_command span_command_kind(const tool::ustring& name) {
  if (starts_with(name, u"format:apply-span:")) return span_command_apply;
  if (starts_with(name, u"format:toggle-span:")) return span_command_toggle;
  if (starts_with(name, u"format:remove-span:")) return span_command_remove;
  if (starts_with(name, u"format:pull-element:")) return span_command_pull;
  return span_command_none;
}

// The tags of the suffix after the name's last ':', separated by '|'; new
// names are registered. "*" names every inline tag but "a".
tool::array<int32_t> span_command_tags(const tool::ustring& name) {
  tool::array<int32_t> tags;
  const tool::wchars all = name.chars();
  int32_t from = all.length;
  while (from > 0 && all.start[from - 1] != u':') --from;
  const tool::string suffix = tool::to_utf8(tool::wchars(all.start + from, all.length - from));
  // The star is tested before the splitting, which would otherwise register it as a tag name.
  if (suffix == tool::string("*")) {
    inline_tag_ids(tags);
    return tags;
  }
  int32_t start = 0;
  // The loop runs one place past the end so that the last tag is pushed too. For "b|strong" i = 1
  // pushes "b" and sets start to 2, and i = 8 pushes "strong". Empty pieces, as in "b||i", are
  // skipped. The order is kept because apply_span is given the first tag.
  for (int32_t i = 0; i <= suffix.length(); ++i) {
    if (i < suffix.length() && suffix.c_str()[i] != '|') continue;
    if (i > start) tags.push(tag_id(tool::string(tool::chars(suffix.c_str() + start, i - start)), true));
    start = i + 1;
  }
  return tags;
}

// A span command's parameter as attributes: a string names one attribute
// with an empty value, a pair gives name and value, a map one per key.
attribute_list span_attributes(const tool::value& data) {
  // Data that is neither a string, a two-item list nor a record leaves the attributes empty, which
  // is also what a command without a parameter gets.
  attribute_list attrs;
  auto put = [&](const tool::value& name, const tool::value& value) {
    const tool::string n = tool::to_utf8(name.to_string().chars());
    // An entry with an empty name is dropped. An undefined value is stored as an empty one, which
    // is how the single-string form gets its value.
    if (n.length()) (void)attrs.set(attribute_id(n.c_str()), value.is_undefined() ? tool::wchars() : value.to_string().chars());
  };
  if (data.is_string()) {
    // A string is tested before the list form, so it is always taken as one attribute name.
    put(data, tool::value());
  } else if (const tool::value pair = list_of(data); pair.is_array() && pair.size() == 2) {
    put(pair.elements()[0], pair.elements()[1]);
  } else if (is_record(data)) {
    data.visit([&](const tool::value& key, const tool::value& item) {
      put(key, item);
      return true;
    });
  }
  return attrs;
}

}  // namespace

// Document requests reach the editor, which loads their data as its content.
richtext_ctl::richtext_ctl() { subscription |= HANDLE_EXCHANGE | HANDLE_DATA_ARRIVED; }

richtext_ctl::~richtext_ctl() {
  // trim_history drops the steps from undo_pos on, so setting it to 0 first releases the whole
  // history, newest step first.
  undo_pos = 0;
  trim_history();
}

// ---- life cycle --------------------------------------------------------------------

bool richtext_ctl::attach(view* v, html::element* el) {
  (void)htmlarea_ctl::attach(v, el);
  (void)el->set_state(v, 0, STATE2_CONTENT_EDITABLE);
  // Must come before ensure_content and ensure_caret_anchors, which then find the bare inline
  // content already inside TEXT lines. No step records it, so undo cannot take the wrapping back.
  wrap_own_inline_runs(v, el);
  // A layout made before the wrapping no longer fits the children, so the element is measured
  // again.
  if ((el->flags & EF_LAYOUT_VALID) && v) v->add_to_update(el, UPDATE_REMEASURE);
  if (!el->get_document()) return false;
  // "src" names a document that replaces the children when it arrives.
  const tool::string src = tool::to_utf8(el->attributes.get(attribute_id("src")).chars());
  // The editor prepares its own children only when there is no source or the request is refused.
  // In the other case the arriving document supplies the content.
  if (src.is_empty() || !request_content(v, src.chars())) {
    bookmark start;
    (void)ensure_content(v, start);
    ensure_caret_anchors(this, v, nullptr, root_of());
  }
  (void)schedule_spellcheck(v);
  return true;
}

void richtext_ctl::detach(view* v, html::element* el) {
  if (v) v->stop_timer(el, 6, 1);  // the spell check
  spell_checker = nullptr;
  (void)el->clear_state(v, 0, STATE2_CONTENT_EDITABLE);
  if (v) el->register_with_view(v);
  if (html::element* doc = loaded_document()) static_cast<document*>(doc)->media_source = nullptr;
  // The history holds nodes, the element among them, and the element holds
  // this behavior: let go of it here, so neither keeps the other alive.
  clear_history();
  saved_marker = nullptr;
  open_transaction = nullptr;
  body = nullptr;
  pending_request = nullptr;
  // The base class detaches last, after the history, the open transaction and the body have been
  // let go.
  htmlarea_ctl::detach(v, el);
}

// The element whose children are the edited content: body as long as it still lies below root,
// otherwise root itself. The result is null when root is null, so callers test it. Editing code
// should ask here and not use root, which may merely hold a loaded document.
html::element* richtext_ctl::root_of() {
  if (body && root && body->is_descendant_of(root, false)) return body.ptr();
  return root;
}

// Climbs from the node to the nearest formatting root and stops at the content root, which is also
// the answer for a null node or one outside the content. perform_delete_range compares the results
// for both ends to refuse a deletion that would cross from one container into another.
html::element* richtext_ctl::container_of_node(view* v, node* n) {
  html::element* r = root_of();
  if (!n || !r || !n->is_descendant_of(r, true)) return r;
  for (node* at = n; at && at != r; at = at->parent_element())
    if (at->is_element() && static_cast<html::element*>(at)->is_formatting_root(v)) return static_cast<html::element*>(at);
  return r;
}

bool richtext_ctl::is_readonly(view*, html::element* el) const { return el && el->state_readonly(); }

// The result goes into answer; the return value is true on every path. Two or more children count
// as content even when each is blank. A single child is empty when it is a blank text or an empty
// element, while a lone comment makes the answer false.
bool richtext_ctl::is_empty(const html::element* el, bool& answer) const {
  answer = true;
  if (!el || el->children.is_empty()) return true;
  if (el->children.length() > 1) {
    answer = false;
    return true;
  }
  node* only = el->children[0].ptr();
  if (only->is_text())
    answer = only->is_blank();
  else if (only->is_element())
    answer = static_cast<html::element*>(only)->is_empty();
  else
    answer = false;
  return true;
}

// Input methods are turned off by the read-only state or by the mere presence of "noime", whatever
// its value.
bool richtext_ctl::ime_allowed(html::element* el) {
  if (!el || el->state_readonly()) return false;
  return !el->attributes.contains(attribute_id("noime"));
}

// Makes sure that the caret has somewhere to go. True means that a line had to be added; false
// covers both a missing root and content that was already there, so callers look at pos and not at
// the result.
bool richtext_ctl::ensure_content(view* v, bookmark& pos) {
  if (!root) return false;
  (void)root->set_state(v, 0, STATE2_CONTENT_EDITABLE);
  html::element* r = root_of();
  if (r->children.is_empty()) {
    tool::handle<html::element> line = html::element::create(TAG_TEXT);
    // The line gets an empty text at once, so that the caret can lie in a text node and typing has
    // a node to extend.
    line->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
    r->append_child(line.ptr(), v);
    (void)line->set_state(v, STATE_SYNTHETIC, STATE2_CONTENT_EDITABLE);
    // The new line is laid out before its first caret position is asked for.
    if (v) {
      r->ensure_layout(v);
      line->ensure_layout(v);
    }
    pos = line->first_caret_position();
    return true;
  }
  // A position that is already valid is kept; only an unset one is moved to the first stop of the
  // content.
  if (!pos.valid()) (void)html::element::advance_within(r, v, pos, html::element::step_first);
  return false;
}

bool richtext_ctl::had_focus_inside(view* v, html::element* el) const {
  html::element* f = v ? v->get_focus() : nullptr;
  return f && f->is_descendant_of(el, true);
}

// First half of replacing the content; finish_content is the second. Composition and selection go
// first because they hold positions in the nodes about to be unloaded. Clearing body makes root_of
// fall back to root, and the history goes because its steps refer to the old nodes.
void richtext_ctl::reset_content(view* v, html::element* el) {
  (void)remove_composition(v);
  (void)select_range(v, bookmark(), bookmark());
  el->unload_children(v);
  body = nullptr;
  clear_history();
}

void richtext_ctl::finish_content(view* v, html::element* el, bool had_focus) {
  if (v) v->add_to_update(el, UPDATE_REMEASURE);
  // The history was emptied by reset_content, so marking here makes the new content the saved
  // state, and the editor starts out unmodified.
  mark_saved(v);
  bookmark start;
  (void)ensure_content(v, start);
  ensure_caret_anchors(this, v, nullptr, root_of());
  // ensure_content can leave the position unset when it finds no first stop; the first caret
  // position of the root is the second attempt.
  if (!start.valid() && root_of()) start = root_of()->first_caret_position(v);
  (void)select_range(v, start, bookmark());
  // Unloading the children may take the focus with them. It is given back to the editor only if it
  // was inside before.
  if (had_focus && v) (void)v->set_focus(el, 0, false);
  (void)schedule_spellcheck(v);
}

// ---- values ------------------------------------------------------------------------

bool richtext_ctl::set_text(view* v, html::element* el, tool::wchars text) {
  // Has to be read before reset_content, which unloads the elements that might hold the focus.
  const bool had_focus = had_focus_inside(v, el);
  reset_content(v, el);
  // One TEXT line per line; CR, LF and CR LF each end one.
  auto add_line = [&](tool::wchars chars) {
    tool::handle<html::element> line = html::element::create(TAG_TEXT);
    line->append_child(html::text::create(chars).ptr(), nullptr);
    el->append_child(line.ptr(), v);
  };
  tool::wchars rest = text, line;
  bool found = false;
  while (tool::chop_line(rest, line, found)) add_line(line);
  // Text that yields no line at all still leaves one empty TEXT line for the caret.
  if (el->children.is_empty()) add_line(tool::wchars());
  finish_content(v, el, had_focus);
  return true;
}

bool richtext_ctl::get_text(view*, html::element* el, tool::ustring& out) {
  out = tool::ustring();
  for (const auto& c : el->children) c->append_text(out);
  return true;
}

bool richtext_ctl::set_html(view* v, html::element* el, tool::bytes markup) {
  const bool had_focus = had_focus_inside(v, el);
  reset_content(v, el);
  // Empty markup or a missing view skips the parsing; ensure_content, called from finish_content,
  // then supplies the empty line.
  if (markup.length && v) (void)v->insert_html(el, 0, tool::wchars(), markup);
  finish_content(v, el, had_focus);
  return true;
}

bool richtext_ctl::set_value(view* v, html::element* el, const tool::value& value) {
  // The value is taken as markup and not as plain text, which matches get_value: that one writes
  // the children out as markup.
  const tool::string utf8 = tool::to_utf8(value.to_string().chars());
  return set_html(v, el, tool::bytes(reinterpret_cast<const uint8_t*>(utf8.c_str()), utf8.length()));
}

bool richtext_ctl::get_value(view*, html::element* el, tool::value& out) {
  ostream_w stream;
  emit_children(stream, el);
  out = tool::value::from_string(stream.data);
  return true;
}

// ---- the selection -----------------------------------------------------------------

bool richtext_ctl::select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) {
  // Pending span changes belong to the place where the caret stood, so each call of select_range
  // drops them, even one that sets the same position again.
  pending_apply.release();
  pending_remove.release();
  html::element* r = root_of();
  // Work on copies, because callers such as reselect pass this editor's own caret and anchor.
  bookmark c = caret_pos, a = anchor_pos;
  auto keep_inside = [&](bookmark& bm) {
    // A position outside the content becomes unset instead of moving to the nearest stop. Callers
    // that want a fallback, as reselect does, must choose it beforehand.
    if (!r || (bm.valid() && !bm.target->is_descendant_of(r, false))) bm = bookmark();
  };
  keep_inside(c);
  keep_inside(a);
  return htmlarea_ctl::select_range(v, c, a);
}

// Takes the provisional input-method text out again. That text was put in without a recorded step,
// so an edit that recorded offsets while it was present would not fit on undo. False is returned
// only for a read-only editor; having nothing to remove still answers true.
bool richtext_ctl::remove_composition(view* v) {
  if (root && root->state_readonly()) return false;
  bookmark s = composition_start, e = composition_end;
  if (s.valid() && e.valid()) {
    (void)s.normalize();
    (void)e.normalize();
    order_positions(s, e);
    // Only a range within one text is erased, which is how insert_composition_chars creates it.
    if (s.target.ptr() == e.target.ptr() && s.target->is_text()) {
      auto* t = static_cast<html::text*>(s.target.ptr());
      std::u16string chars(t->text_chars().start, size_t(t->text_chars().length));
      // Both offsets are limited to the current length, as the text may have become shorter since.
      // In "abXYc" with the range 2 to 4 the erase leaves "abc" and the caret goes to 2.
      const int32_t from = std::min<int32_t>(s.linear_pos(), int32_t(chars.size()));
      const int32_t to = std::min<int32_t>(e.linear_pos(), int32_t(chars.size()));
      if (from < to) {
        chars.erase(size_t(from), size_t(to - from));
        (void)t->set_text_chars(tool::wchars(chars.data(), int32_t(chars.size())), v);
      }
      anchor = caret = bookmark(t, from, false);
    }
    if (v) v->update(false);
  }
  // Forgetting the range makes a second call do nothing, so edit methods can call this without
  // checking first.
  composition_start = composition_end = bookmark();
  return true;
}

// ---- the runner and the history ----------------------------------------------------

void richtext_ctl::settle(view* v) {
  // Caret steps and position tests read the layout, so it is brought up to date before an edit
  // relies on them.
  if (v && root_of()) v->ensure_size(root_of());
}

// Runs fn as one undoable step. When fn answers false or throws a tool::exception, its recorded
// changes are undone and no history entry is made. When it succeeds, the step is committed and the
// view updated.
bool richtext_ctl::run_action(view* v, tool::wchars step_name, const editing_fn& fn) {
  // Inside an open transaction the changes join that one, and whoever opened it decides about
  // committing or undoing. Committing here would break one user action into several undo steps.
  if (open_transaction) return fn(*open_transaction);
  tool::handle<range_action> step(new range_action(this, step_name));
  try {
    // A step that gives up may already have split texts or moved nodes:
    // those are put back, since no history entry will hold them.
    if (!fn(*step)) {
      if (!step->is_empty()) step->undo(v, this);
      return false;
    }
  } catch (const tool::exception&) {
    step->undo(v, this);
    return false;
  }
  commit_action(v, step.ptr());
  if (v) v->update(false);
  return true;
}

bool richtext_ctl::run_insert_text(view* v, const bookmark& caret_pos, const bookmark& anchor_pos, tool::wchars chars) {
  return run_action(v, tool::wchars(u"insert text", 11),
                    [&](action& t) { return perform_insert_text(v, t, caret_pos, anchor_pos, chars); });
}

void richtext_ctl::commit_action(view* v, action* step) {
  // A step without changes gets no history entry and raises no event. This also keeps the steps
  // that can be redone, which trim_history would drop.
  if (!step || step->is_empty()) return;
  // Layout leaves this content's caret anchors to us: they join the step.
  ensure_caret_anchors(this, v, step, root_of());
  // Read before the push, because mark_saved ties the saved state to the current step and the push
  // makes another step current.
  const bool was_modified = is_modified();
  // A new edit discards what could have been redone. With five entries and undo_pos 3, two are
  // popped, the new step takes index 3 and undo_pos becomes 4.
  trim_history();
  history.push(tool::handle<action>(step));
  undo_pos = history.length();
  // Stores the state the step leaves, the caret included. Callers therefore select the final
  // position before they commit; a later selection would not come back on redo.
  step->record_after(this);
  if (!was_modified) notify_modified(v, true);
  post_event(v, root, root, evt_input, reason_for(*step), true);
}

// Entries below undo_pos have been carried out, and those from undo_pos on have been undone. Only
// the latter are dropped.
void richtext_ctl::trim_history() {
  while (undo_pos < history.length()) (void)history.pop();
}

void richtext_ctl::clear_history() {
  undo_pos = 0;
  trim_history();
}

insert_text* richtext_ctl::current_insert_text() const {
  // The result is null when no step is current, when the step is empty or when its first change is
  // no text insertion.
  action* step = current_action();
  if (!step || !step->first || !step->first->is_insert_text()) return nullptr;
  return static_cast<html::behavior::insert_text*>(step->first.ptr());
}

bool richtext_ctl::undo_step(view* v, action* step) {
  try {
    step->undo(v, this);
  } catch (const tool::exception&) {
    // The step counts as undone: the position has moved already.
  }
  return true;
}

bool richtext_ctl::undo(view* v) {
  (void)remove_composition(v);
  // The modified state is compared before and after because undo can switch it either way: going
  // back to the saved step clears it, and going back beyond that step sets it.
  const bool was_modified = is_modified();
  action* step = current_action();
  if (!step) return false;
  // The handle keeps the step alive while it is being undone, even if the history lets go of it
  // meanwhile.
  tool::handle<action> keep(step);
  // The position moves before the step runs, so an exception in the middle cannot leave the same
  // step to be undone twice.
  --undo_pos;
  (void)undo_step(v, step);
  if (was_modified != is_modified()) notify_modified(v, is_modified());
  post_event(v, root, root, evt_input, reason_undo_redo, true);
  return true;
}

bool richtext_ctl::redo(view* v) {
  (void)remove_composition(v);
  if (undo_pos >= history.length()) return false;
  const bool was_modified = is_modified();
  // undo_pos is the index of the next undone step. With three entries and undo_pos 2, history[2]
  // is replayed and undo_pos becomes 3, which leaves nothing more to redo.
  tool::handle<action> step = history[undo_pos];
  ++undo_pos;
  try {
    step->redo(v, this);
  } catch (const tool::exception&) {
    // As in undo: the step counts as redone, the exception goes no further.
  }
  if (was_modified != is_modified()) notify_modified(v, is_modified());
  post_event(v, root, root, evt_input, reason_undo_redo, true);
  return true;
}

void richtext_ctl::notify_modified(view* v, bool modified) {
  if (!root) return;
  // No style rule reads the modified state and no box changes with it: the
  // editor is repainted only. A relayout request would style and lay out
  // its whole content again, every line of a large text.
  if (v) v->refresh_element(root);
  post_event(v, root, root, evt_content_modification, modified ? 1 : 0);
}

void richtext_ctl::mark_saved(view* v) {
  // The state is read before the marker moves, as afterwards the editor counts as unmodified and
  // the change would go unreported.
  const bool was_modified = is_modified();
  saved_marker = current_action();
  if (was_modified) notify_modified(v, false);
}

// ---- deletion ----------------------------------------------------------------------

bookmark richtext_ctl::perform_delete_range(view* v, action& t, const bookmark& start_in, const bookmark& end_in,
                                            bool backward) {
  // Copies: the ends may be this editor's own caret and anchor.
  const bookmark start = start_in, end = end_in;
  (void)remove_composition(v);
  // The composed text is gone by now, so the layout and the selection are refreshed for the
  // content that the deletion will see.
  settle(v);
  refresh_selection(v);
  // Ends in different formatting roots, such as one inside a nested container and one outside it,
  // are refused: a beep, no change and an unset result.
  if (container_of(v, start) != container_of(v, end)) {
    beep(0x30);  // the exclamation sound
    return bookmark();
  }
  // Cleared before the removal so that neither keeps pointing into nodes that are about to leave
  // the tree. The caller selects the returned position.
  caret = anchor = bookmark();
  return remove_range(v, this, t, start, end, backward);
}

bookmark richtext_ctl::delete_range(view* v, const bookmark& start_in, const bookmark& end_in, bool backward) {
  // perform_delete_range clears the caret and anchor, and the arguments are often references to
  // exactly those.
  const bookmark start = start_in, end = end_in;
  bookmark result;
  (void)run_action(v, tool::wchars(u"delete range", 12), [&](action& t) {
    result = perform_delete_range(v, t, start, end, backward);
    // The step records the caret it leaves.
    if (result.valid()) (void)select_range(v, result, bookmark());
    // True even when the range was refused: the step is then empty and commit_action ignores it.
    // Callers tell success by whether the returned position is valid.
    return true;
  });
  return result;
}

bool richtext_ctl::delete_selection(view* v) {
  bookmark a = anchor, c = caret;
  // Clamping is done on copies and serves only the comparison, which must not see two spellings of
  // one place as a selection.
  if (a.target) a.target->clamp_position(a);
  if (c.target) c.target->clamp_position(c);
  if (a.equals_exact(c)) return false;
  const bookmark pos = delete_range(v, anchor, caret, true);
  if (!pos.valid()) return false;
  (void)select_range(v, pos, bookmark());
  return true;
}

namespace {

// Shared by Delete and Backspace. A real selection is deleted as a range whichever key was
// pressed, otherwise one character goes in the given direction. Cell selections are refused here,
// as they are not a plain run between two positions.
bool delete_one(richtext_ctl& ed, view* v, bool forward) {
  if (ed.has_cell_selection()) return false;
  bookmark pos = ed.caret.differs_exact(ed.anchor) && ed.anchor.valid() ? ed.delete_range(v, ed.anchor, ed.caret, !forward)
                                                                        : ed.delete_char(v, ed.caret, forward);
  if (v) v->update(false);
  // After the update the position may no longer be a caret stop, so it moves on to the next one in
  // the direction of the deletion.
  if (pos.valid() && !pos.is_position_valid(v) && ed.root_of())
    (void)ed.root_of()->advance_bookmark(v, pos, forward ? html::element::step_next_stop : html::element::step_prev_stop);
  if (!pos.valid()) return false;
  (void)ed.select_range(v, pos, pos);
  return true;
}

}  // namespace

bool richtext_ctl::delete_forward(view* v) { return delete_one(*this, v, true); }
bool richtext_ctl::delete_backward(view* v) { return delete_one(*this, v, false); }

// Deletes one character beside the position. Within a text the neighbour is found by offset, and
// across nodes by caret steps. A removal inside one text may join the previous step, while other
// cases go through delete_range.
bookmark richtext_ctl::delete_char(view* v, const bookmark& at, bool forward) {
  (void)remove_composition(v);
  settle(v);
  bookmark start = at, end = at;
  bool stepped = false;
  node* n = at.target.ptr();
  const int32_t offset = at.linear_pos();
  const int32_t length = n && n->is_text() ? n->text_chars().length : 0;
  // The end of the text going forward, and its start going backward, fail this test, because the
  // neighbouring character then lies in another node.
  if (n && n->is_text() && at.valid() && (forward ? offset < length : offset > 0 && offset <= length)) {
    // Inside one text the caret stop next to the caret is one character
    // (a surrogate pair counts as one).
    const tool::wchars c = n->text_chars();
    int32_t other = forward ? offset + 1 : offset - 1;
    // The unit just passed is a high surrogate and the next one a low surrogate, so both go. With
    // a pair at the caret, offset 0 first gives other = 1 and then 2.
    if (forward && other < length && (c.start[other - 1] & 0xFC00) == 0xD800 && (c.start[other] & 0xFC00) == 0xDC00) ++other;
    // The mirror case: behind a pair at offset 2, other starts as 1 and becomes 0, so half a pair
    // is never left behind.
    if (!forward && other > 0 && (c.start[other] & 0xFC00) == 0xDC00 && (c.start[other - 1] & 0xFC00) == 0xD800) --other;
    start = bookmark(n, forward ? offset : other, false);
    end = bookmark(n, forward ? other : offset, false);
    stepped = true;
  } else {
    // Across nodes: a character step, else the nearest stop that way (the
    // character step does not leave its block).
    bookmark& moving = forward ? end : start;
    stepped = advance(v, moving, forward ? html::element::step_char_forward : html::element::step_char_backward);
    // A step can report success and still name the same place. Accepting it would delete an empty
    // range, so the stop in that direction is tried as well.
    if (!stepped || bookmark::same_place(moving, at))
      stepped = advance(v, moving, forward ? html::element::step_next_stop : html::element::step_prev_stop);
  }
  html::element* r = root_of();
  if (!stepped || !start.valid() || !end.valid()) {
    bookmark other = at;
    // Nothing can be deleted this way, but a stop in the other direction shows that other caret
    // places remain, so the key does nothing. Without one the caret is at the only stop, and the
    // whole content is deleted instead.
    if (r && other.valid() &&
        html::element::advance_within(r, v, other, forward ? html::element::step_prev_stop : html::element::step_next_stop))
      return bookmark();
    if (!r) return bookmark();
    return delete_range(v, r->first_caret_position(v), r->last_caret_position(v), !forward);
  }
  if (start.target.ptr() != end.target.ptr() || !start.target->is_text()) {
    // The step crossed from one node to another. When two joinable text blocks meet there, both
    // ends move to their junction, so the deletion joins the blocks.
    adjust_block_boundary(start, end);
    return delete_range(v, start, end, !forward);
  }
  auto* tx = static_cast<html::text*>(start.target.ptr());
  const int32_t s = start.linear_pos(), e = end.linear_pos();
  // Both are taken before the removal, as the text itself may disappear; they then still name the
  // place where it stood.
  const bookmark before = tx->position_in_parent(false), after = tx->position_in_parent(true);
  // Repeated presses of the same key extend the current step, so one undo brings the whole run
  // back. It needs the same direction and characters that can_merge accepts.
  if (action* step = current_action(); step && step->first) {
    atomic_action* newest = step->first.ptr();
    if (forward ? newest->is_remove_char_forward() : newest->is_remove_char_backward()) {
      auto* removal = static_cast<remove_chars*>(newest);
      bookmark out;
      if (removal->can_merge(tx, s, e)) {
        try {
          if (removal->extend(v, this, tx, s, e, out)) {
            // No commit_action runs on this path, so the input event is posted here; without it a
            // merged deletion would go unnoticed.
            post_event(v, root, root, evt_input, 6, true);
            // The step now ends here: redo puts the caret back here.
            (void)select_range(v, out, bookmark());
            step->record_after(this);
            return out;
          }
        } catch (const tool::exception&) {
          return before;
        }
      }
    }
  }
  tool::handle<range_action> step(new range_action(this, tool::wchars(u"delete character", 16)));
  try {
    bookmark pos = remove_chars_at(this, v, *step, tx, s, e, forward);
    // With the text gone, the caret goes to the side where it had stood relative to the removed
    // characters: behind for Delete, in front for Backspace. normalize_caret then turns that into
    // a real stop within the same step.
    if (!pos.valid()) pos = forward ? after : before;
    pos = normalize_caret(v, this, *step, pos, !forward);
    if (!pos.valid()) {
      // The removal stays recorded, so undo can give the characters back.
      commit_action(v, step.ptr());
      return before;
    }
    (void)select_range(v, pos, bookmark());
    // Comes after select_range because commit_action records the caret for redo.
    commit_action(v, step.ptr());
    return pos;
  } catch (const tool::exception&) {
    // The partly done step is reversed and not committed, so the history stays as it was.
    step->undo(v, this);
    return before;
  }
}

// ---- cut, paste, text --------------------------------------------------------------

bool richtext_ctl::can_cut(view* v) {
  return root && is_editable(v, root) && caret.valid() && anchor.valid() && !caret.equals_exact(anchor);
}

bool richtext_ctl::cut(view* v) {
  // The copy comes first: a failed copy deletes nothing, and an editor that cannot cut, such as a
  // read-only one, still puts its selection on the clipboard.
  if (!copy(v) || !can_cut(v)) return false;
  const bookmark pos = delete_range(v, anchor, caret, true);
  if (!pos.valid()) return false;
  (void)select_range(v, pos, bookmark());
  return true;
}

bool richtext_ctl::paste_text(view* v) {
  const tool::ustring text = clipboard::get_text();
  if (text.is_empty()) return false;
  return insert_text(v, text.chars(), bookmark());
}

bool richtext_ctl::insert_text(view* v, tool::wchars chars, const bookmark& at) {
  if (at.valid()) (void)select_range(v, at, bookmark());
  // An unset anchor is replaced by the caret, which gives an empty range, so the text is inserted
  // without replacing anything.
  const bookmark a = anchor.valid() ? anchor : caret;
  return run_insert_text(v, caret, a, chars);
}

// ---- pulling an element out --------------------------------------------------------

bool richtext_ctl::perform_pull_element(view* v, html::element* el) {
  (void)remove_composition(v);
  settle(v);
  const tool::string tag_text = tag_name(el->tag_id());
  // The step is named after the tag, for example "pull <b> element". reason_for knows no such
  // name, so without a kind of its own the step is reported with 7.
  tool::ustring step_name(u"pull <");
  step_name.append(tool::from_utf8(tag_text.chars()).chars());
  step_name.append(tool::wchars(u"> element", 9));
  tool::handle<range_action> step(new range_action(this, step_name.chars()));
  try {
    bookmark first, last;
    unwrap_element(*step, el, v, first, last);
    (void)select_range(v, first, last);
    commit_action(v, step.ptr());
    return true;
  } catch (const tool::exception&) {
    step->undo(v, this);
    return false;
  }
}

// ---- commands and keys -------------------------------------------------------------

bool richtext_ctl::on_command(view* v, html::element* el, event& evt) {
  // Each command comes in two phases. A query must change nothing and reports through the event's
  // result, the return value, or both; an execute does the work and returns whether it was done.
  // Commands not dealt with here go on to the area.
  if (!root || evt.event_group() != EVENT_GROUP_COMMAND) return false;
  const uint32_t phase = evt.cmd();
  if (phase != cmd_query && phase != cmd_execute) return false;
  html::element* target = evt.get_target();
  // The target must be the editor or belong to it logically; commands meant for other elements are
  // left alone.
  if (!target || !target->is_logical_descendant_of(v, root, true)) return false;
  const bool query = phase == cmd_query;
  const bool editable = is_editable(v, root);
  const tool::ustring name = evt.command_name();
  auto answer_state = [&](bool available) {
    evt.set_result(state_value(available));
    return true;
  };
  // The word and line deletions move the caret with the selection extended and then delete that
  // selection. Delete-word-prev, for instance, selects back over the word, and delete_backward
  // finds a range instead of a single caret.
  auto extend_then = [&](int32_t step, bool forward) {
    if (query) return editable;
    if (!move_by_step(v, step, true)) return false;
    return editable && (forward ? delete_forward(v) : delete_backward(v));
  };
  if (!query && (name == commands::navigate_backward() || name == commands::navigate_forward())) {
    if (step_caret(v, name == commands::navigate_forward(), evt.get_data().to_int() != 0)) return true;
    return htmlarea_ctl::on_command(v, el, evt);
  }
  if (name == commands::edit_copy()) return query ? answer_state(can_copy(v)) : copy(v);
  if (name == commands::edit_cut()) return query ? answer_state(can_cut(v)) : cut(v);
  if (name == commands::edit_paste_text() || name == commands::edit_paste()) {
    const uint32_t pastable = clipboard::FORMAT_TEXT | clipboard::FORMAT_HTML | clipboard::FORMAT_IMAGE;
    // Paste needs a caret, an editable root and at least one of the three formats. Query and
    // execute share this test, so a menu cannot offer what the execute would refuse.
    const bool possible = caret.valid() && editable && (clipboard::available_formats() & pastable) != 0;
    if (query) return answer_state(possible);
    if (!possible) return false;
    if (name == commands::edit_paste_text()) return paste_text(v);
    return insert_clipboard_data(v, *clipboard::get_data(), bookmark());
  }
  if (name == commands::edit_undo()) {
    if (query) {
      evt.set_result(state_value(can_undo()));
      return editable;
    }
    return undo(v);
  }
  if (name == commands::edit_redo()) {
    if (query) {
      evt.set_result(state_value(can_redo()));
      return editable;
    }
    return redo(v);
  }
  if (name == commands::edit_delete_word_prev()) return extend_then(html::element::step_word_backward, false);
  if (name == commands::edit_delete_line_start()) return extend_then(STEP_LINE_START, false);
  if (name == commands::edit_delete_prev()) return query ? editable : editable && delete_backward(v);
  if (name == commands::edit_delete_word_next()) return extend_then(html::element::step_word_forward, true);
  if (name == commands::edit_delete_line_end()) return extend_then(STEP_LINE_END, true);
  if (name == commands::edit_delete_next()) return query ? editable : editable && delete_forward(v);
  if (is_command(name, u"edit:insert-break")) return query ? editable : insert_break(v, caret, anchor);
  if (is_command(name, u"edit:insert-soft-break")) return query ? editable : insert_soft_break(v, caret, anchor);
  if (is_command(name, u"edit:insert-block-break")) return query ? editable : split_paragraph(v, caret, anchor);
  if (is_command(name, u"edit:insert-text")) {
    if (query) return editable;
    const tool::ustring text = evt.get_data().to_string();
    return insert_text(v, text.chars(), bookmark());
  }
  // The plain-text editor leaves the formatting commands to the area.
  if (is_plain_text()) return htmlarea_ctl::on_command(v, el, evt);
  if (is_command(name, u"edit:insert-html")) {
    if (query) return editable;
    const tool::string markup = tool::to_utf8(evt.get_data().to_string().chars());
    return insert_html(v, tool::bytes(reinterpret_cast<const uint8_t*>(markup.c_str()), markup.length()), bookmark(),
                       nullptr);
  }
  if (const int32_t kind = span_command_kind(name); kind != span_command_none) {
    const tool::array<int32_t> tags = span_command_tags(name);
    const attribute_list attrs = span_attributes(evt.get_data());
    if (kind == span_command_pull) {
      // Pulling looks for a span by its tags alone; attributes in the parameter play no part.
      html::element* found = find_span(v, tags.as_slice(), attribute_list());
      if (query) {
        evt.set_result(tool::value::from_int(found ? state_available : state_disabled));
        return editable;
      }
      return editable && found && perform_pull_element(v, found);
    }
    if (kind == span_command_remove) {
      if (query) {
        // Removing is reported as available only with a real selection that contains such a span,
        // and an unset anchor counts as collapsed.
        const bool collapsed = !anchor.valid() || caret.equals_exact(anchor);
        evt.set_result(state_value(!collapsed && find_span(v, tags.as_slice(), attribute_list())));
        return editable;
      }
      return editable && remove_spans(v, tags.as_slice(), attribute_list());
    }
    if (query) {
      // For apply, the state also depends on the attributes, so the same tag with another value
      // can be told apart. Toggle looks at the tags only.
      evt.set_result(tool::value::from_int(span_state(v, tags.as_slice(), kind == span_command_apply ? attrs : attribute_list())));
      return editable;
    }
    if (!editable) return htmlarea_ctl::on_command(v, el, evt);
    if (kind == span_command_toggle) return toggle_span(v, tags.as_slice());
    // Applying: spans of the tag go first, whatever their attributes.
    if (find_span(v, tags.as_slice(), attribute_list())) (void)remove_spans(v, tags.as_slice(), attribute_list());
    // The first tag makes the new span and -1 stands for none. The other tags of a list only
    // served to find the old spans removed above.
    return apply_span(v, tags.is_empty() ? -1 : tags[0], attrs);
  }
  if (starts_with(name, u"format:toggle-list:")) {
    const int32_t list_tag = list_tag_of(name);
    if (!list_tag) return false;
    const int32_t state = list_state(v, list_tag);
    if (query) {
      evt.set_result(tool::value::from_int(state));
      return true;
    }
    if (!editable) return htmlarea_ctl::on_command(v, el, evt);
    const bookmark start = anchor.valid() ? anchor : caret;
    // State 0 alone means that the list is still to be applied; any other state removes it.
    const bool done = state == 0 ? apply_list(v, start, caret, list_tag, span_attributes(evt.get_data()))
                                 : remove_list(v, start, caret, list_tag);
    if (done) reselect(v);
    return done;
  }
  if (is_command(name, u"format:toggle-pre")) {
    const bool in_pre = selection_in_pre(v);
    if (query) {
      const bool mixed = !blocks_share_parent(v) || root->state_readonly();
      // Two flags in one number: 1 when the selection is in a pre, 2 when the command is not
      // available. A read-only editor with its caret in a pre answers 3.
      evt.set_result(tool::value::from_int((in_pre ? 1 : 0) | (mixed ? 2 : 0)));
      return true;
    }
    if (!editable) return htmlarea_ctl::on_command(v, el, evt);
    const bool done = in_pre ? remove_pre(v) : apply_pre(v);
    if (done) reselect(v);
    return done;
  }
  if (is_command(name, u"format:indent") || is_command(name, u"format:unindent")) {
    const bool in = is_command(name, u"format:indent");
    const bookmark start = anchor.valid() ? anchor : caret;
    if (query) {
      evt.set_result(state_value(in ? can_indent(v, start, caret) : can_unindent(v, start, caret)));
      return editable;
    }
    return in ? indent(v, start, caret) : unindent(v, start, caret);
  }
  if (starts_with(name, u"format:morph-block:")) {
    const tool::array<int32_t> tags = span_command_tags(name);
    // Exactly one tag is needed, since a block can become only one kind. An empty suffix, or a
    // star that stands for several tags, is refused.
    if (tags.length() != 1 || tags[0] <= 0) return false;
    const bookmark start = anchor.valid() ? anchor : caret;
    if (query) {
      // The same function answers the query and does the work; the last argument false makes it a
      // test, so this call must keep it.
      evt.set_result(state_value(morph_blocks(v, start, caret, tags[0], false)));
      return true;
    }
    if (!editable) return htmlarea_ctl::on_command(v, el, evt);
    return morph_blocks(v, start, caret, tags[0], true);
  }
  if (starts_with(name, u"format:toggle-block:")) {
    const tool::array<int32_t> tags = span_command_tags(name);
    // A table selection gets state 2 without looking at the blocks. On execute, state 1 resets the
    // block, state 2 goes to the area and the rest applies the tag.
    const int32_t state = has_table_selection(v) ? 2 : block_wrap_state(v, tags.as_slice(), span_attributes(evt.get_data()));
    if (query) {
      evt.set_result(tool::value::from_int(state));
      return editable;
    }
    if (!editable || state == 2 || tags.is_empty()) return htmlarea_ctl::on_command(v, el, evt);
    const bookmark start = anchor.valid() ? anchor : caret;
    return state == 1 ? reset_block(v, start, caret, tags[0]) : apply_block(v, start, caret, tags[0]);
  }
  if (is_command(name, u"edit:merge-table-cells")) {
    const bool possible = editable && has_multi_cell_selection(v);
    if (query) return answer_state(possible);
    return possible && merge_cells(v);
  }
  const bool rows = is_command(name, u"edit:delete-table-rows"), columns = is_command(name, u"edit:delete-table-columns");
  const bool new_row = starts_with(name, u"edit:insert-table-row:"), new_column = starts_with(name, u"edit:insert-table-column:");
  if (rows || columns || new_row || new_column) {
    const bool possible = editable && (has_multi_cell_selection(v) || selected_cell(v));
    if (query) return answer_state(possible);
    if (!possible) return false;
    // Only the ":after" ending is looked for; any other ending of the insert commands means
    // before.
    const bool after = ends_with(name, u":after");
    if (rows || columns) {
      // Deleting answers true whatever became of it.
      (void)(rows ? delete_rows(v) : delete_columns(v));
      return true;
    }
    return new_row ? insert_row(v, after) : insert_column(v, after);
  }
  if (is_command(name, u"edit:split-table-cells")) {
    if (query) return answer_state(editable && can_split_cells(v));
    return editable && (has_multi_cell_selection(v) || selected_cell(v)) && split_cells(v);
  }
  return htmlarea_ctl::on_command(v, el, evt);
}

void richtext_ctl::reselect(view* v) {
  html::element* r = root_of();
  auto inside = [&](const bookmark& bm) { return bm.valid() && r && bm.target->is_descendant_of(r, false); };
  // Restructuring can take the caret's node out of the content. The caret then goes to the start,
  // and an anchor that was lost collapses onto it; select_range alone would leave both unset.
  if (!inside(caret) && r) caret = r->first_caret_position(v);
  (void)select_range(v, caret, inside(anchor) ? anchor : caret);
}

bool richtext_ctl::on_keydown(view* v, html::element* el, event& evt) {
  // The shortcuts count only while the editor itself has the focus. If an element inside it holds
  // the focus, the key goes to the area's handling.
  if (!root || !(root->state.low & STATE_FOCUS)) return htmlarea_ctl::on_keydown(v, el, evt);
  const int32_t key = evt.key_code();
  const int32_t mods = evt.modifiers();
  const bool editable = is_editable(v, root);
  if (key == KEY_ENTER || key == KEY_NUMPAD_ENTER) {
    if (!editable) return false;
    // Shift is tested before Ctrl, so Enter with both gives the soft break.
    const char16_t* command = (mods & MOD_SHIFT)  ? u"edit:insert-soft-break"
                              : (mods & MOD_CTRL) ? u"edit:insert-block-break"
                                                  : u"edit:insert-break";
    return execute_command(v, root, tool::wchars::from_cstr(command), tool::value());
  }
  if (key == KEY_TAB) {
    if (!editable) return false;
    (void)remove_composition(v);
    return insert_text(v, tool::wchars(u"\t", 1), bookmark());
  }
  if ((mods & MOD_CTRL) && (key == key_shift_left || key == key_shift_right)) {
    // The direction is set on the element directly, outside the history.
    const style* s = root->used_style_of(v);
    // When the used style has no direction set, the key goes on to the area and no "dir" is
    // written.
    if (!s || s->is_null() || s->character.direction == style_unset) return htmlarea_ctl::on_keydown(v, el, evt);
    (void)root->set_attribute(attribute_id("dir"), key == key_shift_left ? tool::wchars(u"ltr", 3) : tool::wchars(u"rtl", 3), v);
    return true;
  }
  if (mods & MOD_CTRL) {
    const char16_t* command = key == 'B'   ? u"format:toggle-span:b|strong"
                              : key == 'D' ? u"format:toggle-span:code"
                              : key == 'E' ? u"format:toggle-span:del|s|strike"
                              : key == 'I' ? u"format:toggle-span:i|em"
                              : key == 'U' ? u"format:toggle-span:u"
                                           : block_shortcut(key);
    // A Ctrl key without a command here falls through to the key table below, which is how other
    // Ctrl combinations are still reached.
    if (command) return execute_command(v, root, tool::wchars::from_cstr(command), tool::value());
  }
  // Delete and Backspace reach the editing commands through the area's
  // key table.
  if (commands::accessor command = commands::edit_command_for_key(key, mods))
    return execute_command(v, root, command().chars(), tool::value());
  return htmlarea_ctl::on_keydown(v, el, evt);
}

bool richtext_ctl::on_keypress(view* v, html::element*, event& evt) {
  if (!root || !is_editable(v, root)) return false;
  (void)remove_composition(v);
  const uint32_t code = uint32_t(evt.key_code());
  if (code <= key_press_code_limit || code == key_delete_char || code > 0x10FFFF) return false;
  char16_t units[2];
  int32_t n = 1;
  if (code > 0xFFFF) {
    // Characters above 0xFFFF need two units. For 0x1F600 the rest is 0xF600; its upper part 0x3D
    // gives 0xD83D and its lower ten bits 0x200 give 0xDE00.
    units[0] = char16_t(0xD800 + ((code - 0x10000) >> 10));
    units[1] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    n = 2;
  } else {
    units[0] = char16_t(code);
  }
  return insert_text(v, tool::wchars(units, n), bookmark());
}

// ---- input methods ----------------------------------------------------------------

bool richtext_ctl::on_composition(view* v, html::element*, event& evt) {
  if (!root) return false;
  auto* key = dynamic_cast<event_key*>(&evt);
  // The event is answered as handled although nothing changes, so a read-only editor or one with
  // "noime" takes no composed text.
  if (!key || !is_editable(v, root) || !ime_allowed(root)) return true;
  const tool::ustring text = key->composition_text;
  // The first composed text replaces the selection. An empty text only takes the previous
  // composition away and leaves the selection alone.
  if (!text.is_empty()) (void)delete_selection(v);
  (void)remove_composition(v);
  if (!text.is_empty()) (void)set_composition_text(v, key->composition_cursor, text.chars());
  root->refresh_area(v);
  return true;
}

bool richtext_ctl::on_composition_end(view* v, html::element*, event& evt) {
  if (!root) return false;
  auto* key = dynamic_cast<event_key*>(&evt);
  if (!key || !is_editable(v, root) || !ime_allowed(root)) return true;
  const tool::ustring text = key->composition_text;
  (void)delete_selection(v);
  (void)remove_composition(v);
  // The provisional characters were removed just before, and the final text goes in through
  // insert_text, so it becomes a normal step that undo knows.
  if (!text.is_empty()) (void)insert_text(v, text.chars(), bookmark());
  root->refresh_area(v);
  return true;
}

bool richtext_ctl::set_composition_text(view* v, int32_t cursor, tool::wchars chars) {
  if (chars.length == 0 || !caret.valid()) return false;
  (void)remove_composition(v);
  composition_start = composition_end = caret;
  composition_end = insert_composition_chars(v, caret, chars);
  bookmark at = composition_end;
  // An unset cursor leaves the caret behind the composed text and unset_inherit puts it at the
  // start. Any other value counts positions from the start: 2 in a text of three characters stops
  // before the third. The loop ends early when there is no further position.
  if (cursor != bookmark::unset) {
    at = composition_start;
    const int32_t steps = cursor == bookmark::unset_inherit ? 0 : cursor;
    for (int32_t i = 0; i < steps; ++i)
      if (!at.target->next_position(at, nullptr)) break;
  }
  (void)select_range(v, at, bookmark());
  return true;
}

bookmark richtext_ctl::insert_composition_chars(view* v, bookmark pos, tool::wchars chars) {
  if (!pos.valid()) return pos;
  (void)pos.normalize();
  // Only a text can take composed characters; for other nodes the position comes back unchanged
  // and the composition range stays empty.
  if (!pos.target->is_text()) return pos;
  auto* t = static_cast<html::text*>(pos.target.ptr());
  std::u16string s(t->text_chars().start, size_t(t->text_chars().length));
  const size_t at = size_t(std::clamp(pos.linear_pos(), 0, int32_t(s.size())));
  std::u16string added(chars.start, size_t(chars.length));
  // Rich text shows a composed space as a no-break space, so it survives
  // white-space collapsing while it is being composed.
  if (!is_plain_text())
    for (char16_t& c : added)
      if (c == u' ') c = 0x00A0;
  s.insert(at, added);
  (void)t->set_text_chars(tool::wchars(s.data(), int32_t(s.size())), v);
  if (element* block = t->nearest_block(false)) {
    // The text changed without a recorded step, so its block is explicitly dropped from the layout
    // and measured again.
    block->drop_layout(v);
    if (v) v->add_to_update(block, UPDATE_REMEASURE);
  }
  if (v) v->update(false);
  // The end is given as the far side of the last added character. Putting "xyz" into "ab" at 1
  // makes "axyzb" and returns index 3 with the after flag, which is offset 4.
  return bookmark(t, int32_t(at + added.size()) - 1, true);
}

void register_richtext_behavior() { register_one<richtext_ctl>("richtext"); }

}  // namespace html::behavior
