#include "html/layout/text_analysis.h"

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "tool/unicode.h"

namespace html::tflow {

namespace {

// Inline elements nested deeper than this are reported as inline boxes
// instead of being entered: hostile markup cannot grow the walk's stack.
constexpr int32_t max_inline_depth = 256;

enum : int32_t {
  transform_none = 0,
  transform_capitalize = 1,
  transform_uppercase = 2,
  transform_lowercase = 3,
  transform_full_width = 4
};

bool is_lead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_trail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Maps every code point through `map`; a mapping that would change the
// number of code units keeps the character.
template <typename Map>
void map_case(tool::tslice<char16_t> text, Map map) {
  for (int32_t i = 0; i < text.length; ++i) {
    char16_t c = text.start[i];
    if (is_lead(c) && i + 1 < text.length && is_trail(text.start[i + 1])) {
      uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text.start[i + 1]) - 0xDC00);
      uint32_t m = map(cp);
      if (m >= 0x10000 && m <= 0x10FFFF) {
        text.start[i] = char16_t(0xD800 + ((m - 0x10000) >> 10));
        text.start[i + 1] = char16_t(0xDC00 + ((m - 0x10000) & 0x3FF));
      }
      ++i;
      continue;
    }
    uint32_t m = map(c);
    if (m < 0x10000 && !(m >= 0xD800 && m <= 0xDFFF)) text.start[i] = char16_t(m);
  }
}

// The full-width form of a printable ASCII character (a space becomes the
// ideographic space); other characters stay.
uint32_t full_width_form(uint32_t c) {
  if (c == u' ') return 0x3000;
  if (c >= 0x21 && c <= 0x7E) return c - 0x21 + 0xFF01;
  return c;
}

mark_set mark_at(tool::slice<mark_set> marks, int32_t i) {
  return i >= 0 && i < marks.length ? marks.start[i] : mark_set();
}

bool same_marks(tool::slice<mark_set> marks, int32_t i, mark_set m) { return mark_at(marks, i).bits() == m.bits(); }

tool::slice<mark_set> sub_marks(tool::slice<mark_set> marks, int32_t from, int32_t length) {
  if (from >= marks.length) return {};
  return tool::slice<mark_set>(marks.start + from, std::min(length, marks.length - from));
}

bool is_white(char16_t c) { return tool::is_space(c); }

bool is_line_end(char16_t c) { return c == '\n' || c == '\r'; }

bool has_line_end(tool::wchars text) {
  for (int32_t i = 0; i < text.length; ++i)
    if (is_line_end(text.start[i])) return true;
  return false;
}

// One level of the collecting walk: the element whose style applies and
// its nodes.
struct collect_level {
  // The level's nodes: the element's children in place, or a copy with
  // its generated content.
  tool::slice<tool::handle<node>> nodes;
  tool::handle<element> holder;
  tool::array<tool::handle<node>> generated;
  int32_t index = 0;
  bool collapsing = true;
  bool keep_breaks = false;  // pre-line
  int32_t transform = transform_none;
  bool trim_next = false;
};

// A ::before or ::after: its text ends where the owner's content goes on,
// so a space closing it (`counter(c) ". "`) stays; the line end trims it
// when it falls there.
bool is_generated_text_holder(const element* holder) {
  return holder && (holder->tag_id() == TAG_BEFORE || holder->tag_id() == TAG_AFTER);
}

void set_level_style(collect_level& level, view* v, element* styler) {
  const style* s = styler ? styler->used_style_of(v) : nullptr;
  level.collapsing = !s || s->character.collapses_white_space();
  level.keep_breaks = s && s->character.keeps_line_breaks_only();
  const int32_t t = s ? s->character.text_transform : transform_none;
  level.transform = t >= transform_capitalize && t <= transform_full_width ? t : transform_none;
}

// Whether the node the innermost level took last ends the block's content:
// every enclosing level has taken its last node too. A space closing an
// inline element's text elsewhere separates it from what follows.
bool ends_content(const tool::array<collect_level>& stack) {
  for (const collect_level& l : stack)
    if (l.index < l.nodes.length) return false;
  return true;
}

}  // namespace

int32_t char_class(char16_t c) {
  if (c < 128) {
    if (c == 10) return 6;
    if (c == 13) return 5;
    if (c <= 32) return 0;
    if (c >= '0' && c <= '9') return 2;
    switch (c) {
      case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case ',': case '-':
      case '.': case '/': case ':': case ';': case '<': case '=': case '>': case '?': case '\\': case '^':
      case '|':
        return 4;
      case '"': case '(': case ')': case '[': case ']': case '{': case '}':
        return 3;
      default:
        return 1;
    }
  }
  if (c == 0xA0) return 11;
  if (c == 0xAD) return 7;
  if (c >= 0x590 && c <= 0x7FF) return 9;
  if ((c >= 0x2004 && c <= 0x2007) || c == 0x2009 || c == 0x200B) return 10;
  if (c == 0x200E) return 12;
  if (c == 0x200F) return 13;
  if (c >= 0x1100 && c <= 0x11FF) return 14;
  if (c >= 0x3000) {
    if (c >= 0xD800 && c <= 0xDFFF) return 15;
    if (c >= 0xFF10 && c <= 0xFF19) return 2;
    if (c >= 0xFF21 && c <= 0xFF3A) return 1;
    if (c >= 0xAC00 && c <= 0xD7AF) return 14;
    return 8;
  }
  return 1;
}

