/*
 * Runs a plain text editor on a flat tree: the root's children are line elements, and the first
 * child of a line is the text node with its characters. Text from the value attribute, scripts or
 * a finished request is cut at its breaks and appended by set_text_lines; get_text_lines goes the
 * other way and joins the lines with CR LF. Because set_text_lines only appends, callers that
 * replace the content unload the children first. Typed and pasted edits go through an action,
 * which records steps for undo, while script calls change the lines directly. The selection is
 * kept as two bookmarks, anchor and caret, which turn into character offsets when text is read out
 * or copied.
 */
#include "html/behavior/richtext/plaintext.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "html/behavior/behavior.h"
#include "html/behavior/named_calls.h"
#include "html/behavior/richtext/block_ops.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "tool/engine_options.h"
#include "tool/exception.h"
#include "tool/text_lines.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// Bit 0 of the script feature mask: scripts may read and write files.
constexpr uint32_t feature_file_io = 0x1;

// The line's text node, or null when the child is no line.
html::text* line_text(const node* line) {
  if (!line || !line->is_element()) return nullptr;
  const auto* el = static_cast<const element*>(line);
  // Only the first child counts: an element that is empty or starts with something else is no
  // line, and callers skip it or refuse it on the null.
  if (el->children.is_empty() || !el->children[0]->is_text()) return nullptr;
  return static_cast<html::text*>(el->children[0].ptr());
}

// Gives the line its text node; a line holds that one child, so its child
// array is made for one.
html::text* fill_line(element* line, tool::wchars chars) {
  tool::handle<html::text> t = html::text::create(chars);
  if (line->children.is_empty()) (void)line->children.reserve(1);
  line->append_child(t.ptr(), nullptr);
  return t.ptr();
}

// How far ahead the walks over the lines fetch: the line element, then
// its child array, then its text node, each step once the one before is
// in the cache (each read depends on the one before it).
constexpr int32_t element_lookahead = 24, array_lookahead = 16, text_lookahead = 8;
// The copy fetches the characters this many lines ahead.
constexpr int32_t copy_lookahead = 8;

void prefetch_line_ahead(tool::slice<tool::handle<node>> lines, int32_t i) {
  if (i + element_lookahead < lines.length) {
    // The element's fields span its first four cache lines.
    const char* at = reinterpret_cast<const char*>(lines[i + element_lookahead].ptr());
    for (int32_t k = 0; k < 4; ++k) __builtin_prefetch(at + 64 * k);
  }
  if (i + array_lookahead < lines.length) {
    const node* n = lines[i + array_lookahead].ptr();
    // Calling begin() reads the element itself, which was asked for eight calls earlier; done
    // sooner, the read would wait for memory.
    if (n->is_element()) __builtin_prefetch(static_cast<const element*>(n)->children.begin());
  }
  if (i + text_lookahead < lines.length) {
    const node* n = lines[i + text_lookahead].ptr();
    if (n->is_element() && !static_cast<const element*>(n)->children.is_empty()) {
      const char* at = reinterpret_cast<const char*>(static_cast<const element*>(n)->children[0].ptr());
      __builtin_prefetch(at);
      __builtin_prefetch(at + 64);
    }
  }
}

// A new line element holding a text node with the characters.
tool::handle<element> make_line(tool::wchars chars) {
  tool::handle<element> line = element::create(TAG_TEXT);
  (void)fill_line(line.ptr(), chars);
  return line;
}

// Calls `fn` with each line of the text: CR, LF or CR LF end one; a line
// longer than the limit is cut. Answers whether the last line had a break.
template <typename Fn>
bool for_each_line(tool::wchars text, Fn&& fn) {
  // The pieces handed to `fn` are slices of `text`, not copies. set_text_lines depends on this,
  // since it works out a line's offset from its start pointer.
  tool::wchars line;
  bool found = false, ends_with_break = false;
  while (tool::chop_line(text, line, found)) {
    // With a limit of L, a line of 2L + 5 characters is handed out as L, L and 5. A line of
    // exactly L stays whole, so no empty piece follows it.
    while (line.length > plaintext_ctl::max_line_length) {
      fn(tool::wchars(line.start, plaintext_ctl::max_line_length));
      line = tool::wchars(line.start + plaintext_ctl::max_line_length, line.length - plaintext_ctl::max_line_length);
    }
    fn(line);
    // Overwritten on each round, so only the last line decides; a text that gives no lines answers
    // false.
    ends_with_break = found;
  }
  return ends_with_break;
}

