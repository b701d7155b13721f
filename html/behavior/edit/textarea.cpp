/*
 * Backs plain text boxes, one-line boxes and password boxes with a text node inside the owner
 * element, and edits that node in place. Typed or pasted text goes through insert_typed_char or
 * insert_text to insert_chars, and removals go to delete_range; both call splice_buffer, then
 * on_text_changed, and push undo records. Caret and anchor are bookmarks, but the arithmetic uses
 * offsets from offset_of and position_at. A password box keeps its real text apart and shows mask
 * characters, so buffer_offset and shown_offset translate between the two. An attach must set
 * owner first; after detach clears it, the editing methods refuse.
 */
#include "html/behavior/edit/textarea.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>

#include "html/behavior/behavior.h"
#include "gool/graphics.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/command_routes.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/edit_commands.h"
#include "html/dom/element.h"
#include "html/dom/element_text_layout.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/text_paint.h"
#include "gool/font.h"
#include "tool/spell_checker.h"
#include "tool/unicode.h"

namespace html::behavior {

namespace {

// Process-wide state shared by the text boxes of all views. The two hooks stay null until their
// setters run, so callers test them first.
std::atomic<int32_t> beeps{0};
beep_hook installed_beep = nullptr;
spell_checker_provider installed_checker = nullptr;

// Element timers of the text boxes.
constexpr uint64_t blink_timer = 0;
// on_timer tells the two timers apart by key, so this must differ from blink_timer.
constexpr uint64_t spellcheck_timer = 6;
constexpr int32_t blink_period_ms = 500;
constexpr int32_t spellcheck_delay_ms = 400;
constexpr int32_t timer_kind = 1;
// Applies when "maxlength" gives no number, so a box without the attribute still stops at 4096
// UTF-16 units. An explicit 0 lifts the limit.
constexpr int32_t default_max_length = 4096;
// Behavior events the text boxes raise.
constexpr uint32_t evt_changing = 3;
constexpr uint32_t evt_input = 4;
// The inactive selection's alpha in text boxes.
constexpr uint8_t inactive_alpha = 127;

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// 1 word characters, 0 white space, 2 others.
int32_t char_class(char16_t c) {
  if (tool::is_space(c)) return 0;
  if (tool::uchar_is(c, tool::umask_word_char, 0)) return 1;
  return 2;
}

// A surrogate pair counts once and an unpaired surrogate counts as one too: "a", a pair and "b"
// are four units but three code points. The password mask relies on this count for its length.
int32_t code_points(tool::wchars text) {
  int32_t n = 0;
  for (int32_t i = 0; i < text.size(); ++i) {
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) ++i;
    ++n;
  }
  return n;
}

// The CAPTION rule: a caption standing for its parent reads the parent's.
html::element* attribute_source(html::element* el) {
  // A caption without the synthetic flag keeps its own attributes, even inside another control.
  if (el && el->tag_id() == tag("caption") && el->state.has_low(STATE_SYNTHETIC) && el->parent_element())
    return el->parent_element();
  return el;
}

// A boolean attribute or same-named parameter.
bool flag_param(view* v, html::element* el, const char* name) {
  // The attribute wins over the parameter. Its mere presence means true, even when empty; "false"
  // and "no" turn it off, and the parameter is then not consulted.
  if (has_attribute(el, name)) {
    tool::ustring text = attribute_text(el, name);
    return !(text.equals(tool::wchars(u"false", 5)) || text.equals(tool::wchars(u"no", 2)));
  }
  tool::value p = element_param(v, el, tool::chars::from_cstr(name));
  return !p.is_undefined() && p.to_int() != 0;
}

int32_t font_pixels(view* v, html::element* el) {
  style* s = el->used_style_of(v);
  if (!s) return 0;
  tool::handle<gool::font> f = v->get_font(s);
  return f ? int32_t(f->size) : 0;
}

// The line-height in pixels when the style sets a length one; else 0.
int32_t line_height_pixels(view* v, html::element* el) {
  style* s = el->used_style_of(v);
  if (!s || !s->character.line_height.is_set()) return 0;
  const length_spec& lh = s->character.line_height;
  const int32_t size = font_pixels(v, el);
  // Values are held in thousandths, so 150% is 150000 and 1.5 is 1500. With a 16 pixel font both
  // give 24. The 64-bit product keeps a large value from overflowing before the division.
  if (lh.unit == LU_PERCENT) return int32_t(int64_t(size) * std::max(0, lh.value) / 100000);
  if (lh.unit == LU_NUMBER) return int32_t(int64_t(size) * std::max(0, lh.value) / 1000);
  length_spec font_size = s->character.font_size;
  return lh.to_pixels(font_size, 0, 0, nullptr);
}

gool::argb with_alpha(gool::argb c, uint8_t alpha) {
  c.a = alpha;
  return c;
}

}  // namespace

bool paint_with_selection(view* v, gool::graphics* g, html::element* el, const gool::rect& clip, gool::point at,
                          selection_ctx* selection) {
  element_painter* painter = installed_element_painter();
  if (!v || !g || !el || !painter) return false;
  // The selection is lent to the view for the time of this call. The previous one is put back
  // afterwards so that an enclosing paint carries on with its own.
  selection_ctx* previous = v->paint_selection;
  v->paint_selection = selection;
  // FIXME: a clipping element's rounded corners do not clip its items here.
  painter->draw_items(v, g, *el, clip, at);
  v->paint_selection = previous;
  return true;
}

void set_beep_hook(beep_hook hook) { installed_beep = hook; }
void beep(uint32_t type) {
  // Counted even when no hook is installed, so beep_count reports refusals without any sound.
  beeps.fetch_add(1);
  if (installed_beep) installed_beep(type);
}
int32_t beep_count() { return beeps.load(); }

void set_spell_checker_provider(spell_checker_provider provider) { installed_checker = provider; }

tool::handle<tool::spell_checker> spell_checker_for_language(const tool::ustring& language) {
  return installed_checker ? installed_checker(language) : tool::handle<tool::spell_checker>();
}

// ---- the filter ---------------------------------------------------------------------

char_filter::char_filter(tool::wchars text) {
  // The text is read left to right: "0~9" admits the digits, while "^0~9" starts from all
  // characters and removes the digits. A "~" standing first, or right after "^", is a plain
  // character because it has no left end to form a range with.
  int32_t i = 0;
  bool add = true;
  if (i < text.size() && text[i] == u'^') {
    std::fill(std::begin(bits_), std::end(bits_), ~0u);
    add = false;
    ++i;
  }
  if (i < text.size() && text[i] == u'~') set(text[i++], add);
  while (i < text.size()) {
    const char16_t c = text[i];
    // The range form is tried before the backslash escape, and needs a character on both sides of
    // "~". A reversed range such as "9~0" adds nothing, as the loop does not run.
    if (i + 2 < text.size() && text[i + 1] == u'~') {
      const char16_t last = text[i + 2];
      // The counter is 32 bits wide so that a range ending at 0xFFFF terminates; a char16_t would
      // wrap to 0 and loop forever.
      for (uint32_t x = c; x <= last; ++x) set(char16_t(x), add);
      i += 3;
    } else if (c == u'\\' && i + 1 < text.size()) {
      set(text[i + 1], add);
      i += 2;
    } else {
      set(c, add);
      ++i;
    }
  }
}

// One bit per UTF-16 unit, 32 to a word: 0x41 lands in word 2, bit 1. A later entry overrides an
// earlier one for the same character.
void char_filter::set(char16_t c, bool on) {
  if (on)
    bits_[c >> 5] |= 1u << (c & 31);
  else
    bits_[c >> 5] &= ~(1u << (c & 31));
}

// ---- content and offsets ------------------------------------------------------------

node* textarea_ctl::text_node() const {
  // The first text child is the editable one. In a multi-line box the second text child is the
  // fixed line feed, which the methods here leave out of the text.
  if (!owner) return nullptr;
  for (const auto& c : owner->children)
    if (c->is_text()) return c.ptr();
  return nullptr;
}

tool::wchars textarea_ctl::text_chars() const {
  node* n = text_node();
  return n ? n->text_chars() : tool::wchars();
}

