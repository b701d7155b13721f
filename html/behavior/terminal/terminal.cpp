/*
 * Turns the character grid kept by vt_screen into child elements of the host element and draws a
 * caret over them. Bytes from script or write go to the screen, which answers with messages; queue
 * posts render or update_caret to the view, so the element's rows change later and not inside the
 * write. The row and column settings in rows_ and columns_ are separate from the grid's own size:
 * unset means attach and on_size choose one. Without a screen the control stays attached, but
 * writing, rendering and the caret do nothing.
 */
#include "html/behavior/terminal/terminal.h"

#include <algorithm>
#include <cmath>

#include "gool/font.h"
#include "gool/graphics.h"
#include "html/behavior/named_calls.h"
#include "html/dom/bookmark.h"
#include "html/dom/layout_data.h"
#include "html/dom/mark_set.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/parse_number.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// The alternate-character replacements, in the screen's table order.
const char32_t alternate_characters[vt_screen::alternate_count] = {
    U'\u2192', U'\u2190', U'\u2191', U'\u2193', U'\u25A0', U'\u25C6', U'\u2592', U'\u00B0', U'\u00B1', U'\u2592',
    U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C', U'\u23BA', U'\u2500', U'\u2500', U'\u2500', U'\u23BD',
    U'\u251C', U'\u2524', U'\u2534', U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3',
    U'\u2022'};

const char* const colour_names[8] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};

// A decimal attribute; `terminal_ctl::unset` when absent, empty or not a number.
int32_t count_attribute(element* el, const char* name) {
  // The whole text has to be a number: "80" gives 80, while "80px" gives unset because characters
  // are left over.
  const tool::ustring text = attribute_text(el, name);
  if (text.length() == 0) return terminal_ctl::unset;
  int32_t n = 0;
  tool::wchars chars = text.chars();
  if (!tool::parse_int(chars, n, 10) || chars.size() != 0) return terminal_ctl::unset;
  return n;
}

// Appends a code point as UTF-16; what UTF-16 cannot hold becomes U+FFFD.
int32_t append_utf16(tool::ustring& out, uint32_t c) {
  // The units appended here have to agree with the counts in apply_marks and caret_rect, which
  // work out offsets from code points: two units from 0x10000 to 0x10FFFF, otherwise one. For
  // U+1F600 the remainder is 0xF600, which gives 0xD83D and 0xDE00.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x10000) {
    (void)out.append(char16_t(c));
    return 1;
  }
  (void)out.append(char16_t(0xD800 + ((c - 0x10000) >> 10)));
  (void)out.append(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
  return 2;
}

// The mark names of one attribute word, in their fixed order.
mark_set marks_of(uint32_t attribute) {
  mark_set set;
  if ((attribute & vt_screen::ATTR_ALL) == 0) return set;
  auto add = [&](const char* name) { (void)set.add(mark_set::id_of(tool::chars::from_cstr(name))); };
  auto add_prefixed = [&](const char* name) {
    tool::string text("background-");
    text += tool::string(name);
    (void)set.add(mark_set::id_of(text.chars()));
  };
  if (attribute & vt_screen::ATTR_BLINK) add("blink");
  if (attribute & vt_screen::ATTR_BOLD) add("bold");
  if (attribute & vt_screen::ATTR_DIM) add("dim");
  if (attribute & vt_screen::ATTR_INVISIBLE) add("invisible");
  if (attribute & vt_screen::ATTR_UNDERLINE) add("underline");
  if (attribute & vt_screen::ATTR_STRIKETHROUGH) add("strikethrough");
  const uint32_t fg = (attribute >> vt_screen::ATTR_FOREGROUND_SHIFT) & vt_screen::ATTR_COLOR_MASK;
  const uint32_t bg = (attribute >> vt_screen::ATTR_BACKGROUND_SHIFT) & vt_screen::ATTR_COLOR_MASK;
  // Colour fields hold 1 to 8 for the eight names, as apply_sgr stores them, and 0 for no colour
  // set. So field 2 is "red".
  auto colour = [](uint32_t index, const char* fallback) {
    return index >= 1 && index <= 8 ? colour_names[index - 1] : fallback;
  };
  // Inverse swaps the two colours and has to name both, because an unset one still needs a visible
  // counterpart: red text with no background becomes "inverse", "black" and "background-red".
  if (attribute & vt_screen::ATTR_INVERSE) {
    add("inverse");
    add(colour(bg, "black"));
    add_prefixed(colour(fg, "white"));
  } else {
    if (bg) add_prefixed(colour(bg, "black"));
    if (fg) add(colour(fg, "black"));
  }
  return set;
}