// The lines of a text, as for_each_line cuts them.
tool::array<tool::wchars> split_text(tool::wchars text, bool& ends_with_break) {
  // Holds slices only, so the characters of `text` must outlive the array.
  tool::array<tool::wchars> lines;
  ends_with_break = for_each_line(text, [&lines](tool::wchars line) { lines.push(line); });
  return lines;
}

// Appends a new line to `root` (telling the view when given); answers its
// text node. The line joins `root` while it is empty and gets its text
// after, so each new node is linked once, while it is still in the cache.
html::text* append_line(element* root, tool::wchars chars, view* v) {
  tool::handle<element> line = element::create(TAG_TEXT);
  root->append_child(line.ptr(), v);
  return fill_line(line.ptr(), chars);
}

// The child of `root` holding the position.
element* line_of(element* root, const bookmark& pos) {
  node* n = pos.target.ptr();
  // A position on the root itself names a child by index, and an index past the end falls back to
  // the last child: with three children, index 3 gives child 2. Any other position climbs until
  // the parent is `root`, and ends at null when the node lies outside it.
  if (n == root) {
    const int32_t i = pos.linear_pos();
    node* c = i < root->children.length() ? root->children[i].ptr() : root->children.is_empty() ? nullptr : root->children.last().ptr();
    return c && c->is_element() ? static_cast<element*>(c) : nullptr;
  }
  while (n && n->parent_element() != root) n = n->parent_element();
  return n && n->is_element() ? static_cast<element*>(n) : nullptr;
}

}  // namespace

bool plaintext_ctl::attach(view* v, html::element* el) {
  root = el;
  (void)el->set_state(v, 0, STATE2_CONTENT_EDITABLE);
  // The value attribute wins over the element's content, though children already there stay in
  // front of the new lines. Without it, blank content is replaced by one empty line, and content
  // that is not blank is left alone.
  const tool::ustring value = el->attributes.get(attribute_id("value"));
  if (!value.is_empty()) {
    (void)set_text_lines(v, el, value.chars());
  } else if (is_content_blank(el)) {
    el->unload_children(v);
    tool::handle<element> line = element::create_synthetic(TAG_TEXT);
    // The empty text node is needed: line_text answers null for a childless element, so the editor
    // would have no line to put the caret or text in.
    line->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
    el->append_child(line.ptr(), v);
  }
  // An element with no valid layout yet is not queued here.
  if ((el->flags & EF_LAYOUT_VALID) && v) v->add_to_update(el, UPDATE_REMEASURE);
  return true;
}

// Looks one level down only: child elements must be empty and other nodes blank. An element with
// no children counts as blank.
bool plaintext_ctl::is_content_blank(const html::element* el) const {
  for (const auto& c : el->children) {
    if (c->is_element()) {
      if (!static_cast<element*>(c.ptr())->is_empty()) return false;
    } else if (!c->is_blank()) {
      return false;
    }
  }
  return true;
}

// The finding goes into `answer`; the return value is true either way. One line without characters
// is empty, but two such lines are not, because there is a break between them. Childless elements
// and nodes that are not elements are passed over.
bool plaintext_ctl::is_empty(const html::element* el, bool& answer) const {
  answer = true;
  bool seen_line = false;
  for (const auto& c : el->children) {
    if (!c->is_element() || static_cast<const element*>(c.ptr())->children.is_empty()) continue;
    const html::text* t = line_text(c.ptr());
    if (!t || t->text_chars().length > 0 || seen_line) {
      answer = false;
      break;
    }
    seen_line = true;
  }
  return true;
}