// Turns any bookmark into an offset within 0 and the text length. An invalid one counts as 0, so
// callers that must tell "no caret" from "caret at the start" have to check valid() themselves.
int32_t textarea_ctl::offset_of(const bookmark& pos) const {
  node* n = text_node();
  const int32_t length = text_chars().size();
  if (!pos.valid() || !n) return 0;
  if (pos.target.ptr() != n) {
    // The trailing "\n" node of a textarea, or the element itself: an end
    // or a start.
    if (pos.target.ptr() == owner) return pos.linear_pos() == 0 ? 0 : length;
    return length;
  }
  return std::clamp(pos.linear_pos(), 0, length);
}

// The counterpart of offset_of. Offset 0 stands before the first character; any other stands after
// the character to its left, so offset 5 is built from character 4. Out-of-range offsets are
// clamped, and without a text node the result is invalid.
bookmark textarea_ctl::position_at(int32_t offset) const {
  node* n = text_node();
  if (!n) return bookmark();
  const int32_t length = n->text_chars().size();
  offset = std::clamp(offset, 0, length);
  return offset == 0 ? bookmark(n, 0, false) : bookmark(n, offset - 1, true);
}

// Restores the child layout the offsets depend on: one text node first, plus a "\n" node in a
// multi-line box. The buffer methods call it before reading or writing because scripts or the
// parser may have left other children. It answers true when it had to rebuild, and bookmarks into
// the old nodes then no longer point at the text.
bool textarea_ctl::normalise_content(view* v) {
  if (!owner) return false;
  int32_t texts = 0;
  bool only_texts = true;
  for (const auto& c : owner->children) c->is_text() ? (void)++texts : (void)(only_texts = false);
  const bool shaped = is_multiline() ? (only_texts && texts == 2 && owner->children[1]->text_chars().equals(tool::wchars(u"\n", 1)))
                                     : (!owner->children.is_empty() && owner->children[0]->is_text());
  if (shaped) return false;
  tool::ustring content = owner->text_content();
  // With two text children, a final line feed is taken as the closing node's and dropped, since a
  // new one is appended below. Otherwise each rebuild would lengthen the text by one line.
  if (is_multiline() && content.length() > 0 && content.chars().last() == u'\n' && texts == 2 && only_texts)
    content = tool::ustring(content.chars().substr(0, content.length() - 1));
  // Keeps the element alive while its children are unloaded and replaced.
  tool::handle<html::element> hold(owner);
  for (const auto& c : owner->children) c->unload(v);
  owner->remove_children(0, owner->children.length(), v);
  owner->append_child(text::create(content.chars()).ptr(), v);
  if (is_multiline()) owner->append_child(text::create(tool::wchars(u"\n", 1)).ptr(), v);
  if (v) {
    v->request_relayout(owner, 0);
    owner->drop_layout(v);
    v->refresh_element(owner);
  }
  return true;
}

// Returns a copy, so the caller may change the text while holding it. buffer_chars gives a view
// into the node instead, which a later edit can invalidate.
tool::ustring textarea_ctl::text_buffer(view* v) {
  (void)normalise_content(v);
  return tool::ustring(text_chars());
}

tool::ustring edit_ctl::text_buffer(view* v) { return textarea_ctl::text_buffer(v); }

tool::wchars textarea_ctl::buffer_chars(view* v) {
  (void)normalise_content(v);
  return text_chars();
}

// Writes the text alone: no undo record, no event and no caret update. The caller follows it with
// on_text_changed or its own relayout.
void textarea_ctl::store_buffer(view* v, const tool::ustring& text) {
  (void)normalise_content(v);
  if (node* n = text_node()) (void)n->set_text_chars(text.chars(), v);
}

// Edits the text node's characters where they are: typing at the end costs
// the typed characters, not a copy of the whole text.
bool textarea_ctl::splice_buffer(view* v, int32_t from, int32_t to, tool::wchars insert) {
  (void)normalise_content(v);
  // Replaces [from, to) by the insertion. With "abcd", from 1, to 3 and "X", the tail "d" is
  // saved, the text is cut to "a", then "X" and "d" are appended, giving "aXd".
  auto* t = dynamic_cast<html::text*>(text_node());
  if (!t) return false;
  text_data& d = t->data;
  const int32_t length = d.length();
  from = std::clamp(from, 0, length);
  to = std::clamp(to, from, length);
  // Characters that lie in the text itself move with it: copy them first.
  tool::ustring own;
  // std::less gives a total order even for pointers into unrelated arrays, where a plain < would
  // be unspecified.
  const std::less<const char16_t*> before;
  if (!before(insert.start, d.begin()) && before(insert.start, d.end())) {
    own = tool::ustring(insert);
    insert = own.chars();
  }
  // Room for the longer text first, so that nothing below can fail
  // half-way (the growth is amortised: typing does not reallocate).
  if (!d.append(insert) || !d.size(length) || !splice_tail_.assign(d.as_slice().substr(to))) return false;
  (void)d.size(from);
  (void)d.append(insert);
  (void)d.append(splice_tail_.as_slice());
  // When marks are in use, their array has to stay as long as the text.
  if (!t->marks.is_empty()) t->marks.size(d.length());
  // The notice a text node gives for new characters: its block re-measures.
  if (v)
    if (html::element* block = t->nearest_block(true)) {
      block->drop_layout(v);
      (void)v->add_to_update(block, UPDATE_REMEASURE);
    }
  return true;
}

// Runs after each edit of the buffer, and password_ctl extends it to redraw its mask. It raises no
// event; notify_input does that once the caret is in place.
void textarea_ctl::on_text_changed(view* v) {
  if (!owner || !v) return;
  v->refresh_element(owner);
  owner->drop_layout(v);
  (void)v->request_relayout(owner, 0);
  update_empty_state(v);
}

// Writes the element's state just when emptiness changes, so repeated calls are cheap. A password
// box must be empty in its real text as well as in the shown one.
void textarea_ctl::update_empty_state(view* v) {
  const bool now = text_chars().empty() && (!dynamic_cast<password_ctl*>(this) ||
                                             static_cast<password_ctl*>(this)->password_text.is_empty());
  if (now == is_empty_text) return;
  is_empty_text = now;
  if (owner && v) {
    now ? (void)owner->set_state(v, STATE_EMPTY) : (void)owner->clear_state(v, STATE_EMPTY);
    owner->request_update(v, 2);
  }
}

// Also true for a current part whose parent holds the focus, such as the caption inside a
// composite control; its caret then blinks as if it had the focus itself.
bool textarea_ctl::is_focused(html::element* el) const {
  if (!el) return false;
  if (el->state.has_high(STATE2_OWNS_FOCUS)) return true;
  html::element* parent = el->parent_element();
  return el->state.has_low(STATE_CURRENT) && parent && parent->state.has_high(STATE2_OWNS_FOCUS);
}

// Counted in UTF-16 units. Zero means unlimited to the callers, and a negative attribute is raised
// to zero, so it lifts the limit too.
int32_t textarea_ctl::max_length(view*) {
  html::element* source = attribute_source(owner);
  int32_t out = default_max_length;
  if (source && !source->get_int_attr_or_style(tool::chars("maxlength", 9), out)) out = default_max_length;
  return std::max(0, out);
}

// Judges a single key. Carriage return depends on the box being multi-line and skips the filter;
// the other control characters, tab included, are refused.
bool textarea_ctl::accepts_char(view*, char16_t c, bool with_beep) {
  if (c == 13) return is_multiline();
  bool ok = c > 31;
  if (ok) {
    html::element* source = attribute_source(owner);
    const tool::ustring filter = source ? attribute_text(source, "filter") : tool::ustring();
    if (!filter.is_empty()) ok = char_filter(filter.chars()).contains(c);
  }
  if (!ok && with_beep) beep();
  return ok;
}

// Filters a whole text in place, for pasting and set_text. Unlike accepts_char it lets a tab
// through when no filter is set; with a filter, controls other than line breaks are dropped even
// if the filter lists them. False means nothing was left.
bool textarea_ctl::filter_text(view*, tool::ustring& text) {
  html::element* source = attribute_source(owner);
  const tool::ustring filter = source ? attribute_text(source, "filter") : tool::ustring();
  std::unique_ptr<char_filter> set;
  if (!filter.is_empty()) set = std::make_unique<char_filter>(filter.chars());
  tool::ustring kept;
  for (char16_t c : text.chars()) {
    bool keep;
    if (c == 13 || c == 10) keep = is_multiline();
    else if (set) keep = c > 31 && set->contains(c);
    else keep = c >= 32 || c == 9;
    if (keep) kept.append(c);
  }
  text = kept;
  return !text.is_empty();
}