// The row's first text node, or null.
text* row_text(node* row) {
  if (!row || !row->is_element()) return nullptr;
  node* first = static_cast<element*>(row)->first_child();
  return first && first->is_text() ? static_cast<text*>(first) : nullptr;
}

}  // namespace

terminal_ctl::~terminal_ctl() = default;

bool terminal_ctl::attach(view*, element* el) {
  // Set before the screen is sized: resize reports messages at once, and queue finds the view
  // through element_, so the first render and caret position are posted from here.
  element_ = el;
  rows_ = count_attribute(el, "rows");
  columns_ = count_attribute(el, "columns");
  const uint32_t rows = rows_ == unset ? 24u : uint32_t(std::min(rows_, terminal_max_cells_side));
  const uint32_t columns = columns_ == unset ? 80u : uint32_t(std::min(columns_, terminal_max_cells_side));
  screen_ = std::make_unique<vt_screen>(alternate_characters, &terminal_ctl::on_screen_message, this);
  // Negative values read as huge: refused like 1 or less.
  if ((rows_ != unset && rows_ <= 1) || (columns_ != unset && columns_ <= 1) || !screen_->resize(rows, columns))
    screen_ = nullptr;
  return true;
}

void terminal_ctl::detach(view* v, element* el) {
  if (v && el) v->stop_timer(el, 0, 1);
  screen_ = nullptr;
  element_ = nullptr;
}

void terminal_ctl::on_screen_message(int32_t message, vt_screen*, const char*, void* user) {
  auto* self = static_cast<terminal_ctl*>(user);
  if (message == vt_screen::MSG_UPDATE) self->queue(self->update_pending_, &terminal_ctl::render);
  else if (message == vt_screen::MSG_MOVED) self->queue(self->moved_pending_, &terminal_ctl::update_caret);
  // Answers, the bell and cursor visibility have no host program here.
}

// Posts one run per flag, so several writes before it runs lead to a single render. The posted
// function keeps the control alive with a handle but holds the view weakly, and does nothing if
// the view is gone. Each function passed as `run` has to clear its own flag, or later messages
// would be dropped.
void terminal_ctl::queue(bool& pending, void (terminal_ctl::*run)(view*)) {
  view* v = element_ ? element_->get_view() : nullptr;
  if (pending || !v) return;
  pending = true;
  tool::weak_handle<view> weak(v);
  tool::handle<terminal_ctl> self(this);
  v->post_function(
      [weak, self, run] {
        if (view* target = weak.ptr()) (self.ptr()->*run)(target);
        return true;
      },
      false);
}

void terminal_ctl::write(const uint8_t* bytes, size_t length) {
  // A zero length has to stop here, since vt_screen::write takes it to mean a string that ends in
  // a zero byte.
  if (screen_ && length) screen_->write(bytes, length);
}

void terminal_ctl::render(view* v) {
  // Cleared before the early return, so that a run that finds no screen after detach does not
  // block later updates.
  update_pending_ = false;
  element* el = element_;
  if (!screen_ || !el || !v) return;
  tool::handle<element> hold(el);
  // Rows are rendered through one past the last row with content, and at least one: if row 4 is
  // the last with content, count is 6, and a blank screen gives 1.
  uint32_t count = 1;
  for (uint32_t r = screen_->rows(); r-- > 0;)
    if (!screen_->is_blank_row(r)) {
      count = std::min(r + 2, screen_->rows());
      break;
    }
  const bool scoped = v->begin_update(el);
  for (uint32_t r = 0; r < count; ++r) {
    tool::ustring line;
    // Every column adds its character, trailing blanks too, so offsets in the text can be worked
    // out from cell positions alone.
    for (uint32_t c = 0; c < screen_->columns(); ++c) append_utf16(line, screen_->at(r, c).code_point);
    node* existing = int32_t(r) < el->children.length() ? el->children[int32_t(r)].ptr() : nullptr;
    if (text* t = row_text(existing)) {
      (void)t->set_text_chars(line.chars(), v);
      // The text is set on each pass, but marks are reapplied only to rows changed since the last
      // render. This reads the row's dirty flag, so clear_dirty has to come after the loop.
      if (screen_->row(r).dirty) apply_marks(v, static_cast<element*>(existing), r);
    } else {
      tool::handle<element> row = element::create(TAG_TEXT);
      row->append_child(tool::handle<node>(text::create(line.chars())), v);
      el->append_child(row.ptr(), v);
      apply_marks(v, row.ptr(), r);
    }
  }
  // Rows past the rendered ones (from longer earlier content) go.
  if (el->children.length() > int32_t(count)) el->remove_children(int32_t(count), el->children.length(), v);
  if (scoped) v->end_update();
  screen_->clear_dirty();
}