// Appends the lines of `text` and then sets the selection, with `start` for the anchor and `end`
// for the caret. `text` must stay alive during the call, and the old children must already be gone
// if it is to replace them.
bool plaintext_ctl::set_text_lines(view* v, html::element* el, tool::wchars text, int32_t start, int32_t end) {
  bookmark a, c;
  const bool with_selection = start != bookmark::unset && end != bookmark::unset;
  // Offsets count the source's breaks: a CR LF is two characters.
  auto place = [&](int32_t offset, tool::wchars line, html::text* t, bookmark& out) {
    // For "ab\r\ncd", offset 5 misses the first line (0 to 2) and falls in the second, which
    // starts at 4, so it lands before "d". Offset 6 lands after "d". Offset 3, between CR and LF,
    // belongs to no line and stays unplaced.
    const int32_t line_start = int32_t(line.start - text.start);
    // The first match is kept. This matters where a long line was cut: the end of one piece and
    // the start of the next are the same offset, and the earlier piece takes it.
    if (offset < line_start || offset > line_start + line.length || out.valid()) return;
    const int32_t at = offset - line_start;
    const int32_t index = std::min(std::max(at, 0), std::max(line.length - 1, 0));
    // A position at the line's end is stored as the last character plus the "after" flag. An empty
    // line has no last character, so it gets index 0 without the flag.
    out = bookmark(t, index, at == line.length && line.length > 0);
  };
  auto add = [&](tool::wchars line, view* tell) {
    html::text* t = append_line(el, line, tell);
    if (with_selection) {
      place(start, line, t, a);
      place(end, line, t, c);
    }
  };
  // Lines are made and appended as the text is cut, with the indexes kept
  // current; the view hears of them once, from the last append.
  el->update_child_indexes();
  // A line waits here for one round, because only when the cutting is over is it known which
  // append comes last and must tell the view. For "a\nb", "a" is added silently when "b" turns up,
  // and "b" is then added with the view.
  tool::wchars held;
  bool holding = false;
  const bool ends_with_break = for_each_line(text, [&](tool::wchars line) {
    if (holding) add(held, nullptr);
    held = line;
    holding = true;
  });
  if (holding && !ends_with_break) {
    add(held, v);
  } else {
    // The empty last line (after a final break, or of an empty text)
    // starts at the text's end: offsets there select into it.
    if (holding) add(held, nullptr);
    add(tool::wchars(text.length > 0 ? text.start + text.length : text.start, 0), v);
  }
  el->drop_layout(v);
  // The first caret stop is found in the first line (one kept from before
  // the new lines, when there is one): only that line is set up now; the
  // others wait for the view's next layout pass.
  if (element* first = v ? el->first_element_child() : nullptr) (void)first->ensure_layout(v);
  // If either end found no place, both are dropped for the first caret stop, so a half-known
  // selection is never set.
  if (!a.valid() || !c.valid()) a = c = el->next_caret_stop(v, el->start_position());
  (void)select_range(v, c, a);
  // The lines went in without an action, so older undo steps would no longer match the tree.
  clear_history();
  return true;
}

// Offsets count into the returned text, with two characters for a break: for lines "ab" and "cd",
// a caret before "d" is 2 + 2 + 1 = 5. An end that is not in a line's text node gives -1.
tool::ustring plaintext_ctl::get_text_lines(int32_t& anchor_offset, int32_t& caret_offset) const {
  tool::ustring out;
  anchor_offset = caret_offset = -1;
  if (!root) return out;
  // One walk over the lines gathers their characters and the offsets, and
  // the copy reads that list in order: the nodes of a million lines lie far
  // apart in memory, so each is read once, fetched a few lines ahead.
  const tool::slice<tool::handle<node>> lines = root->children.as_slice();
  tool::array<tool::wchars> parts;
  if (!parts.reserve(lines.length)) return out;
  const node* anchor_node = anchor.valid() ? anchor.target.ptr() : nullptr;
  const node* caret_node = caret.valid() ? caret.target.ptr() : nullptr;
  int64_t total = 0, anchor_at = -1, caret_at = -1;
  for (int32_t i = 0; i < lines.length; ++i) {
    prefetch_line_ahead(lines, i);
    const html::text* t = line_text(lines[i].ptr());
    if (!t) continue;
    // The break is counted before each part but the first, and tied to the parts gathered rather
    // than to `i`, so children that are no lines add none. The copy below must place breaks by the
    // same rule, or it would overrun the buffer.
    if (!parts.is_empty()) total += 2;
    if (t == anchor_node) anchor_at = total + anchor.linear_pos();
    if (t == caret_node) caret_at = total + caret.linear_pos();
    const tool::wchars chars = t->text_chars();
    // These slices point into the text nodes, so no line may change until the copy is finished.
    parts.push(chars);
    total += chars.length;
  }
  // Sized once: a million lines would otherwise copy the text as it grows.
  if (total > INT32_MAX || (total > 0 && !out.set_length(int32_t(total), false))) return out;
  // Set only after the size check, so a text too long or a failed allocation leaves both at -1,
  // and copy stops on that.
  anchor_offset = int32_t(anchor_at);
  caret_offset = int32_t(caret_at);
  // Null only when the total is 0. Then there is at most one part, and it is empty, so nothing is
  // written through it; a second part would already have added 2 for its break.
  char16_t* to = total > 0 ? out.target().start : nullptr;
  int32_t at = 0;
  for (int32_t k = 0; k < parts.length(); ++k) {
    if (k + copy_lookahead < parts.length()) __builtin_prefetch(parts[k + copy_lookahead].start);
    if (k > 0) {
      to[at++] = u'\r';
      to[at++] = u'\n';
    }
    const tool::wchars chars = parts[k];
    // An empty part may have a null start, which memcpy must not be given even for zero bytes.
    if (chars.length > 0) std::memcpy(to + at, chars.start, size_t(chars.length) * sizeof(char16_t));
    at += chars.length;
  }
  return out;
}