// ---- attach, detach, attributes ---------------------------------------------------------

bool textarea_ctl::is_readonly(view*, html::element* el) const {
  return el && el->effective_state().has_low(STATE_READONLY);
}

bool textarea_ctl::is_disabled(view*, html::element* el) const {
  return el && el->effective_state().has_low(STATE_DISABLED);
}

// Looks at the element's own attribute, not at the effective state. A read-only box stays
// focusable so that its text can be selected and copied.
bool textarea_ctl::is_focusable(const html::element* el) const {
  return el && !const_cast<html::element*>(el)->attributes.contains(attr("disabled"));
}

int32_t textarea_ctl::edit_kind(html::element* el, int32_t) {
  return el && el->effective_state().has_low(STATE_READONLY) ? 0 : 1;
}

bool textarea_ctl::ime_allowed(view* v, html::element* el) {
  return el && !is_readonly(v, el) && !flag_param(v, el, "noime");
}

namespace {

// Step 1 of attach: the text boxes need preserved white space.
bool white_space_refused(view* v, html::element* el, const char* message) {
  // An element without a style is refused as well. Collapsed white space would make the drawn
  // characters disagree with the text offsets.
  style* s = el->used_style_of(v);
  if (s && !s->character.collapses_white_space()) return false;
  if (v) v->output_debug_text(0, 2, tool::chars::from_cstr(message));
  return true;
}

}  // namespace

// The common part of the three attach methods. owner is set before normalise_content, which does
// nothing without it, and is cleared again if the element cannot become a text block, so a failed
// attach leaves no borrowed pointer behind.
bool textarea_ctl::attach_text_block(view* v, html::element* el, const char* refusal) {
  if (!el || white_space_refused(v, el, refusal)) return false;
  owner = el;
  (void)normalise_content(v);
  if (!el->is_text_block()) el->retype(html::element::layout_class::text_block);
  if (el->is_text_block()) return true;
  owner = nullptr;
  return false;
}

bool textarea_ctl::attach(view* v, html::element* el) {
  if (!attach_text_block(v, el, "behavior:textarea requires white-space:pre or pre-wrap\n")) return false;
  update_empty_state(v);
  schedule_spellcheck(v);
  return true;
}

// A "value" attribute replaces whatever text the element contained; without one the content stays
// as the initial text.
bool edit_ctl::attach(view* v, html::element* el) {
  if (!attach_text_block(v, el, "behavior:edit requires white-space:pre or prewrap\n")) return false;
  if (has_attribute(el, "value")) {
    store_buffer(v, attribute_text(el, "value"));
    el->drop_layout(v);
  }
  is_empty_text = !text_chars().empty();  // forces the state write below
  update_empty_state(v);
  return true;
}

// The starting password comes from the "value" attribute alone. Text inside the element is
// overwritten by the mask, and a missing attribute gives an empty password.
bool password_ctl::attach(view* v, html::element* el) {
  if (!attach_text_block(v, el, "behavior:password requires white-space:pre or prewrap\n")) return false;
  password_text = attribute_text(el, "value");
  rebuild_mask(v);
  if (v) {
    (void)v->request_relayout(el, 0);
    el->drop_layout(v);
    v->refresh_element(el);
  }
  // Set to the opposite of the truth so that update_empty_state sees a change and writes the
  // state.
  is_empty_text = !password_text.is_empty();
  update_empty_state(v);
  return true;
}

// Stops both timers while the element is still known, then drops the bookmarks and undo records,
// which refer to its text. With owner null, later calls return early.
void textarea_ctl::detach(view* v, html::element* el) {
  if (v && el) {
    v->stop_timer(el, blink_timer, timer_kind);
    v->stop_timer(el, spellcheck_timer, timer_kind);
  }
  owner = nullptr;
  caret = bookmark();
  anchor = bookmark();
  drop_caret = bookmark();
  composition_start = composition_end = bookmark();
  kind = selection_unset;
  undo_top = nullptr;
  redo_top = nullptr;
}

// Undefined and null both clear the box; other values are stored as their text.
bool textarea_ctl::set_value(view* v, html::element* el, const tool::value& value) {
  tool::ustring text;
  if (!value.is_undefined() && !value.is_null()) text = value.to_string();
  return set_text(v, el, text.chars());
}

bool textarea_ctl::get_value(view* v, html::element*, tool::value& out) {
  out = tool::value::from_string(text_buffer(v));
  return true;
}

bool textarea_ctl::value_as_text(view* v, html::element*, tool::ustring& out) {
  out = text_buffer(v);
  return true;
}

bool textarea_ctl::get_text(view* v, html::element*, tool::ustring& out) {
  out = text_buffer(v);
  return true;
}

// Replaces the whole text from a script or host. It raises neither the changing nor the input
// event, and an equal text returns at once, keeping caret and undo history.
bool textarea_ctl::set_text(view* v, html::element*, tool::wchars given) {
  if (!owner) return false;
  tool::ustring text(given);
  if (text.equals(text_buffer(v))) return true;
  (void)filter_text(v, text);
  (void)remove_composition(v);
  // The records hold offsets into the text being replaced, so undoing them afterwards would edit
  // the wrong places.
  undo_top = nullptr;
  redo_top = nullptr;
  // A "maxlength" of 0 means no limit, as for typing.
  const int32_t limit = max_length(v);
  if (limit > 0 && text.length() >= limit) text = tool::ustring(text.chars().substr(0, limit));
  store_buffer(v, text);
  on_text_changed(v);
  (void)run_spellcheck(v);
  // The old bookmarks may lie beyond a shorter text; caret and anchor both go back to the start,
  // which leaves nothing selected.
  if (!owner->children.is_empty()) {
    const bookmark start = owner->children[0]->start_position();
    caret = anchor = start;
    kind = selection_unset;
  }
  (void)owner->scroll_to(v, 0, 0, 0, 0);
  return true;
}

// ---- sizes ------------------------------------------------------------------------------

bool textarea_ctl::intrinsic_width(view* v, html::element* el, int32_t& out) {
  int32_t cols = 0;
  if (el->get_int_attr_or_style(tool::chars("cols", 4), cols)) {
    // Takes a column as three quarters of the font size: 20 columns at 16 pixels give 240.
    out = int32_t(int64_t(font_pixels(v, el)) * cols * 3 / 4);
  } else {
    out = 300;
  }
  return true;
}

bool textarea_ctl::intrinsic_height(view* v, html::element* el, int32_t, int32_t& out) {
  int32_t rows = 0;
  if (el->get_int_attr_or_style(tool::chars("rows", 4), rows)) {
    int32_t line = line_height_pixels(v, el);
    if (line <= 0) line = font_pixels(v, el);
    // Adds a third to the bare line heights: three rows of 18 pixels give 72 instead of 54. The
    // product is formed in 64 bits before the division.
    out = int32_t(int64_t(line) * rows * 4 / 3);
  } else {
    out = 150;
  }
  return true;
}

// "size" counts digit widths: the default 18 at 8 pixels each gives 144. A size of 0 falls back to
// 150 pixels, and a negative one ends as width 0.
bool edit_ctl::intrinsic_width(view* v, html::element* el, int32_t& out) {
  double size = 18;
  (void)attribute_number(el, attr("size"), size);
  const int32_t s = int32_t(size);
  if (s == 0) {
    out = 150;
    return true;
  }
  style* st = el->used_style_of(v);
  tool::handle<gool::font> f = st ? v->get_font(st) : nullptr;
  int32_t zero = f ? int32_t(std::lround(f->ch_width())) : 0;
  // A font without glyph metrics (no text back-end) reports no digit width;
  // its text is measured one em per character, so the zero is one em too.
  if (zero <= 0 && f) zero = int32_t(std::lround(f->size));
  out = std::max(0, s * zero);
  return true;
}

bool edit_ctl::intrinsic_height(view* v, html::element* el, int32_t, int32_t& out) {
  int32_t line = line_height_pixels(v, el);
  // The style's line height wins, then ascent plus descent. A font reporting neither gets 1.2
  // times its size rounded up, so 16 pixels make 20.
  if (line <= 0) {
    style* st = el->used_style_of(v);
    tool::handle<gool::font> f = st ? v->get_font(st) : nullptr;
    if (f) {
      int32_t a = 0, d = 0, x = 0;
      f->metrics(a, d, x);
      line = a + d > 0 ? a + d : int32_t(std::ceil(f->size * 1.2f));
    }
  }
  out = std::max(0, line);
  return true;
}