// Walks the row as runs of cells with equal attributes and sets one mark set over each run. `c`
// counts cells and `at` counts UTF-16 units: for the cells "a", U+1F600, "b" the units are 0, 1 to
// 2, and 3. A run without attributes gets the empty set.
void terminal_ctl::apply_marks(view* v, element* row_element, uint32_t r) {
  text* t = row_text(row_element);
  if (!t) return;
  int32_t at = 0;
  uint32_t c = 0;
  const uint32_t columns = screen_->columns();
  while (c < columns) {
    const uint32_t attribute = screen_->at(r, c).attribute & vt_screen::ATTR_ALL;
    const mark_set set = marks_of(attribute);
    int32_t start = at;
    for (; c < columns && (screen_->at(r, c).attribute & vt_screen::ATTR_ALL) == attribute; ++c) {
      const uint32_t cp = screen_->at(r, c).code_point;
      at += cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
    }
    for (int32_t i = start; i < at; ++i) (void)t->set_char_mark(v, i, set);
  }
  // The block paints its marks from its measured text.
  row_element->layout_record()->drop_intrinsics();
  row_element->request_update(v, 2);
}

// ---- caret ----

bool terminal_ctl::caret_may_show(view*) const {
  // caret_row_ stays unset until the first posted update_caret has run, so the control can have
  // focus before a caret may show.
  return element_ && caret_row_ != unset && element_->state.has_low(STATE_FOCUS) &&
         !element_->effective_state().has_low(STATE_READONLY);
}

bool terminal_ctl::ime_allowed(view* v) const { return caret_may_show(v) && !has_attribute(element_, "noime"); }

void terminal_ctl::update_caret(view* v) {
  moved_pending_ = false;
  if (!screen_) return;
  const gool::rect before = caret_rect(v);
  caret_row_ = int32_t(screen_->cursor_row());
  caret_column_ = int32_t(screen_->cursor_column());
  // The new position is stored even while no caret is drawn, so that a caret switched on later
  // appears at the right cell; only the repaint depends on the state.
  if (caret_state_ != unset && element_) {
    v->refresh_element(element_);
    (void)before;
  }
}

// Finds the cursor cell through the rendered text: the cell column becomes a UTF-16 offset, the
// bookmark gives a rectangle in view coordinates, and subtracting the content box makes it
// relative to that box. The result depends on the last render, as the row's text comes from the
// element and the code points from the screen.
gool::rect terminal_ctl::caret_rect(view* v) const {
  if (!element_ || !screen_ || caret_row_ == unset || caret_row_ >= int32_t(screen_->rows())) return gool::rect();
  node* row = caret_row_ < element_->children.length() ? element_->children[caret_row_].ptr() : nullptr;
  text* t = row_text(row);
  if (!t) return gool::rect();
  int32_t offset = 0;
  for (int32_t c = 0; c < caret_column_ && c < int32_t(screen_->columns()); ++c) {
    const uint32_t cp = screen_->at(uint32_t(caret_row_), uint32_t(c)).code_point;
    offset += cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
  }
  // Keeps the offset on an existing character when the rendered text is shorter than the screen's
  // row; an empty text gives 0.
  offset = std::min(offset, std::max(0, t->data.length() - 1));
  const gool::rect in_view = bookmark(t, offset, false).caret_rect_in_view(v);
  // A rectangle without width is accepted as long as it has height, because the width is replaced
  // by the character width below.
  if (in_view.is_empty() && in_view.height() <= 0) return gool::rect();
  const gool::rect box = element_->content_box(v, element::space_view);
  // A block the width of the cell.
  const int32_t width = std::max(1, character_width(v));
  return gool::rect(in_view.left - box.left, in_view.top - box.top, in_view.left - box.left + width,
                    in_view.bottom - box.top);
}