void capitalize(tool::tslice<char16_t> text) {
  bool word_start = true;
  for (int32_t i = 0; i < text.length; ++i) {
    const int32_t cls = char_class(text.start[i]);
    if (cls == 0 || cls == 3 || cls == 4 || cls == 5 || cls == 6) {
      word_start = true;
    } else if (word_start) {
      word_start = false;
      map_case(tool::tslice<char16_t>(text.start + i, is_lead(text.start[i]) ? std::min(2, text.length - i) : 1),
               tool::uchar_to_upper);
    }
  }
}

bool is_collapsible_space(char16_t c) { return c < 256 && c != 0xA0 && is_white(c); }

bool is_kept_space(char16_t c) { return is_white(c) && (c == 0xA0 || c >= 256); }

char16_t localize_backslash(char16_t c, tool::wchars language) {
  if (c != '\\' || language.length < 2) return c;
  if (language.start[0] == 'j' && language.start[1] == 'a') return 0x00A5;
  if (language.start[0] == 'k' && language.start[1] == 'o') return 0x20A9;
  return c;
}

namespace {

// The walk's stack, kept per thread between walks so a page of many small
// blocks does not allocate one per block. A walk takes it while in use (a
// walk started meanwhile gets an empty one) and gives it back empty.
thread_local tool::array<collect_level> spare_stack;

struct stack_scope {
  tool::array<collect_level> stack;
  stack_scope() : stack(std::move(spare_stack)) { stack.size(0); }
  ~stack_scope() {
    stack.size(0);
    if (stack.capacity() <= 64) spare_stack = std::move(stack);
  }
  stack_scope(const stack_scope&) = delete;
  stack_scope& operator=(const stack_scope&) = delete;
};

}  // namespace

void text_analysis::collect_runs(view* v, element* el, tool::slice<tool::handle<node>> nodes,
                                 const text_sink& sink) {
  if (!sink || !el) return;
  stack_scope scope;
  tool::array<collect_level>& stack = scope.stack;
  {
    collect_level top;
    top.nodes = nodes;
    set_level_style(top, v, el);
    stack.push(std::move(top));
  }
  const char16_t placeholder = 0;
  while (!stack.is_empty()) {
    collect_level& level = stack[stack.length() - 1];
    if (level.index >= level.nodes.length) {
      stack.pop();
      continue;
    }
    const bool is_last = level.index == level.nodes.length - 1;
    tool::handle<node> n = level.nodes[level.index++];
    if (!n) continue;
    if (n->is_text()) {
      auto* t = static_cast<text*>(n.ptr());
      // Blank text at the start or after a BR is dropped, unless pre-line
      // keeps a line end in it.
      if (level.collapsing && n->is_blank() && !(level.keep_breaks && has_line_end(t->data.as_slice()))) {
        node* prev = n->prev_sibling();
        if (!prev || (prev->is_element() && static_cast<element*>(prev)->is_br())) continue;
      }
      tool::wchars chars = t->data.as_slice();
      if (level.transform != transform_none) {
        tool::array<char16_t> copy;
        copy.append(chars);
        tool::tslice<char16_t> s(copy.begin(), copy.length());
        if (level.transform == transform_capitalize)
          capitalize(s);
        else if (level.transform == transform_full_width)
          map_case(s, full_width_form);
        else
          map_case(s, level.transform == transform_uppercase ? tool::uchar_to_upper : tool::uchar_to_lower);
        sink(copy.as_slice(), {}, n.ptr());
        continue;
      }
      tool::slice<mark_set> marks = t->marks.as_slice();
      if (level.collapsing && level.trim_next) {
        level.trim_next = false;
        int32_t cut = 0;
        while (cut < chars.length && is_collapsible_space(chars.start[cut]) &&
               !(level.keep_breaks && is_line_end(chars.start[cut])))
          ++cut;
        chars = tool::wchars(chars.start + cut, chars.length - cut);
        marks = sub_marks(marks, cut, chars.length);
      } else if (level.collapsing && is_last && ends_content(stack) &&
                 !is_generated_text_holder(level.holder.ptr())) {
        while (chars.length > 0 && is_collapsible_space(chars.start[chars.length - 1])) --chars.length;
        if (marks.length > chars.length) marks.length = chars.length;
      }
      sink(chars, marks, n.ptr());
      continue;
    }
    if (!n->is_element()) continue;
    auto* child = static_cast<element*>(n.ptr());
    // A popup the view shows is no part of the line: the view sizes and
    // places it; unshown, it is display none, so the text stays the same.
    if (child->is_display_none(v) || child->is_collapsed(v) || is_shown_as_popup(child)) continue;
    // A BR stands as a placeholder even where its display is inline: the
    // forced break needs a character to sit on.
    if (!child->is_br() && child->is_inline(v) && stack.length() < max_inline_depth) {
      collect_level inner;
      inner.holder = child;
      if (child->content) {
        child->nodes_with_generated(inner.generated);
        inner.nodes = inner.generated.as_slice();
      } else {
        inner.nodes = child->children.as_slice();
      }
      set_level_style(inner, v, child);
      stack.push(std::move(inner));  // `level` is not used past this point
      continue;
    }
    child->set_owner(el);
    sink(tool::wchars(&placeholder, 1), {}, child);
    if (child->is_br()) level.trim_next = true;
  }
}