// ---- painting and colours --------------------------------------------------------------

namespace {

// The prompt an empty box shows: "novalue", else "placeholder", as the
// drop-down and the formatted output read them; a synthetic caption reads
// its parent's.
tool::ustring placeholder_text(html::element* el) {
  // "novalue" wins when both attributes are set; an empty one counts as missing.
  html::element* source = attribute_source(el);
  if (!source) return tool::ustring();
  tool::ustring text = attribute_text(source, "novalue");
  return text.is_empty() ? attribute_text(source, "placeholder") : text;
}

// The prompt is the text's colour at about half strength.
constexpr float placeholder_strength = 0.54f;

// Draws the prompt of an empty box in its content box (origin `at`), its
// first baseline on the box's own empty line, clipped to the padding box.
// It is only painted: the text, the value, the caret and the selection
// never see it.
// A page's ::placeholder rules style the prompt through a probe element
// that stands for it while it is drawn; it never joins the tree's layout.
class placeholder_probe {
 public:
  placeholder_probe(view* v, html::element* el) : view_(v) {
    const style* own = el->used_style_of(v);
    // The probe is created only when the element's style says that ::placeholder rules apply, so
    // ordinary boxes pay nothing for it.
    if (!own || !(own->pseudo_element_mask & element::pseudo_element_flag(placeholder_tag()))) return;
    probe_ = element::create(placeholder_tag());
    probe_->set_parent(el, -1);
  }
  ~placeholder_probe() {
    // The parent link is cut before the unload, mirroring the constructor. The object must
    // therefore outlive the use of the style and the layout taken from it.
    if (!probe_) return;
    probe_->reset_parent();
    probe_->unload(view_);
  }
  html::element* element_or(html::element* el) const { return probe_ ? probe_.ptr() : el; }

 private:
  static int32_t placeholder_tag() {
    static const int32_t id = tag_id("::placeholder", 13);
    return id;
  }
  view* view_;
  tool::handle<html::element> probe_;
};

void draw_placeholder(view* v, gool::graphics* g, html::element* el, gool::point at) {
  const tool::ustring text = placeholder_text(el);
  style* own = text.is_empty() ? nullptr : el->used_style_of(v);
  // The shared empty record means the box has not been laid out yet, so there are no sizes to
  // place the prompt by.
  const layout_data* d = el->layout_record();
  if (!own || d == layout_data::empty_instance()) return;
  placeholder_probe probe(v, el);
  html::element* source = probe.element_or(el);
  style* s = source->used_style_of(v);
  if (!s) return;
  // The text's own lines start inside the inner border and padding, which
  // lie within the content box: so does the prompt.
  const int32_t left = d->inner_border[side_left] + d->padding_inside[side_left];
  const int32_t right = d->inner_border[side_right] + d->padding_inside[side_right];
  tool::handle<element_text_layout> layout(new element_text_layout());
  layout->set_text(text.chars());
  layout->attach(source);
  if (!layout->set_width(float(std::max(0, d->content_width - left - right)))) return;
  int32_t baseline = int32_t(std::lround(layout->ascent()));
  layout_engine::text_line line;
  // The box's own empty line supplies the baseline, so the prompt does not jump when the first
  // character is typed, even if its font differs. Without an engine or a line, the prompt's own
  // ascent is used.
  if (layout_engine* engine = installed_layout_engine(); engine && engine->text_line_at(*el, 0, line))
    baseline = line.top + line.baseline;
  // The comparison is by colour value, so a ::placeholder rule naming the very colour of the box
  // is dimmed as well. Opaque text goes from alpha 255 to 138.
  gool::argb color = s->character.color.to_argb();
  // A colour of the prompt's own is drawn as given; the box's text colour
  // is dimmed.
  if (color == own->character.color.to_argb()) color.a = uint8_t(std::lround(color.a * placeholder_strength));
  const gool::rect box = layer_padding_box(*el);
  g->save_state();
  if (g->push_clip_rect(gool::rect(box.left + at.x, box.top + at.y, box.right + at.x, box.bottom + at.y))) {
    // draw takes the top of the text, so the ascent is taken off the baseline: baseline 16 with
    // ascent 12 puts the top at 4.
    layout->draw(g, float(at.x + left), float(at.y + baseline) - layout->ascent(), color);
    g->pop_clip();
  }
  g->restore_state();
}

}  // namespace

bool textarea_ctl::draw_content(view* v, gool::graphics* g, html::element* el, const gool::rect& clip,
                                gool::point at) {
  // The prompt goes under the items. The selection is passed when the box has the focus or holds a
  // selection; otherwise null keeps caret and highlight out of the painting.
  if (is_empty_text && v && g && el) draw_placeholder(v, g, el, at);
  return paint_with_selection(v, g, el, clip, at, is_focused(el) || !is_collapsed() ? this : nullptr);
}

// Gives the caret relative to the element, with the current scrolling already applied.
bool textarea_ctl::caret_box(view* v, html::element* el, gool::rect& out) {
  if (!caret.valid() || !el) return false;
  const gool::rect r = caret.caret_rect(v);
  // A caret of zero width is still usable as long as it has a height.
  if (r.is_empty() && r.height() <= 0) return false;
  const gool::point origin = el->view_pos(v);
  out = r.moved(-origin.x, -origin.y);
  return true;
}

gool::argb style_selection_color(view* v, html::element* el, selection_color which, gool::argb fallback) {
  style* s = el ? el->used_style_of(v) : nullptr;
  if (!s) return fallback;
  return (which == selection_color::back ? s->character.text_selection_background_color
                                         : s->character.text_selection_color)
      .to_argb();
}

// The style's own colour comes first, and the general one of selection_ctx is the fallback for an
// element without a style.
gool::argb textarea_ctl::selection_back_color(view* v) {
  return style_selection_color(v, owner, selection_color::back, selection_ctx::selection_back_color(v));
}

gool::argb textarea_ctl::selection_back_color_inactive(view* v) {
  return with_alpha(selection_back_color(v), inactive_alpha);
}

gool::argb textarea_ctl::selection_text_color(view* v) {
  return style_selection_color(v, owner, selection_color::text, selection_ctx::selection_text_color(v));
}

// A caret colour from the style wins. Otherwise the colour is chosen to contrast with the
// background, and the second argument tells whether a background was set at all.
gool::argb textarea_ctl::caret_color(view* v) {
  style* s = owner ? owner->used_style_of(v) : nullptr;
  if (!s) return selection_ctx::caret_color(v);
  if (!s->character.text_selection_caret_color.is_undefined()) return s->character.text_selection_caret_color.to_argb();
  const color_value& back = s->box.background_color;
  return contrast_caret_color(back.to_argb(), !back.is_undefined());
}

// Climbs from the node towards the owner and refuses if a button-like element lies on the way, the
// owner itself included, since that is tested first.
bool textarea_ctl::editable_root_test(node* n) {
  for (node* at = n; at; at = at->parent_element()) {
    if (at->is_element() && (static_cast<html::element*>(at)->flags & html::EF_BUTTON_LIKE)) return false;
    if (at == owner) return true;
  }
  return true;
}

bool textarea_ctl::draw_caret(view* v, gool::graphics* g, const gool::rect& r) {
  // A valid drop position is drawn steadily, regardless of the blink phase.
  if (caret_state != caret_on && !drop_caret.valid()) return true;
  if (g) g->fill_rect_color(caret_color(v), r);
  return true;
}

// ---- the selection and the caret ------------------------------------------------------

bool textarea_ctl::select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) {
  // The anchor is placed first as a collapsed caret, then the caret moves with the anchor kept.
  // The other order would lose the anchor.
  if (anchor_pos.valid() && !anchor_pos.equals_exact(caret_pos)) {
    (void)place_caret(v, anchor_pos, false);
    return place_caret(v, caret_pos, true);
  }
  if (!caret_pos.valid()) {
    caret = anchor = bookmark();
    kind = selection_unset;
    if (owner && v) v->refresh_element(owner);
    return true;
  }
  return place_caret(v, caret_pos, false);
}