// Sets what draw_foreground paints: unset is no caret, 1 a black block and 2 a white one. The 500
// ms timer starts only when the caret may show, and on_timer then flips between 1 and 2.
void terminal_ctl::switch_caret(view* v, bool on) {
  if (!element_ || !v) return;
  if (!on) {
    caret_state_ = unset;
    v->stop_timer(element_, 0, 1);
  } else if (caret_may_show(v)) {
    caret_state_ = 2;
    v->start_timer(element_, 500, 0, 1);
  } else {
    caret_state_ = 1;
  }
  v->refresh_element(element_);
}

bool terminal_ctl::on_timer(view* v, element* el, uint64_t key, int32_t kind) {
  // The key and kind have to match those given to start_timer and stop_timer.
  if (key != 0 || kind != 1 || el != element_) return false;
  if (caret_may_show(v)) {
    caret_state_ = caret_state_ == 2 ? 1 : 2;
    v->refresh_element(el);
    return true;
  }
  caret_state_ = unset;
  v->refresh_element(el);
  return false;
}

bool terminal_ctl::on_focus(view* v, element* el, event& evt) {
  if (evt.is_sinking() || el != element_) return false;
  enum : uint32_t { focus_out = 0, focus_in = 1, focus_gained = 2, focus_blur = 3, focus_request = 4 };
  switch (evt.cmd()) {
    case focus_in:
    case focus_gained:
      if (evt.get_target() == el) switch_caret(v, true);
      return false;
    case focus_out:
    case focus_blur:
      if (evt.get_target() == el) switch_caret(v, false);
      return false;
    // A focus request aimed at a rendered row or its content is redirected to the terminal
    // element, so that focus lands where caret_may_show looks for it. Requests for the element
    // itself pass through unchanged.
    case focus_request: {
      element* target = evt.get_target();
      if (target && target != el && target->is_descendant_of(el, false)) {
        evt.target = el;
        return true;
      }
      return false;
    }
    default: return false;
  }
}

bool terminal_ctl::draw_foreground(view* v, gool::graphics* g, element*, const gool::rect&, gool::point p) {
  if (caret_state_ != 1 && caret_state_ != 2) return false;
  const gool::rect r = caret_rect(v);
  if (!r.is_empty()) g->fill_rect_color(caret_state_ == 2 ? gool::argb(255, 255, 255) : gool::argb(0, 0, 0), r.moved(p.x, p.y));
  return false;
}

// ---- size ----

int32_t terminal_ctl::character_width(view* v) const {
  style* s = element_ && v ? element_->used_style_of(v) : nullptr;
  tool::handle<gool::font> f = s ? v->get_font(s) : nullptr;
  // Rounds to the nearest pixel, so 7.6 becomes 8. Without a font the result is 0, which on_size
  // checks before dividing.
  return f ? int32_t(f->ch_width() + 0.5f) : 0;
}

bool terminal_ctl::intrinsic_width(view* v, element*, int32_t& out) {
  if (columns_ == unset) return false;
  // Multiplied in 64 bits and capped, so that a large column count cannot overflow; 80 columns of
  // 8 pixels give 640.
  out = int32_t(std::min<int64_t>(int64_t(columns_) * character_width(v), INT32_MAX));
  return true;
}

bool terminal_ctl::intrinsic_height(view* v, element* el, int32_t, int32_t& out) {
  style* s = el ? el->used_style_of(v) : nullptr;
  tool::handle<gool::font> f = s ? v->get_font(s) : nullptr;
  int32_t ascent = 0, descent = 0, x_height = 0;
  if (f) f->metrics(ascent, descent, x_height);
  // Unset rows give a height of 0, not the height of the default 24 rows.
  out = int32_t(std::min<int64_t>(int64_t(rows_ == unset ? 0 : rows_) * (ascent + descent), INT32_MAX));
  return true;
}