bool plaintext_ctl::set_value(view* v, html::element* el, const tool::value& value) {
  el->unload_children(v);
  // Null and undefined stand for an empty text, which still leaves one empty line; other values
  // are printed.
  const tool::ustring text = value.is_null() || value.is_undefined() ? tool::ustring() : value.print();
  return set_text_lines(v, el, text.chars());
}

bool plaintext_ctl::get_value(view*, html::element*, tool::value& out) {
  int32_t a = 0, c = 0;
  out = tool::value::from_string(get_text_lines(a, c));
  return true;
}

bool plaintext_ctl::copy(view* v) {
  (void)v;
  // An empty selection is refused before the clipboard is touched, so what it held stays there.
  if (!anchor.valid() || !caret.valid() || anchor.equals_exact(caret)) return false;
  int32_t a = -1, c = -1;
  const tool::ustring all = get_text_lines(a, c);
  if (a < 0 || c < 0) return false;
  // The caret may come before the anchor. In "ab\r\ncd" with anchor 5 and caret 1, the range is 1
  // to 5 and "b\r\nc" is copied, break included.
  const int32_t from = std::min(a, c), to = std::min(std::max(a, c), all.length());
  clipboard::empty();
  return clipboard::put_text(tool::wchars(all.c_str() + from, to - from));
}

// Only the plain text form of the data is used; without one the answer is false and nothing
// changes.
bool plaintext_ctl::insert_clipboard_data(view* v, const clipboard::data& data, const bookmark& at) {
  const clipboard::item* text = data.find_text();
  return text && insert_text(v, text->text.chars(), at);
}

bool plaintext_ctl::perform_insert_text(view* v, action& t, bookmark start, bookmark end, tool::wchars chars) {
  (void)remove_composition(v);
  // Both ends must lie in the editor before anything is altered, since a refusal here does no
  // undo.
  if (!start.valid() || !end.valid() || !root || !start.target->is_descendant_of(root, true) ||
      !end.target->is_descendant_of(root, true))
    return false;
  bool ends_with_break = false;
  const tool::array<tool::wchars> lines = split_text(chars, ends_with_break);
  // One line without a break needs no split, so the general rich text insert does it.
  if (lines.length() <= 1 && !ends_with_break) return richtext_ctl::perform_insert_text(v, t, start, end, chars);
  // Remembers where the action's steps stood on entry. A failure then undoes only what was added
  // here and keeps steps recorded earlier in `t`.
  atomic_action* mark = t.first.ptr();
  try {
    (void)select_range(v, bookmark(), bookmark());
    t.kind = 1;
    bookmark pos = start;
    if (start.differs_exact(end)) {
      // A selection made backwards has its ends swapped here, so that remove_range gets them in
      // document order.
      order_positions(start, end);
      pos = remove_range(v, this, t, start, end, false);
    }
    tool::check(pos.valid(), "pos");
    for (int32_t i = 0; i < lines.length(); ++i) {
      if (pos.target->is_element()) {
        // A line without its text node gets one.
        tool::handle<html::text> fresh = html::text::create(tool::wchars());
        (void)insert_node(this, v, t, static_cast<element*>(pos.target.ptr()), pos.linear_pos(), fresh.ptr());
        pos = bookmark(fresh.ptr(), 0, false);
      }
      if (lines[i].length) (void)insert_chars(this, v, t, pos, lines[i]);
      // A split follows each inserted line that had a break: "x\ny" takes two rounds and one
      // split, while "x\ny\n" takes two rounds and two splits, leaving the caret on the new last
      // line.
      if (i + 1 == lines.length() && !ends_with_break) break;
      // Looked up before the split, as the fallback below needs it both as the model for the new
      // line and for its index.
      element* line = line_of(root, pos);
      tool::check(line != nullptr, "line");
      bool split = false;
      bookmark none;
      tool::handle<node> second = split_up_to(t, pos, root, true, split, none, true, v, this);
      if (second && second->is_element() && line_text(second.ptr())) {
        pos = bookmark(line_text(second.ptr()), 0, false);
      } else {
        // When the split gives no second half with a text node, an empty line is put right after
        // this one, so the next round has somewhere to write. It goes in through insert_node with
        // `t` so that undo covers it.
        tool::handle<element> copy = line->clone_element(false, true);
        copy->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
        (void)insert_node(this, v, t, root, line->node_index() + 1, copy.ptr());
        pos = bookmark(copy->children[0].ptr(), 0, false);
      }
    }
    if (v) v->update(true);
    (void)select_range(v, pos, bookmark());
    return true;
  } catch (const tool::exception&) {
    // Takes back the steps since `mark`, so a failure does not leave half of the text in the
    // document.
    undo_since(t, mark, v, this);
    return false;
  }
}