// Refuses positions outside the owner, then scrolls and restarts the blinking through
// caret_into_view, which also overwrites the remembered column.
bool textarea_ctl::place_caret(view* v, const bookmark& pos, bool keep_anchor) {
  if (!owner) return false;
  if (v) v->refresh_element(owner);
  if (pos.valid() && !pos.is_inside(owner)) return false;
  // The round trip through an offset moves a bookmark on the element or the closing line feed node
  // onto the text node, so that later comparisons see a single form.
  bookmark at = pos.valid() ? position_at(offset_of(pos)) : pos;
  (void)set_caret(v, at, keep_anchor);
  caret_into_view(v);
  return true;
}

bool textarea_ctl::place_caret_at(view* v, int32_t offset, bool keep_anchor) {
  return place_caret(v, position_at(offset), keep_anchor);
}

// Scrolls just far enough to show the caret. With a content box from 0 to 100, no scrolling and a
// caret edge at 130, x becomes 31. The caret is switched on at the end even if nothing had to
// scroll.
void textarea_ctl::caret_into_view(view* v) {
  if (!owner || !v) return;
  if (owner->is_visible(v) && caret.valid()) {
    gool::rect box;
    if (caret_box(v, owner, box)) {
      const gool::rect content = owner->content_box(v, 0);
      const gool::point scrolled = owner->scroll_offset();
      int32_t x = scrolled.x, y = scrolled.y;
      // caret_box is relative to the element with its scroll applied.
      const gool::rect c = box.moved(scrolled.x, scrolled.y);
      if (c.left < content.left + x) x = c.left - content.left - 1;
      else if (c.right > content.right + x) x = c.right - content.right + 1;
      if (c.top < content.top + y) y = c.top - content.top - 1;
      else if (c.bottom > content.bottom + y) y = c.bottom - content.bottom + 1;
      x = std::max(0, x);
      y = std::max(0, y);
      if (x != scrolled.x || y != scrolled.y) {
        (void)owner->scroll_to(v, x, y, 0, 0);
        v->refresh_element(owner);
      }
      // The middle of the caret is the column that line_step aims at when moving up or down.
      column_x = (box.left + box.right) / 2;
      column_y = (box.top + box.bottom) / 2;
    }
  }
  show_caret(v, true);
}

// Switching on starts the timer even without the focus, with the caret unlit; the next tick then
// finds no focus and hides it.
void textarea_ctl::show_caret(view* v, bool on) {
  if (!owner || !v) return;
  if (on) {
    caret_state = is_focused(owner) ? caret_on : caret_off;
    (void)v->start_timer(owner, blink_period_ms, blink_timer, timer_kind);
  } else {
    caret_state = caret_hidden;
    v->stop_timer(owner, blink_timer, timer_kind);
  }
}

// The blink branch answers true just while the box is focused, has no selection and is editable.
// The spelling check is a single run per schedule and answers false.
bool textarea_ctl::on_timer(view* v, html::element* el, uint64_t key, int32_t) {
  if (key == spellcheck_timer) {
    (void)run_spellcheck(v);
    return false;
  }
  if (key != blink_timer) return false;
  if (is_focused(el) && is_collapsed() && editable(v)) {
    caret_state = caret_state == caret_on ? caret_off : caret_on;
    v->refresh_element(el);
    return true;
  }
  caret_state = caret_hidden;
  v->refresh_element(el);
  return false;
}

// A negative bound clears the selection and scrolls to the top. Bounds past the end are cut to the
// text length.
bool textarea_ctl::select_chars(view* v, int32_t start, int32_t end) {
  if (start < 0 || end < 0) {
    if (owner) (void)owner->scroll_to(v, 0, 0, 0, 0);
    return select_range(v, bookmark(), bookmark());
  }
  const int32_t length = text_chars().size();
  const int32_t from = length > 0 ? std::min(length, start) : 0;
  const int32_t to = length > 0 ? std::min(length, end) : 0;
  // The end gets the caret and the start the anchor, so extending the selection afterwards moves
  // its end.
  return select_range(v, position_at(to), position_at(from));
}

bool textarea_ctl::select_all(view* v) {
  // The whole text, however long.
  return select_chars(v, 0, text_chars().size());
}

// Lines: the point one line above or below the caret at the remembered
// column, in the element's own space.
bool textarea_ctl::line_step(view* v, bookmark& pos, bool down) {
  // Probes points below or above the caret until one falls on another line, and changes pos on
  // success alone. On the first or last line the loop leaves the box and the answer is false.
  if (!owner || !v) return false;
  v->ensure_size(owner);
  const gool::rect r = pos.caret_rect(v);
  if (r.height() <= 0) return false;
  const gool::point origin = owner->view_pos(v);
  const gool::rect box = owner->border_box(v, html::element::space_self);
  const int32_t x = column_x;
  const tool::wchars text = text_chars();
  // Half a caret height per probe, so that a line at least that tall is not stepped over: a caret
  // from 40 to 60 probes at 60, 70, 80 going down.
  const int32_t stride = std::max(1, r.height() / 2);
  const int32_t from = offset_of(pos);
  for (int32_t y = (down ? r.bottom : r.top - 1) - origin.y; y >= box.top && y < box.bottom;
       y += down ? stride : -stride) {
    bookmark found = owner->bookmark_at(v, gool::point(x, y));
    if (!found.valid()) continue;
    int32_t at = offset_of(found);
    gool::rect fr = position_at(at).caret_rect(v);
    // A point past a line's end finds the position after its line feed,
    // which is drawn at the next line's start: the line ends before it.
    if (at > 0 && at <= text.size() && text[at - 1] == u'\n' && y + origin.y < fr.top) {
      --at;
      fr = position_at(at).caret_rect(v);
    }
    // A hit on the same line does not count. The one pixel of slack allows for lines whose rounded
    // boxes overlap slightly.
    if (at != from && (down ? fr.top >= r.bottom - 1 : fr.bottom <= r.top + 1)) {
      pos = position_at(at);
      return true;
    }
  }
  return false;
}

// Tries three ways in turn: the laid-out text block, the line feeds in the text when the caret has
// no height, and a hit test far out to the side.
bool textarea_ctl::line_edge(view* v, bookmark& pos, bool end) {
  if (!owner || !v) return false;
  v->ensure_size(owner);
  const tool::wchars text = text_chars();
  int32_t at = offset_of(pos);
  // The text block finds the edge from the caret's line itself (a hit
  // test at the caret's height would have to undo the box's scrolling).
  element* block = pos.valid() ? pos.target->text_block_container() : nullptr;
  const auto* flow = block ? dynamic_cast<const text_block_data*>(block->layout_record()) : nullptr;
  bookmark found;
  if (flow && flow->line_edge_position(*block, pos, end, found)) return edge_from(found, at, end, pos);
  const gool::rect r = pos.caret_rect(v);
  if (r.height() <= 0) {
    // No geometry: the line ends at line feeds.
    if (end) while (at < text.size() && text[at] != u'\n') ++at;
    else while (at > 0 && text[at - 1] != u'\n') --at;
    pos = position_at(at);
    return true;
  }
  const gool::point origin = owner->view_pos(v);
  const int32_t y = (r.top + r.bottom) / 2 - origin.y;
  const gool::rect box = owner->border_box(v, html::element::space_self);
  // The 10000 pixels put the point well past the box's side, so the hit lands on the outermost
  // position of that line.
  found = owner->bookmark_at(v, gool::point(end ? box.right + 10000 : box.left - 10000, y));
  return edge_from(found, at, end, pos);
}

// In "ab\ncd" with the caret at 1, a hit at 3 steps back to 2, before the line feed. A caret
// already at 3 is left there, because the edge must lie beyond the caret to be corrected.
bool textarea_ctl::edge_from(const bookmark& found, int32_t at, bool end, bookmark& pos) {
  if (!found.valid()) return false;
  const tool::wchars text = text_chars();
  int32_t edge = offset_of(found);
  // A soft-wrapped line ends before the line feed it stands on.
  if (end && edge > 0 && edge <= text.size() && text[edge - 1] == u'\n' && edge > at) --edge;
  pos = position_at(edge);
  return true;
}