// Fits the column count to the element's width, but only while no count was set by attribute or
// script. The resize changes just the grid; its messages queue the render, so no child elements
// are touched during the size notification.
void terminal_ctl::on_size(view* v, element* el) {
  if (columns_ != unset || !screen_ || !el) return;
  const int32_t width = character_width(v);
  if (width <= 0) return;  // no character width: nothing to divide by
  const int32_t content = std::abs(el->content_box(v, element::space_self).width());
  // With 8 pixel characters a width of 1000 gives 125 columns, and 200 gives 25, which is raised
  // to 40.
  const uint32_t columns = uint32_t(std::clamp(content / width, 40, terminal_max_cells_side));
  // An unchanged count returns early, because a resize would also restore the default tab stops
  // and drop a half-read sequence. The row count stays as it is too.
  if (columns == screen_->columns()) return;
  // With rows unset, a change of columns takes the grid from the 24 rows of attach to 512; render
  // still creates only the rows in use.
  const uint32_t rows = rows_ == unset ? 512u : uint32_t(std::min(rows_, terminal_max_cells_side));
  (void)screen_->resize(rows, columns);  // a failed resize keeps the old screen
}

// ---- script class ----

bool terminal_ctl::on_script_call(view*, element*, method_params& params) {
  tool::handle<terminal_ctl> hold(this);
  const tool::string& name = params.name;
  const int32_t argc = params.arguments.length();
  auto arg = [&](int32_t i) { return i < argc ? params.arguments[i] : tool::value(); };
  if (name == tool::string("write")) {
    const tool::value v = arg(0);
    if (v.is_string()) {
      const tool::string bytes = tool::to_utf8(v.get_string().chars());
      // The UTF-8 copy has to outlive the call, since write gets a bare pointer into it.
      write(reinterpret_cast<const uint8_t*>(bytes.c_str()), size_t(bytes.length()));
      params.result = tool::value::from_bool(true);
    } else if (v.is_bytes()) {
      const tool::bytes bytes = v.get_bytes();
      write(bytes.start, size_t(bytes.size()));
      params.result = tool::value::from_bool(true);
    } else {
      params.result = tool::value::from_bool(false);
    }
    return true;
  }
  if (name == tool::string("resize")) {
    auto integer = [&](int32_t i) {
      const tool::value v = arg(i);
      return v.is_number() ? int32_t(std::clamp(v.get_double(), -2147483648.0, 2147483647.0)) : 0;
    };
    // Arguments that are missing or not numbers count as 0. Once columns_ holds a count, on_size
    // stops following the element's width.
    rows_ = std::min(integer(0), terminal_max_cells_side);
    columns_ = std::min(integer(1), terminal_max_cells_side);
    if (screen_ && rows_ > 1 && columns_ > 1) (void)screen_->resize(uint32_t(rows_), uint32_t(columns_));
    params.result = tool::value::from_bool(true);
    return true;
  }
  if (name == tool::string("clear")) {
    if (screen_) screen_->reset();
    params.result = tool::value::from_bool(true);
    return true;
  }
  if (name == tool::string("rows") || name == tool::string("columns")) {
    const int32_t n = name == tool::string("rows") ? rows_ : columns_;
    // Reports the configured count, not the grid's: with no attribute and no script resize this is
    // 0, although a screen of 24 by 80 may exist.
    params.result = tool::value::from_int(n == unset ? 0 : n);
    return true;
  }
  return false;
}

void register_terminal_behavior() { register_one<terminal_ctl>("terminal"); }

const vom_passport_t* terminal_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("write", 1),
      VX_NAMED_METHOD("resize", 2),
      VX_NAMED_METHOD("clear", 0),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_PROPERTY("rows"),
      VX_NAMED_PROPERTY("columns"),
  };
  // The passport points into the two arrays, which is why they have static lifetime per thread.
  // The 3 and 2 are their lengths and have to change with them; a new member also needs its name
  // handled in on_script_call.
  thread_local const vom_passport_t passport{vorlix::name_atom("terminal"), methods, 3, properties, 2, nullptr, nullptr, nullptr};
  return &passport;
}

}  // namespace html::behavior