// In a line "ab", a break at 2 adds an empty line below and moves the caret there; at 0 it adds
// one above and the caret stays before "a"; at 1 it splits the line and the caret goes before "b".
bool plaintext_ctl::perform_insert_break(view* v, bookmark start, bookmark end) {
  (void)remove_composition(v);
  settle(v);
  // The length is written by hand and must match the literal.
  return run_action(v, tool::wchars(u"insert break", 12), [&](action& t) {
    bookmark pos = start;
    if (start.differs_exact(end)) {
      order_positions(start, end);
      pos = remove_range(v, this, t, start, end, false);
    }
    if (!pos.valid() || !root) return false;
    // A handle keeps the line alive while the tree around it changes.
    tool::handle<element> line(line_of(root, pos));
    if (!line) return false;
    html::text* text = line_text(line.ptr());
    // A line without a text node counts as being at its end, so the new line goes below it. On an
    // empty line both tests hold, and at_end wins in the choices that follow.
    const bool at_end = text ? pos.target.ptr() == text && pos.linear_pos() >= text->text_chars().length
                             : true;
    const bool at_start = text ? pos.target.ptr() == text && pos.linear_pos() == 0 : false;
    // A position on the element of a line that has text is treated like its start: the new line
    // goes above, and the caret moves to the start of the old text.
    if (at_end || at_start || pos.target.ptr() == line.ptr()) {
      tool::handle<element> copy = line->clone_element(false, true);
      copy->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
      const int32_t index = line->node_index() + (at_end ? 1 : 0);
      (void)insert_node(this, v, t, root, index, copy.ptr());
      pos = at_end ? bookmark(copy->children[0].ptr(), 0, false) : (text ? bookmark(text, 0, false) : pos);
    } else {
      bool split = false;
      bookmark none;
      tool::handle<node> second = split_up_to(t, pos, root, true, split, none, true, v, this);
      if (second && line_text(second.ptr())) pos = bookmark(line_text(second.ptr()), 0, false);
    }
    if (v) v->update(true);
    (void)select_range(v, pos, bookmark());
    return true;
  });
}

bool plaintext_ctl::save_lines(const tool::string& path) const {
  // Binary mode keeps the written CR LF as it is; text mode on Windows would turn its LF into
  // another CR LF.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  const int32_t count = root ? root->children.length() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const html::text* t = line_text(root->children[i].ptr());
    if (!t) continue;
    const tool::string bytes = tool::to_utf8(t->text_chars());
    ok &= std::fwrite(bytes.c_str(), 1, size_t(bytes.length()), f) == size_t(bytes.length());
    if (i + 1 < count) ok &= std::fwrite("\r\n", 1, 2, f) == 2;
  }
  // fclose comes first in the test so that the file is closed even after a failed write. Its own
  // result counts too, because buffered bytes may only reach the disk then.
  return std::fclose(f) == 0 && ok;
}