// Computes the target offset for a step and places the caret there. Steps back or forward at the
// very edge return false without moving, which delete_selection_or_char uses to detect that there
// is nothing to delete.
bool textarea_ctl::move_caret(view* v, int32_t step, bool keep_anchor) {
  if (!owner) return false;
  const tool::wchars text = text_chars();
  const int32_t length = text.size();
  const int32_t from = caret.valid() ? caret_offset() : 0;
  int32_t to = from;
  switch (step) {
    case STEP_BACK:
      if (from == 0) return false;
      to = from - 1;
      // A step that lands between the halves of a surrogate pair goes one unit further, so that
      // the caret does not split a character.
      if (to > 0 && is_low_surrogate(text[to]) && is_high_surrogate(text[to - 1])) --to;
      break;
    case STEP_FORWARD:
    case STEP_FORWARD_LOGICAL:
      if (from >= length) return false;
      to = from + 1;
      if (to < length && is_low_surrogate(text[to]) && is_high_surrogate(text[to - 1])) ++to;
      break;
    case STEP_LINE_UP:
    case STEP_LINE_DOWN: {
      bookmark pos = position_at(from);
      // place_caret stores the new caret's own column. Putting the old one back lets a run of line
      // steps through a short line return to the original column.
      const int32_t keep_x = column_x, keep_y = column_y;
      if (!line_step(v, pos, step == STEP_LINE_DOWN)) return false;
      (void)place_caret(v, pos, keep_anchor);
      column_x = keep_x;
      column_y = keep_y;
      return true;
    }
    case STEP_WORD_START:
      if (from == 0) return false;
      while (to > 0 && char_class(text[to - 1]) == 0) --to;
      // Going back skips white space, then one run of a single class: in "foo, bar" the stops from
      // the end are 5, 3 and 0.
      if (to > 0) {
        const int32_t cls = char_class(text[to - 1]);
        while (to > 0 && char_class(text[to - 1]) == cls) --to;
      }
      break;
    case STEP_WORD_END:
      if (from >= length) return false;
      // Going forward skips the current run and then the spaces behind it, but not a line feed: in
      // "foo, bar" the stops from the start are 3, 5 and 8.
      if (char_class(text[to]) != 0) {
        const int32_t cls = char_class(text[to]);
        while (to < length && char_class(text[to]) == cls) ++to;
      }
      while (to < length && char_class(text[to]) == 0 && text[to] != u'\n') ++to;
      break;
    case STEP_LINE_START:
    case STEP_LINE_END: {
      bookmark pos = position_at(from);
      if (!line_edge(v, pos, step == STEP_LINE_END)) return false;
      to = offset_of(pos);
      break;
    }
    case STEP_TEXT_START: to = 0; break;
    case STEP_TEXT_END: to = length; break;
    default: return false;
  }
  return place_caret_at(v, to, keep_anchor);
}

// ---- changes ----------------------------------------------------------------------------

bool textarea_ctl::can_merge_record(int32_t record_kind, int32_t start, int32_t end) {
  // An insertion continues the last record when it begins where that one ended. The end comes from
  // notify_input, so the record has no usable end until then.
  if (!undo_top || undo_top->kind != record_kind) return false;
  if (record_kind == 0) return undo_top->end == start;
  return undo_top->end == start || end == undo_top->start;
}

// Offsets and the resulting after are in shown characters, while the splice works in buffer units.
// It neither checks the limit nor raises events, and an empty insertion succeeds without a record.
bool textarea_ctl::insert_chars(view* v, int32_t offset, tool::wchars chars, bool record, int32_t& after) {
  after = offset;
  if (chars.empty()) return true;
  const int32_t shown_length = text_chars().size();
  offset = std::clamp(offset, 0, shown_length);
  const int32_t at = buffer_offset(offset);
  if (!splice_buffer(v, at, at, chars)) return false;
  if (record) {
    // A merged record lets one undo take back a run of typing. A new record also clears the redo
    // chain.
    if (can_merge_record(0, offset, offset)) {
      undo_top->text.append(chars);
    } else {
      tool::handle<e_state> r(new e_state());
      r->kind = 0;
      r->text = tool::ustring(chars);
      r->start = offset;
      r->previous = undo_top;
      undo_top = r;
      redo_top = nullptr;
    }
  }
  on_text_changed(v);
  // Counted after the splice from the buffer position, because in a password box two inserted
  // units may show as one mask character.
  after = shown_offset(at + chars.size());
  return true;
}

// Takes the bounds in either order and clamps them. The result is the offset for the caret: start
// after a deletion, or end when nothing was removed.
int32_t textarea_ctl::delete_range(view* v, int32_t start, int32_t end, bool record) {
  if (start > end) std::swap(start, end);
  const int32_t length = text_chars().size();
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  if (start == end) return end;
  const int32_t from = buffer_offset(start), to = buffer_offset(end);
  // The characters are copied before the splice, since buffer_chars is a view into the text about
  // to change.
  const tool::ustring removed(buffer_chars(v).substr(from, to - from));
  if (!splice_buffer(v, from, to, tool::wchars())) return end;
  if (record) {
    // Two ways to join deletions. Deleting forwards twice in "abcd" from 1 removes "b" then "c" at
    // the same offset, so the text is appended. Deleting backwards twice from 3 removes "c" then
    // "b", so the new text goes in front and start moves from 2 to 1.
    if (undo_top && undo_top->kind == 1 && undo_top->end == start) {
      undo_top->text.append(removed.chars());
    } else if (undo_top && undo_top->kind == 1 && end == undo_top->start) {
      tool::ustring joined(removed);
      joined.append(undo_top->text.chars());
      undo_top->text = joined;
      undo_top->start = start;
    } else {
      tool::handle<e_state> r(new e_state());
      r->kind = 1;
      r->text = removed;
      r->start = start;
      r->previous = undo_top;
      undo_top = r;
      redo_top = nullptr;
    }
  }
  on_text_changed(v);
  schedule_spellcheck(v);
  return start;
}

// Joins the deletion and the insertion of one replacement so that a single undo reverts both. It
// acts when exactly two records were pushed since opened; with none, one or a merged record the
// chain stays as it is.
void textarea_ctl::close_group(const tool::handle<e_state>& opened) {
  e_state* top = undo_top.ptr();
  if (!top || top == opened.ptr()) return;
  e_state* older = top->previous.ptr();
  if (!older || older == opened.ptr() || older->previous.ptr() != opened.ptr()) return;
  // Held before top->previous is overwritten, which would otherwise drop a reference to the older
  // record while it is being relinked.
  tool::handle<e_state> hold(older);
  top->companion = hold;
  top->previous = opened;
  hold->previous = nullptr;
}

// A selection is removed whatever the direction. Direction 0 means just that, and is how the
// insert methods clear the way; negative deletes back, positive forward. The changing event goes
// out before the deletion, and its answer is not used here.
bool textarea_ctl::delete_selection_or_char(view* v, int32_t direction) {
  if (!owner || is_readonly(v, owner)) return false;
  int32_t reason;
  if (!is_collapsed()) {
    (void)send_changing(v, REASON_DELETE_SELECTION);
    const int32_t at = delete_range(v, anchor_offset(), caret_offset(), true);
    (void)place_caret_at(v, at, false);
    reason = REASON_DELETE_SELECTION;
  } else {
    if (direction == 0 || !caret.valid()) return false;
    const int32_t from = caret_offset();
    // The caret itself is moved to find the other end, so a surrogate pair goes as a whole. If it
    // cannot move, it is put back and nothing is deleted.
    if (!move_caret(v, direction < 0 ? STEP_BACK : STEP_FORWARD, false) || !caret.valid()) {
      (void)place_caret_at(v, from, false);
      return false;
    }
    (void)send_changing(v, REASON_DELETE_CHAR);
    const int32_t at = delete_range(v, from, caret_offset(), true);
    (void)place_caret_at(v, at, false);
    reason = REASON_DELETE_CHAR;
  }
  notify_input(v, reason);
  if (v) v->refresh_element(owner);
  schedule_spellcheck(v);
  caret_into_view(v);
  return true;
}