void text_analysis::segment_collapsed(tool::wchars text, tool::slice<mark_set> marks, tool::array<char16_t>& out,
                                      tool::wchars language, const piece_sink& sink, bool keep_breaks) {
  const bool localizes = localize_backslash(u'\\', language) != u'\\';
  int32_t i = 0;
  while (i < text.length) {
    const int32_t from = i;
    const int32_t out_start = out.length();
    const mark_set m = mark_at(marks, i);
    const char16_t c = text.start[i];
    // Under pre-line the spaces up to a line end go and the line end stays
    // as one LF piece.
    int32_t to_break = i;
    if (keep_breaks)
      while (to_break < text.length && is_collapsible_space(text.start[to_break]) &&
             !is_line_end(text.start[to_break]) && same_marks(marks, to_break, m))
        ++to_break;
    if (keep_breaks && to_break < text.length && is_line_end(text.start[to_break]) &&
        same_marks(marks, to_break, m)) {
      i = to_break + 1;
      if (text.start[to_break] == '\r' && i < text.length && text.start[i] == '\n') ++i;
      out.push(u'\n');
    } else if (is_collapsible_space(c)) {
      // The space collapses with one that ends the output (an earlier
      // node's); none follows a kept line end either.
      const char16_t last = out.is_empty() ? u' ' : out[out.length() - 1];
      if (last != u' ' && !(keep_breaks && last == u'\n')) out.push(u' ');
      ++i;
      while (i < text.length && is_collapsible_space(text.start[i]) && !(keep_breaks && is_line_end(text.start[i])) &&
             same_marks(marks, i, m))
        ++i;
    } else if (is_kept_space(c)) {
      while (i < text.length && is_kept_space(text.start[i]) && same_marks(marks, i, m)) out.push(text.start[i++]);
    } else {
      int32_t j = i;
      if (marks.length == 0) {
        while (j < text.length && !is_white(text.start[j])) ++j;
      } else {
        while (j < text.length && !is_white(text.start[j]) && same_marks(marks, j, m)) ++j;
      }
      if (localizes) {
        while (i < j) out.push(localize_backslash(text.start[i++], language));
      } else {
        out.append(text.start + i, j - i);
        i = j;
      }
    }
    const int32_t length = out.length() - out_start;
    if (length > 0 && sink) sink(*this, out_start, length, from, m);
  }
}

void text_analysis::segment_preserved(tool::wchars text, tool::slice<mark_set> marks, tool::array<char16_t>& out,
                                      tool::wchars language, const piece_sink& sink) {
  int32_t i = 0;
  while (i < text.length) {
    const int32_t from = i;
    const int32_t out_start = out.length();
    const mark_set m = mark_at(marks, i);
    while (i < text.length && same_marks(marks, i, m)) {
      const char16_t c = text.start[i++];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i < text.length && text.start[i] == '\n') ++i;
        out.push(u'\n');
        break;
      }
      out.push(localize_backslash(c, language));
    }
    const int32_t length = out.length() - out_start;
    if (length > 0 && sink) sink(*this, out_start, length, from, m);
  }
}

void text_analysis::seek_run(uint32_t p) {
  if (current >= 0 && current < runs.length()) {
    const analysis_run& r = runs[current];
    if (r.start <= p && p - r.start < r.length) return;
  }
  current = 0;
  for (int32_t i = 0; i < runs.length(); ++i) {
    if (runs[i].start <= p && p - runs[i].start < runs[i].length) {
      current = i;
      return;
    }
  }
}

void text_analysis::split_run(uint32_t p) {
  if (current < 0 || current >= runs.length()) return;
  if (p <= runs[current].start) return;
  const uint32_t d = p - runs[current].start;
  if (d >= runs[current].length) return;  // nothing would be left for the copy
  analysis_run copy = runs[current];
  copy.source_pos += int32_t(d);
  copy.start += d;
  copy.length -= d;
  const int32_t index = runs.push(copy);
  if (index < 0) return;  // the array could not grow
  runs[current].length = d;
  runs[current].next = index;
  current = index;
}

analysis_run* text_analysis::take_run(uint32_t& n) {
  if (current < 0 || current >= runs.length()) return nullptr;
  const int32_t taken = current;
  if (runs[taken].length > n) {
    split_run(runs[taken].start + n);
    n = 0;
  } else {
    n -= runs[taken].length;
    current = runs[taken].next;  // -1 past the last run: nothing more to take
  }
  return &runs[taken];
}

}  // namespace html::tflow