bool plaintext_ctl::on_data_arrived(view* v, html::element* el, request* rq) {
  // Only the request being waited for may replace the text; an answer to any other one is ignored.
  if (!root || !rq || rq != pending_request.ptr()) return false;
  // With any other delivery state the present lines stay as they are.
  if (rq->delivery_state != 0 && rq->delivery_state != 255 && rq->delivery_state != -1) return false;
  const tool::ustring text = tool::from_utf8(tool::chars(reinterpret_cast<const char*>(rq->data.begin()), rq->data.length()));
  el->unload_children(v);
  return set_text_lines(v, el, text.chars());
}

namespace {

// Null when the asset belongs to another kind of controller; the item functions below then answer
// 0.
plaintext_ctl* plaintext_of(vom_asset_t* self) { return dynamic_cast<plaintext_ctl*>(ctl::from_vom_asset(self)); }

// The line at a numeric key, or null.
element* line_at(plaintext_ctl* editor, const vorlix_value* key) {
  // The cast relies on tool::value having the same layout as vorlix_value, as do the casts of
  // results and values below.
  const tool::value& index = *reinterpret_cast<const tool::value*>(key);
  element* root = editor ? editor->root : nullptr;
  if (!root || !index.is_number()) return nullptr;
  const double at = index.as_double(-1);
  if (!(at >= 0) || at >= double(root->children.length())) return nullptr;
  node* line = root->children[int32_t(at)].ptr();
  return line_text(line) ? static_cast<element*>(line) : nullptr;
}

int32_t get_line_item(vom_asset_t* self, const vorlix_value* key, vorlix_value* result) {
  element* line = line_at(plaintext_of(self), key);
  if (!line) return 0;
  *reinterpret_cast<tool::value*>(result) = tool::value::from_string(tool::ustring(line_text(line)->text_chars()));
  return 1;
}

int32_t set_line_item(vom_asset_t* self, const vorlix_value* key, const vorlix_value* value) {
  plaintext_ctl* editor = plaintext_of(self);
  element* line = line_at(editor, key);
  view* v = line ? line->get_view() : nullptr;
  if (!line) return 0;
  (void)line_text(line)->set_text_chars(reinterpret_cast<const tool::value*>(value)->to_string().chars(), v);
  if (v) v->add_to_update(line, UPDATE_REMEASURE);
  return 1;
}

// Iteration keeps its place in the editor: the next line's text, until a
// line that is not a line of text ends it; the key -1 starts again.
int32_t next_line_item(vom_asset_t* self, const vorlix_value* given, vorlix_value* result) {
  plaintext_ctl* editor = plaintext_of(self);
  if (!editor) return 0;
  // A key that is not an integer reads as 0, so it carries the iteration on and does not restart
  // it.
  if (reinterpret_cast<const tool::value*>(given)->get_int(0) < 0) {
    editor->iteration_place = 0;
    return 0;
  }
  const tool::value key = tool::value::from_int(editor->iteration_place);
  element* line = line_at(editor, reinterpret_cast<const vorlix_value*>(&key));
  if (!line) {
    // Set back to the start, so the next loop over the editor begins at the first line.
    editor->iteration_place = 0;
    return 0;
  }
  ++editor->iteration_place;
  *reinterpret_cast<tool::value*>(result) = tool::value::from_string(tool::ustring(line_text(line)->text_chars()));
  return 1;
}

}  // namespace

// The tables are built on a thread's first call and live as long as the thread, so the pointer
// returned must not be kept past it or passed to another thread.
const vom_passport_t* plaintext_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("selectAll", 0),  VX_NAMED_METHOD("selectRange", 4), VX_NAMED_METHOD("insertLine", 2),
      VX_NAMED_METHOD("removeLine", 2), VX_NAMED_METHOD("appendLine", 1),  VX_NAMED_METHOD("load", 1),
      VX_NAMED_METHOD("save", 1),       VX_NAMED_METHOD("update", 2),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_RW_PROPERTY("content"),     VX_NAMED_PROPERTY("lines"),         VX_NAMED_PROPERTY("selectionStart"),
      VX_NAMED_PROPERTY("selectionEnd"),   VX_NAMED_PROPERTY("selectionText"), VX_NAMED_PROPERTY("isModified"),
  };
  // The counts 8 and 6 are written by hand and must be changed along with the two tables above.
  thread_local const vom_passport_t passport{vorlix::name_atom("plaintext"), methods, 8, properties, 6,
                                             &get_line_item, &set_line_item, &next_line_item};
  return &passport;
}