// The order matters: an unfinished composition goes first, then the selection, both before the
// length test, so typing over a selection works in a full box. A full box beeps but still answers
// true; false means read-only, detached, or nothing inserted.
bool textarea_ctl::insert_typed_char(view* v, char16_t c) {
  if (!owner || is_readonly(v, owner)) return false;
  (void)remove_composition(v);
  const tool::handle<e_state> group = open_group();
  (void)delete_selection_or_char(v, 0);
  bool answer = true;
  const int32_t limit = max_length(v);
  if (limit != 0 && buffer_chars(v).size() >= limit) {
    beep();
  } else if (!caret.valid()) {
    beep();
  } else {
    tool::ustring one(&c, 1);
    filter_through_changing(v, REASON_INSERT, one);
    const int32_t at = caret_offset();
    int32_t after = at;
    // A handler of the changing event may have emptied the text, which cancels the key. The caret
    // is set before notify_input, because that stores the caret as the record's end and the next
    // key must match it to merge.
    if (!one.is_empty() && insert_chars(v, at, one.chars(), true, after)) {
      (void)set_caret(v, position_at(after), false);
      notify_input(v, REASON_INSERT);
      if (owner) caret_into_view(v);
    } else {
      beep();
      answer = false;
    }
  }
  close_group(group);
  return answer;
}

// A negative position means the caret, or the end of the text when there is no caret. Unlike
// typing, the text runs through filter_text here; if nothing survives, the call still answers
// true.
bool textarea_ctl::insert_text(view* v, tool::wchars chars, int32_t position, bool replace_selection) {
  if (!owner) return false;
  if (!chars.empty() && !caret.valid() && position < 0) (void)move_caret(v, STEP_TEXT_END, false);
  if (!caret.valid() && position < 0) {
    (void)place_caret_at(v, text_chars().size(), false);
    if (!caret.valid()) return false;
  }
  (void)remove_composition(v);
  const tool::handle<e_state> group = open_group();
  if (replace_selection) {
    if (position >= 0 && !is_collapsed()) {
      const int32_t start = std::min(caret_offset(), anchor_offset());
      const int32_t length = std::abs(caret_offset() - anchor_offset());
      // The position was given for the text before the deletion. With 2 to 5 selected, position 8
      // becomes 5, and position 4 inside the selection becomes 2.
      if (position > start) position = std::max(start, position - length);
    }
    (void)delete_selection_or_char(v, 0);
  }
  tool::ustring text(chars);
  bool answer = true;
  if (filter_text(v, text)) {
    const int32_t limit = max_length(v);
    const int32_t current = buffer_chars(v).size();
    // Keeps what fits: with limit 10 and 8 units present, a text of 5 is cut to its first 2, with
    // a beep.
    if (limit != 0 && limit < current + text.length()) {
      beep();
      text = tool::ustring(text.chars().substr(0, std::max(limit - current, 0)));
    }
    if (!text.is_empty()) {
      filter_through_changing(v, REASON_INSERT, text);
      const int32_t at = position >= 0 ? position : caret_offset();
      int32_t after = at;
      if (insert_chars(v, at, text.chars(), true, after)) {
        notify_input(v, REASON_INSERT);
        (void)place_caret_at(v, after, false);
      } else {
        beep();
        answer = false;
      }
    }
  }
  close_group(group);
  return answer;
}

bool textarea_ctl::insert_string(view* v, tool::wchars text) {
  const bool answer = insert_text(v, text, -1, true);
  schedule_spellcheck(v);
  return answer;
}

// ---- undo ----------------------------------------------------------------------------

void textarea_ctl::revert_record(view* v, e_state& record) {
  // A deletion is undone by inserting its text and an insertion by deleting it, both without
  // recording. Restored text ends up selected: the caret goes to its start, then to its end with
  // the anchor kept.
  if (record.kind == 1) {
    const int32_t at = record.end >= 0 ? std::min(record.end, record.start) : record.start;
    int32_t after = at;
    (void)insert_chars(v, record.start, record.text.chars(), false, after);
    (void)at;
    (void)place_caret_at(v, record.start, false);
    notify_input(v, REASON_UNDO);
    (void)place_caret_at(v, after, true);
  } else {
    (void)delete_range(v, record.start, record.start + shown_offset(record.text.length()), false);
    notify_input(v, REASON_UNDO);
    (void)place_caret_at(v, record.start, false);
  }
}

// The newer half is reverted first, as the companion's offsets are valid only for the text before
// it. The record stays on top until both are done, which is why notify_input must not touch it.
bool textarea_ctl::undo(view* v) {
  if (!undo_top) return false;
  tool::handle<e_state> top = undo_top;
  revert_record(v, *top);
  if (top->companion) revert_record(v, *top->companion);
  undo_top = top->previous;
  caret_into_view(v);
  return true;
}

// ---- notifications -----------------------------------------------------------------

bool textarea_ctl::send_changing(view* v, int32_t reason) {
  if (!v || !owner) return false;
  // Handlers run during send_event and may drop the element, so a reference is held until it
  // returns.
  tool::handle<html::element> hold(owner);
  event_behavior evt(owner, owner, evt_changing, reason);
  return v->send_event(evt);
}

// Lets a handler see and replace the text about to be inserted. The replacement counts when the
// event was answered and its data is still a string; otherwise text stays unchanged.
void textarea_ctl::filter_through_changing(view* v, int32_t reason, tool::ustring& text) {
  if (!v || !owner) return;
  tool::handle<html::element> hold(owner);
  event_behavior evt(owner, owner, evt_changing, reason);
  evt.data = tool::value::from_string(text);
  if (v->send_event(evt) && evt.data.is_string()) text = evt.data.get_string();
}

void textarea_ctl::notify_input(view* v, int32_t reason) {
  if (!owner) return;
  // Completes the record just made with the caret's position, which the merge tests compare
  // against. Undo is left out, since the top record is then the one being reverted.
  if (reason != REASON_UNDO && undo_top) undo_top->end = caret_offset();
  update_empty_state(v);
  post_event(v, owner, owner, evt_input, reason);
}

// ---- clipboard ---------------------------------------------------------------------

bool textarea_ctl::can_cut(view* v) { return editable(v) && !is_collapsed(); }
bool textarea_ctl::can_copy(view*) { return !is_collapsed(); }
bool textarea_ctl::can_paste(view* v) { return editable(v); }

// The selection is in shown offsets and is translated before reading the buffer. False without a
// selection, in which case the clipboard keeps its content.
bool textarea_ctl::copy(view* v) {
  if (!caret.valid() || is_collapsed() || !can_copy(v)) return false;
  const int32_t start = std::min(caret_offset(), anchor_offset());
  const int32_t end = std::max(caret_offset(), anchor_offset());
  const int32_t from = buffer_offset(start), to = buffer_offset(end);
  const tool::ustring picked(buffer_chars(v).substr(from, to - from));
  clipboard::empty();
  return clipboard::put_text(picked.chars());
}

bool textarea_ctl::cut(view* v) {
  // The copy comes last among the conditions, so a failure to copy leaves the text in place.
  if (!owner || is_readonly(v, owner) || !can_cut(v) || !copy(v)) return false;
  (void)delete_selection_or_char(v, 0);
  return true;
}

bool textarea_ctl::paste(view* v) {
  const tool::ustring text = clipboard::get_text();
  if (text.is_empty() || !can_paste(v)) return false;
  return insert_string(v, text.chars());
}

// The clipboard and the text stay untouched; the beep is the answer.
bool password_ctl::cut(view*) {
  beep();
  return false;
}

bool password_ctl::copy(view*) {
  beep();
  return false;
}

// ---- composition -------------------------------------------------------------------

bool textarea_ctl::remove_composition(view* v) {
  // Deletes without a record because set_composition inserted without one. Each new state of a
  // composition passes through here before its successor is inserted.
  if (!owner || is_readonly(v, owner)) return false;
  if (!composition_start.valid() || !composition_end.valid()) return false;
  const int32_t at = delete_range(v, offset_of(composition_start), offset_of(composition_end), false);
  composition_start = composition_end = bookmark();
  (void)place_caret_at(v, at, false);
  if (v) v->refresh_element(owner);
  return true;
}

// Accepts the composition: the characters remain and only the two marks are dropped.
bool textarea_ctl::end_composition(view* v) {
  if (!composition_start.valid() || !composition_end.valid()) return false;
  composition_start = composition_end = bookmark();
  if (owner && v) v->refresh_element(owner);
  caret_into_view(v);
  return true;
}

// Removes characters on both sides and keeps the selection. With "abcdef", 2 to 4 selected and one
// character each way, "e" and "b" go and the selection becomes 1 to 3, with the caret at its end.
bool textarea_ctl::delete_around_selection(view* v, int32_t before, int32_t after) {
  if (!owner || is_readonly(v, owner) || !caret.valid()) return false;
  const int32_t start = std::min(anchor_offset(), caret_offset());
  const int32_t end = std::max(anchor_offset(), caret_offset());
  // The later range first, so that the earlier one's offsets still hold.
  if (after > 0) (void)delete_range(v, end, int32_t(std::min<int64_t>(int64_t(end) + after, INT32_MAX)), true);
  int32_t at = start;
  if (before > 0) at = delete_range(v, std::max(0, start - before), start, true);
  const int32_t length = end - start;
  (void)place_caret_at(v, at, false);
  if (length > 0) (void)place_caret_at(v, at + length, true);
  notify_input(v, REASON_IME);
  return true;
}

// Marks text that is already there as the composition, taking the ends in either order. A
// following set_composition will replace that range.
bool textarea_ctl::set_composition_range(view* v, int32_t a, int32_t b) {
  if (!owner) return false;
  const int32_t length = text_chars().size();
  composition_start = position_at(std::clamp(std::min(a, b), 0, length));
  composition_end = position_at(std::clamp(std::max(a, b), 0, length));
  if (v) v->refresh_element(owner);
  caret_into_view(v);
  return true;
}

// Shows the current state of an input method's text. A selection it replaces is recorded for undo,
// while the composed characters are not, since they are replaced at each step.
bool textarea_ctl::set_composition(view* v, tool::wchars chars, int32_t cursor) {
  if (chars.empty() || !caret.valid()) return false;
  (void)remove_composition(v);
  const tool::handle<e_state> group = open_group();
  if (!is_collapsed()) {
    const int32_t at = delete_range(v, anchor_offset(), caret_offset(), true);
    (void)place_caret_at(v, at, false);
  }
  const int32_t start = caret_offset();
  int32_t after = start;
  const bool ok = insert_chars(v, start, chars, false, after);
  close_group(group);
  if (!ok) {
    beep();
    return false;
  }
  composition_start = position_at(start);
  composition_end = position_at(after);
  int32_t to = after;
  // The first special value leaves the caret after the composition, the second puts it at the
  // start. Other values count from the start and are limited to its length: at 5 with three
  // characters, 1 gives 6 and 9 gives 8.
  if (cursor != int32_t(0x80000000u)) {
    const int32_t steps = cursor == int32_t(0x80000001u) ? 0 : std::max(0, cursor);
    to = std::min(after, start + steps);
  }
  return place_caret_at(v, to, false);
}

// ---- spelling ----------------------------------------------------------------------

bool textarea_ctl::spellcheck_enabled(view*) {
  const tool::ustring text = attribute_text(owner, "spellcheck");
  return !(text.equals(tool::wchars(u"disable", 7)) || text.equals(tool::wchars(u"no", 2)) ||
           text.equals(tool::wchars(u"false", 5)));
}

// Off unless asked for, the reverse of the multi-line box, where checking is on unless the
// attribute turns it off.
bool edit_ctl::spellcheck_enabled(view* v) { return flag_param(v, owner, "spellcheck"); }

// Waits 400 milliseconds so that the check runs after an edit instead of within it.
void textarea_ctl::schedule_spellcheck(view* v) {
  if (v && owner && spellcheck_enabled(v)) (void)v->start_timer(owner, spellcheck_delay_ms, spellcheck_timer, timer_kind);
}

bool textarea_ctl::run_spellcheck(view* v) {
  if (!v || !owner || !spellcheck_enabled(v)) return false;
  // Fetched at the first check and kept, so a later change of the view's language does not replace
  // it. If no provider is installed yet, the next check tries again.
  if (!spell_checker && installed_checker) spell_checker = installed_checker(v->get_language());
  if (!spell_checker) return false;
  v->ensure_size(owner);
  html::spell_check(v, *owner, *spell_checker);
  v->refresh_element(owner);
  return false;
}

// ---- texts around the caret --------------------------------------------------------

tool::ustring textarea_ctl::text_before_caret(int32_t count) const {
  // Counts back from the start of the selection: in "hello world" with the caret at 5, three
  // characters give "llo". The shown text is read, so a password box yields mask characters. A
  // negative count gives an empty text.
  const tool::wchars text = text_chars();
  const int32_t start = std::clamp(std::min(offset_of(caret), offset_of(anchor)), 0, int32_t(text.size()));
  const int32_t from = std::max(0, start - std::max(0, count));
  return tool::ustring(text.substr(from, start - from));
}

tool::ustring textarea_ctl::text_after_caret(int32_t count) const {
  const tool::wchars text = text_chars();
  const int32_t end = std::clamp(std::max(offset_of(caret), offset_of(anchor)), 0, int32_t(text.size()));
  return tool::ustring(text.substr(end, std::min(std::max(0, count), int32_t(text.size()) - end)));
}

tool::ustring textarea_ctl::selected_text() const {
  const tool::wchars text = text_chars();
  const int32_t start = std::min(offset_of(caret), offset_of(anchor));
  const int32_t end = std::max(offset_of(caret), offset_of(anchor));
  return tool::ustring(text.substr(start, end - start));
}

// ---- password ----------------------------------------------------------------------

char16_t password_ctl::mask_char(view* v) {
  // The parameter wins over the attribute, and an empty text gives a black circle. Just the first
  // UTF-16 unit is used, since the mask must be one unit per character for the offsets to hold.
  tool::value p = owner ? element_param(v, owner, tool::chars("password-char", 13)) : tool::value();
  tool::ustring text = p.is_undefined() ? attribute_text(owner, "password-char") : p.to_string();
  return text.is_empty() ? char16_t(0x25CF) : text.chars()[0];
}

void password_ctl::rebuild_mask(view* v) {
  const int32_t count = code_points(password_text.chars());
  const char16_t mask = mask_char(v);
  tool::ustring shown;
  for (int32_t i = 0; i < count; ++i) shown.append(mask);
  // Calls the base method by name: the override in this class would store the mask as the password
  // and call back here without end.
  textarea_ctl::store_buffer(v, shown);
}

tool::ustring password_ctl::text_buffer(view* v) {
  (void)normalise_content(v);
  return password_text;
}

tool::wchars password_ctl::buffer_chars(view* v) {
  (void)normalise_content(v);
  return password_text.chars();
}

// The real text is replaced first, because the mask is sized from it.
void password_ctl::store_buffer(view* v, const tool::ustring& text) {
  password_text = text;
  rebuild_mask(v);
}

// Works on the real text with buffer offsets and builds a new string, so an insertion that lies
// inside the old text stays readable until the store.
bool password_ctl::splice_buffer(view* v, int32_t from, int32_t to, tool::wchars insert) {
  const tool::wchars old = password_text.chars();
  from = std::clamp(from, 0, old.size());
  to = std::clamp(to, from, old.size());
  tool::ustring changed(old.substr(0, from));
  changed.append(insert);
  changed.append(old.substr(to));
  store_buffer(v, changed);
  return true;
}

void password_ctl::on_text_changed(view* v) {
  rebuild_mask(v);
  textarea_ctl::on_text_changed(v);
}

// Walks the password a code point at a time: with "a", a surrogate pair and "b", shown offset 2 is
// buffer offset 3. Offsets past the end stop at the length.
int32_t password_ctl::buffer_offset(int32_t shown) const {
  const tool::wchars text = password_text.chars();
  int32_t i = 0;
  for (int32_t n = 0; n < shown && i < text.size(); ++n) {
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) ++i;
    ++i;
  }
  return i;
}

// The inverse of buffer_offset: counts the code points before the unit, so 3 in the same example
// gives 2 again.
int32_t password_ctl::shown_offset(int32_t buffer) const {
  return code_points(password_text.chars().substr(0, std::clamp(buffer, 0, password_text.length())));
}

bool password_ctl::get_value(view*, html::element*, tool::value& out) {
  out = tool::value::from_string(password_text);
  return true;
}

// Gives one mask character per code point, whereas get_value hands out the password itself. Code
// that wants text to display belongs here.
bool password_ctl::value_as_text(view* v, html::element*, tool::ustring& out) {
  const char16_t mask = mask_char(v);
  out = tool::ustring();
  for (int32_t i = 0, n = code_points(password_text.chars()); i < n; ++i) out.append(mask);
  return true;
}

// ---- registration ------------------------------------------------------------------

void register_textarea_behavior() {
  register_one<textarea_ctl>("textarea");
  register_one<edit_ctl>("edit");
  register_one<password_ctl>("password");
}

}  // namespace html::behavior