// Picks a branch by name and argument count, so "content" with no argument reads and with one
// argument writes. The branches above the test of `v` work without a view.
bool plaintext_ctl::on_script_call(view* v, html::element* el, method_params& params) {
  if (!root || el != root) return false;
  const tool::string& name = params.name;
  const int32_t argc = params.arguments.length();
  auto is = [&](const char* n) { return name == tool::string(n); };
  auto arg = [&](int32_t i) -> const tool::value& { return params.arguments[i]; };
  auto reply = [&](const tool::value& value) {
    params.result = value;
    return true;
  };
  auto lines_from = [&](const tool::value& value, int32_t index) {
    if (value.is_string()) {
      (void)root->insert_child(index, make_line(value.to_string().chars()).ptr(), v);
      return true;
    }
    const tool::value list = list_of(value);
    if (!list.is_array()) return false;
    // A list gives one line per item, in order: inserting two items at index 2 puts them at 2 and
    // 3. A string, handled above, becomes a single line.
    int32_t i = 0;
    for (const tool::value& item : list.elements())
      (void)root->insert_child(index + i++, make_line(item.print().chars()).ptr(), v);
    if (v) v->add_to_update(root, UPDATE_REMEASURE);
    return true;
  };
  auto write_file = [&](const tool::value& url, bool named_call) {
    // A page that came from the network writes no files, whatever the mask.
    document* page = root->get_document();
    if (!(vorlix::script_feature_mask.load() & feature_file_io) || (page && page->from_network()))
      return reply(tool::value::from_error_message("file I/O is disabled"));
    tool::string path = tool::to_utf8(url.to_string().chars());
    // A relative name is resolved against the page's URL, and this must come before the change to
    // a file path, since it works on URLs. Without a page or a URL the name is used as given.
    if (page && !page->url().is_empty()) path = tool::combine_url(tool::to_utf8(page->url().chars()).chars(), path.chars());
    path = tool::to_utf8(tool::url::file_url_to_path(path.chars()).chars());
    const bool ok = save_lines(path);
    // Only a complete write marks the text as saved, so a failed one does not pass for saved.
    if (ok) mark_saved(v);
    if (named_call)
      return reply(ok ? tool::value::from_bool(true) : tool::value::from_error_message("failed to save document"));
    return reply(tool::value::from_bool(ok));
  };
  if (is("getContent") && argc == 0) {
    int32_t a = -1, c = -1;
    tool::value out = tool::value::make_array(0);
    out.push(tool::value::from_string(get_text_lines(a, c)));
    // An end outside the lines is handed to the script as an empty value, not as -1.
    out.push(a < 0 ? tool::value() : tool::value::from_int(a));
    out.push(c < 0 ? tool::value() : tool::value::from_int(c));
    return reply(out);
  }
  if (is("content") && argc == 0) {
    int32_t a = -1, c = -1;
    return reply(tool::value::from_string(get_text_lines(a, c)));
  }
  if (is("lines") && argc == 0) {
    int32_t count = 0;
    for (const auto& c : root->children) count += c->is_element() ? 1 : 0;
    return reply(tool::value::from_int(count));
  }
  if ((is("selectionStart") || is("selectionEnd")) && argc == 0) {
    // [line index, offset in the line]; empty when the end is not in a line.
    const bookmark& end = is("selectionStart") ? anchor : caret;
    tool::value out = tool::value::make_array(0);
    element* line = end.valid() && end.target->parent_element() && end.target->parent_element()->parent_element() == root
                        ? end.target->parent_element()
                        : nullptr;
    if (line) {
      out.push(tool::value::from_int(line->element_index()));
      out.push(tool::value::from_int(end.linear_pos()));
    }
    return reply(out);
  }
  // Without a view, all names not answered above get false here, and the base class is not asked.
  if (!v) return reply(tool::value::from_bool(false));
  if (is("selectionText") && argc == 0)
    return reply(tool::value::from_string(caret.valid() ? selection_as_text(v) : tool::ustring()));
  if (is("selectAll") && argc == 0) {
    // The anchor at the text's end, the caret at its start.
    v->ensure_size(root);
    // select_range takes the caret first and the anchor second.
    return reply(tool::value::from_bool(select_range(v, root->first_caret_position(v), root->last_caret_position(v))));
  }
  if (is("content") && argc == 1) {
    const tool::value& value = arg(0);
    if (value.is_string()) {
      root->unload_children(v);
      return reply(tool::value::from_bool(set_text_lines(v, root, value.to_string().chars())));
    }
    // Other types are refused before the children are unloaded, so a wrong argument does not wipe
    // the text.
    if (!is_list(value)) return reply(tool::value::from_bool(false));
    root->unload_children(v);
    return reply(tool::value::from_bool(lines_from(value, 0)));
  }
  if (is("setContent") && (argc == 1 || argc == 3)) {
    root->unload_children(v);
    // One argument leaves both offsets unset, which puts the caret at the first stop. With three,
    // an offset that is not an integer counts as 0.
    const int32_t s = argc == 3 && arg(1).is_int() ? arg(1).get_int() : argc == 3 ? 0 : bookmark::unset;
    const int32_t e = argc == 3 && arg(2).is_int() ? arg(2).get_int() : argc == 3 ? 0 : bookmark::unset;
    return reply(tool::value::from_bool(set_text_lines(v, root, arg(0).to_string().chars(), s, e)));
  }
  if (is("emptyDocument") && argc == 0) {
    root->unload_children(v);
    // One empty line stays, as in attach, so there is still a line to type in.
    root->append_child(make_line(tool::wchars()).ptr(), v);
    return reply(tool::value::from_bool(true));
  }
  if (is("insertLine") && argc == 2) return reply(tool::value::from_bool(lines_from(arg(1), arg(0).to_int())));
  if (is("appendLine") && argc == 1) return reply(tool::value::from_bool(lines_from(arg(0), root->children.length())));
  if (is("removeLine") && argc >= 1) {
    const int32_t index = arg(0).to_int();
    const int32_t count = argc > 1 ? arg(1).to_int() : 1;
    if (index >= 0 && index < root->children.length()) {
      // A count below 1 removes one line, and the range stops at the last child: index 3 with
      // count 4 among five children gives 5, so children 4 and 3 go.
      const int32_t stop = std::min(root->children.length(), index + std::max(count, 1));
      // Runs backwards because each removal shifts the children behind it, which would make a
      // rising index skip some.
      for (int32_t i = stop - 1; i >= index; --i) (void)root->children[i]->remove(true, v);
      if (v) v->add_to_update(root, UPDATE_REMEASURE);
    }
    return reply(tool::value::from_bool(true));
  }
  if (is("selectRange") && argc >= 2) {
    auto at = [&](int32_t line, int32_t offset, bookmark& out) {
      if (line < 0 || line >= root->children.length()) return false;
      html::text* t = line_text(root->children[line].ptr());
      if (!t) return false;
      const int32_t length = t->text_chars().length;
      // Offsets outside the line are pulled in: in "ab", -1 gives the start and 9 gives the place
      // after "b".
      out = offset < 0 || length == 0 ? bookmark(t, 0, false)
            : offset >= length        ? bookmark(t, length - 1, true)
                                      : bookmark(t, offset, false);
      return true;
    };
    auto int_arg = [&](int32_t i) { return i < argc ? arg(i).to_int() : 0; };
    bookmark s, e;
    // Both ends must name a line with a text node; otherwise the selection stays as it was.
    if (!at(int_arg(0), int_arg(1), s) || !at(int_arg(2), int_arg(3), e)) return reply(tool::value::from_bool(false));
    return reply(tool::value::from_bool(select_range(v, e, s)));
  }
  if (is("load") && argc == 1) return reply(tool::value::from_bool(request_content(v, tool::to_utf8(arg(0).to_string().chars()).chars())));
  if (is("loadDocument") && argc == 1) {
    if (arg(0).is_undefined()) return true;
    return reply(tool::value::from_bool(request_content(v, tool::to_utf8(arg(0).to_string().chars()).chars())));
  }
  if (is("save") && argc == 1) return write_file(arg(0), false);
  if (is("saveDocument") && argc == 1) {
    if (arg(0).is_undefined()) return false;
    return write_file(arg(0), true);
  }
  // Names without a branch here, such as "update" and "isModified" from the tables above, are left
  // to the rich text base.
  return richtext_ctl::on_script_call(v, el, params);
}

void register_plaintext_behavior() { register_one<plaintext_ctl>("plaintext"); }

}  // namespace html::behavior
