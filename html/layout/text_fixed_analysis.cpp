#include "html/layout/text_fixed_analysis.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "gool/font.h"
#include "html/css/element_style.h"
#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/layout/text_analysis.h"
#include "html/layout/text_flow.h"
#include "tool/text_breaks.h"
#include "tool/unicode.h"

namespace html::tflow {

namespace {

// Where a stretch of the flow text came from.
struct piece_source {
  node* source = nullptr;
  int32_t node_offset = 0;
  int32_t start = 0;
  int32_t length = 0;
  mark_set marks;
};

// Working arrays of one analysis, kept per thread between blocks so a page
// of many small blocks does not make them anew for each. A scope takes
// them while in use (an analysis started meanwhile gets empty ones) and
// gives back only small ones: a long paragraph's stay with it.
struct scratch_arrays {
  tool::handle<text_analysis> analysis;  // the collecting walk's; keeps no state between blocks
  tool::array<piece_source> pieces;
  tool::array<uint8_t> levels;
  tool::array<tool::line_break> breaks;
};

thread_local scratch_arrays spare_arrays;

struct scratch_scope {
  static constexpr int32_t kept_capacity = 4096;
  scratch_arrays arrays;
  scratch_scope() : arrays(std::move(spare_arrays)) { arrays.pieces.size(0); }
  ~scratch_scope() {
    if (arrays.pieces.capacity() > kept_capacity) arrays.pieces = tool::array<piece_source>();
    if (arrays.levels.capacity() > kept_capacity) arrays.levels = tool::array<uint8_t>();
    if (arrays.breaks.capacity() > kept_capacity) arrays.breaks = tool::array<tool::line_break>();
    spare_arrays = std::move(arrays);
  }
  scratch_scope(const scratch_scope&) = delete;
  scratch_scope& operator=(const scratch_scope&) = delete;
};

bool is_lead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_trail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void clear_flow(text_flow& f) {
  f.text.size(0);
  if (!f.runs.is_empty()) f.runs.size(0);  // a first build has none: no call
  f.break_flags.size(0);
  f.cluster_map.size(0);
  f.glyph_indices.size(0);
  f.base_advances.size(0);
  f.working_advances.size(0);
  f.glyph_offsets.size(0);
  f.glyphs_pending = 0;
  f.breaks_pending = 0;
}

// What the piece sink of one text node needs: one pointer, so the sink
// fits a std::function without an allocation.
struct piece_target {
  text_flow* flow = nullptr;
  tool::array<piece_source>* pieces = nullptr;
  node* source = nullptr;
  int32_t base = 0;
};

// The language of text whose parent is `parent`: the block's, unless an
// element on the way up to the block has its own or the way is not the
// plain layout chain; then the parent's own answer.
tool::ustring text_language(view* v, element* block, element* parent, tool::ustring& block_language,
                            bool& block_language_known) {
  element* e = parent;
  for (; e && e != block; e = e->layout_parent()) {
    if (!e->rare().lang_cache.is_empty() || e->attributes.contains(ATTR_LANG) || e->is_view_owned() ||
        e->is_document())
      return parent->get_lang(v);
  }
  if (!e) return parent ? parent->get_lang(v) : tool::ustring();
  if (!block_language_known) {
    block_language = block->get_lang(v);
    block_language_known = true;
  }
  return block_language;
}

// What the text sink of collect_text keeps between nodes; the sink
// captures only a pointer to it, so it fits a std::function without an
// allocation.
struct collect_state {
  view* v = nullptr;
  element* block = nullptr;
  text_flow* flow = nullptr;
  tool::array<piece_source>* pieces = nullptr;
  text_analysis* analysis = nullptr;
  const text_analysis::piece_sink* piece_sink = nullptr;
  piece_target* target = nullptr;
  // Text nodes of one parent share its white-space handling and language.
  element* last_parent = nullptr;
  bool collapsing = true;
  bool keep_breaks = false;  // pre-line
  tool::ustring language, block_language;
  bool block_language_known = false, language_known = false;
};

void collect_text_of(collect_state& st, tool::wchars chars, tool::slice<mark_set> marks, node* source) {
  text_flow& f = *st.flow;
  if (source->is_element()) {
    st.pieces->push({source, 0, f.text.length(), 1, mark_set()});
    f.text.push(inline_box_char);
    return;
  }
  // The offset of the reported text in the node's own (a transformed copy
  // lies elsewhere and starts at 0).
  int32_t base = 0;
  tool::wchars own = source->text_chars();
  if (chars.start >= own.start && chars.start <= own.start + own.length) base = int32_t(chars.start - own.start);
  element* parent = source->parent_element();
  if (parent != st.last_parent || !parent) {
    st.last_parent = parent;
    const style* s = parent ? parent->used_style_of(st.v) : nullptr;
    st.collapsing = !s || s->character.collapses_white_space();
    st.keep_breaks = s && s->character.keeps_line_breaks_only();
    st.language_known = false;
  }
  // The language only changes backslashes: text without one skips it.
  const char16_t* chars_end = chars.start + chars.length;
  const bool backslash = std::find(chars.start, chars_end, u'\\') != chars_end;
  if (backslash && !st.language_known) {
    st.language = text_language(st.v, st.block, parent, st.block_language, st.block_language_known);
    st.language_known = true;
  }
  const tool::wchars used_language = backslash ? st.language.chars() : tool::wchars();
  st.target->source = source;
  st.target->base = base;
  // Room for the whole node at once, growing geometrically.
  if (const int64_t need = int64_t(f.text.length()) + chars.length; need > f.text.capacity()) {
    const int64_t doubled = int64_t(f.text.capacity()) * 2;
    f.text.reserve(int32_t(std::min<int64_t>(std::max(need, doubled), INT32_MAX)));
  }
  if (st.collapsing)
    st.analysis->segment_collapsed(chars, marks, f.text, used_language, *st.piece_sink, st.keep_breaks);
  else
    st.analysis->segment_preserved(chars, marks, f.text, used_language, *st.piece_sink);
}

void collect_text(view* v, element* block, text_flow& f, tool::slice<tool::handle<node>> nodes,
                  tool::array<piece_source>& pieces, tool::handle<text_analysis>& analysis) {
  if (!analysis) analysis = new text_analysis();
  piece_target target;
  target.flow = &f;
  target.pieces = &pieces;
  const text_analysis::piece_sink sink = [t = &target](text_analysis&, int32_t start, int32_t length,
                                                       int32_t offset, mark_set marks) {
    // A U+0000 in a text node would read as an inline box.
    char16_t* chars = t->flow->text.begin();
    for (int32_t i = start; i < start + length; ++i) {
      if (chars[i] == inline_box_char) chars[i] = 0xFFFD;
    }
    // Pieces of one node that continue each other in both texts are
    // one piece: runs are cut from pieces.
    tool::array<piece_source>& list = *t->pieces;
    if (!list.is_empty()) {
      piece_source& last = list[list.length() - 1];
      if (last.source == t->source && last.start + last.length == start &&
          last.node_offset + last.length == t->base + offset && last.marks == marks) {
        last.length += length;
        return;
      }
    }
    list.push({t->source, t->base + offset, start, length, marks});
  };
  collect_state state;
  state.v = v;
  state.block = block;
  state.flow = &f;
  state.pieces = &pieces;
  state.analysis = analysis.ptr();
  state.piece_sink = &sink;
  state.target = &target;
  analysis->collect_runs(v, block, nodes, [st = &state](tool::wchars chars, tool::slice<mark_set> marks, node* source) {
    collect_text_of(*st, chars, marks, source);
  });
}

bool is_low_surrogate_unit(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void make_runs(view* v, element* block, text_flow& f, const tool::array<piece_source>& pieces,
               tool::array<uint8_t>& levels) {
  const style* bs = block ? block->used_style_of(v) : nullptr;
  const bool rtl = bs && effective(bs->character.direction) == direction_rtl;
  // A BR ends a paragraph for the bidi algorithm: embeddings and overrides
  // opened before it stop there.
  tool::array<int32_t> paragraph_ends;
  for (const auto& p : pieces)
    if (p.source->is_element() && static_cast<element*>(p.source)->is_br())
      for (int32_t i = p.start; i < p.start + p.length; ++i) paragraph_ends.push(i);
  tool::find_bidi_levels(f.text.as_slice(), rtl, paragraph_ends.as_slice(), levels);
  const uint8_t* level_at = levels.begin();
  f.runs.reserve(pieces.length());  // one run per piece is the usual count
  for (const auto& p : pieces) {
    const bool box = p.source->is_element();
    for (int32_t i = p.start; i < p.start + p.length; ++i) {
      const uint8_t level = uint8_t(level_at[i] & 0x1F);
      if (i > p.start && !box) {
        text_run& last = f.runs[f.runs.length() - 1];
        if (last.level() == level && last.length + 1 < max_run_length) {
          // The stretch of this level extends the run at once, up to the
          // longest run (its cluster map counts glyphs in 16 bits).
          const int32_t room = int32_t(max_run_length - last.length);
          const int32_t limit = std::min(p.start + p.length, i + room);
          int32_t j = i + 1;
          while (j < limit && uint8_t(level_at[j] & 0x1F) == level) ++j;
          // A surrogate pair stays in one run.
          if (j < p.start + p.length && j > i + 1 && is_low_surrogate_unit(f.text[j])) --j;
          last.length += uint32_t(j - i);
          i = j - 1;
          continue;
        }
      } else if (i == p.start && !box && !f.runs.is_empty()) {
        // Pieces of one node with one level join into one run while the
        // node's offsets stay contiguous: collapsed white space between
        // them starts a new run, so offsets map back to the node.
        text_run& last = f.runs[f.runs.length() - 1];
        if (last.source.ptr() == p.source && last.level() == level && int32_t(last.end()) == i &&
            last.length < max_run_length && !is_low_surrogate_unit(f.text[i]) &&
            last.node_offset + int32_t(last.length) == p.node_offset && last.marks == p.marks) {
          ++last.length;
          continue;
        }
      }
      text_run r;
      r.node_offset = p.node_offset + (i - p.start);
      r.start = uint32_t(i);
      r.length = 1;
      r.level_word = level;
      r.source = p.source;
      r.marks = p.marks;
      f.runs.push(r);
    }
  }
}

// Whether the text alone decides its break flags: plain text whose lines
// wrap breaks alike in every language, and lines that do not wrap end only
// where the text forces it.
bool breaks_follow_text(tool::wchars text, bool wraps) { return !wraps || tool::has_plain_line_breaks(text); }

// Fills the flags from one line_break per character (none when `breaks`
// is not one per character); inline boxes break on both sides.
void flags_from_breaks(text_flow& f, const tool::array<tool::line_break>& breaks) {
  const int32_t n = f.text.length();
  f.break_flags.size(n);
  uint8_t* out = f.break_flags.begin();
  if (!out) return;
  const tool::line_break* found = breaks.length() == n ? breaks.begin() : nullptr;
  const char16_t* chars = f.text.begin();
  for (int32_t i = 0; i < n; ++i) {
    const tool::line_break b = found ? found[i] : tool::line_break::none;
    uint8_t flags = b == tool::line_break::required  ? break_after_required
                    : b == tool::line_break::allowed ? break_after_allowed
                                                      : break_after_none;
    const char16_t c = chars[i];
    if (tool::is_space(c)) flags |= break_white_space;
    if (c == 0xAD) flags |= break_soft_hyphen;
    out[i] = flags;
  }
  // A BR forces the break after it.
  for (const auto& r : f.runs) {
    if (!r.is_inline_box(f.text.as_slice())) continue;
    const int32_t i = int32_t(r.start);
    const bool br = static_cast<element*>(r.source.ptr())->is_br();
    out[i] = uint8_t((out[i] & ~break_after_mask) | (br ? break_after_required : break_after_allowed));
    if (i > 0 && (out[i - 1] & break_after_mask) == break_after_none)
      out[i - 1] = uint8_t((out[i - 1] & ~break_after_mask) | break_after_allowed);
  }
  // The condition before a character is the one after its predecessor.
  for (int32_t i = 1; i < n; ++i) out[i] = uint8_t((out[i] & ~0x3) | ((out[i - 1] >> 2) & 0x3));
}

// The flags of text that breaks_follow_text accepts. `scratch`: the
// analysis' working arrays; null when the caller took none.
void make_text_break_flags(text_flow& f, bool wraps, scratch_arrays* scratch) {
  const int32_t n = f.text.length();
  const tool::wchars text = f.text.as_slice();
  if (wraps) {
    // Plain text holds no inline box, tab, line end or soft hyphen and its
    // only white space is U+0020: the flags are filled in one pass.
    if (!f.break_flags.size(n) || n == 0) return;
    uint8_t* out = f.break_flags.begin();
    uint8_t before = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t after = tool::plain_break_after(text, i) ? break_after_allowed : break_after_none;
      out[i] = uint8_t(before | after | (text.start[i] == u' ' ? break_white_space : 0));
      before = uint8_t(after >> 2);
    }
    return;
  }
  std::optional<scratch_scope> own;
  if (!scratch) scratch = &own.emplace().arrays;
  tool::find_forced_line_breaks(text, scratch->breaks);
  flags_from_breaks(f, scratch->breaks);
}

// Whether the block's lines wrap. A change of white-space drops the
// layout and with it the flags made by this answer.
bool block_wraps(view* v, element* block) {
  const style* bs = block ? block->used_style_of(v) : nullptr;
  return !bs || bs->character.wraps_lines();
}

// `scratch`: the analysis' working arrays; null when the caller took none.
void make_break_flags(view* v, element* block, text_flow& f, scratch_arrays* scratch) {
  // Lines of a block that does not wrap end only where the text forces it
  // (layout reads the block's white-space alike).
  const bool wraps = block_wraps(v, block);
  if (breaks_follow_text(f.text.as_slice(), wraps)) {
    // The block's language is not looked up.
    make_text_break_flags(f, wraps, scratch);
    return;
  }
  std::optional<scratch_scope> own;
  if (!scratch) scratch = &own.emplace().arrays;
  const tool::ustring language = block ? block->get_lang(v) : tool::ustring();
  tool::find_line_breaks(f.text.as_slice(), language.chars(), scratch->breaks);
  flags_from_breaks(f, scratch->breaks);
}

void make_glyphs(view* v, text_flow& f) {
  const bool placeholder = f.is_placeholder_only();
  const int32_t n = f.text.length();
  // At most one glyph per character: the arrays are sized once, filled
  // through pointers and cut to the glyphs made.
  if (!f.cluster_map.size(n) || !f.glyph_indices.size(n) || !f.base_advances.size(n) || !f.glyph_offsets.size(n)) {
    f.cluster_map.size(0);
    f.glyph_indices.size(0);
    f.base_advances.size(0);
    f.glyph_offsets.size(0);
    for (auto& r : f.runs) r.glyph_start = r.glyph_count = 0;
    return;
  }
  uint16_t* cluster = f.cluster_map.begin();
  uint16_t* glyphs = f.glyph_indices.begin();
  float* advances = f.base_advances.begin();
  const char16_t* chars = f.text.begin();
  int32_t count = 0;
  // Runs of one style share its font: the last few styles are remembered,
  // as text alternates between a paragraph's style and its inline ones.
  struct style_font {
    const style* s = nullptr;
    tool::handle<gool::font> font;
  };
  constexpr int32_t remembered_styles = 8;
  style_font fonts[remembered_styles];
  int32_t next_slot = 0;
  // Marked runs take the font of their ::mark() style (a weight, a size):
  // the style is made once per element and mark set.
  struct marked_font {
    element* el = nullptr;
    mark_set marks;
    tool::handle<gool::font> font;
  };
  tool::array<marked_font> marked;
  for (auto& r : f.runs) {
    if (!r.run_font && !r.marks.is_empty() && !r.is_inline_box(f.text.as_slice())) {
      element* el = r.get_element();
      const marked_font* known = nullptr;
      for (const marked_font& m : marked)
        if (m.el == el && m.marks == r.marks) known = &m;
      if (!known && el) {
        const tool::handle<style> ms = marked_style(*el, v, r.marks);
        const int32_t at = marked.push(marked_font{el, r.marks, ms ? fixed_font_of(v, el, ms.ptr()) : nullptr});
        known = at >= 0 ? &marked[at] : nullptr;
      }
      if (known && known->font) r.run_font = known->font;
    }
    if (!r.run_font) {
      element* el = r.get_element();
      const style* s = el ? el->used_style_of(v) : nullptr;
      const style_font* known = nullptr;
      for (const style_font& sf : fonts)
        if (s && sf.s == s) known = &sf;
      if (known) {
        r.run_font = known->font;
      } else {
        r.run_font = fixed_font_of(v, el, s);
        fonts[next_slot] = style_font{s, r.run_font};
        next_slot = (next_slot + 1) % remembered_styles;
      }
    }
    gool::font* font = r.font(v);
    const float em = font->size > 0 ? font->size : 0;
    const bool box = r.is_inline_box(f.text.as_slice());
    r.glyph_start = count;
    const uint32_t end = std::min(r.end(), uint32_t(n));
    for (uint32_t i = r.start; i < end; ++i) {
      uint32_t cp = chars[i];
      const uint16_t glyph = uint16_t(count - r.glyph_start);
      cluster[i] = glyph;
      if (is_lead(char16_t(cp)) && i + 1 < end && is_trail(chars[i + 1])) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(chars[i + 1]) - 0xDC00);
        cluster[++i] = glyph;
      }
      const bool zero = box || placeholder || cp == '\n' || cp == '\r';
      glyphs[count] = font->glyph_index(cp);
      advances[count] = zero ? 0.0f : em;
      ++count;
    }
    r.glyph_count = count - r.glyph_start;
  }
  f.glyph_indices.size(count);
  f.base_advances.size(count);
  f.glyph_offsets.size(count);
}

// Longest text the direct path takes: one run, one glyph per character.
constexpr int32_t simple_text_limit = 4096;

// What simple text may hold, by ASCII code: letters and digits, spaces,
// the other printable characters but the backslash; anything else stops it.
enum : uint8_t { simple_char_alphanumeric = 1, simple_char_sign = 2, simple_char_space = 4, simple_char_other = 8 };
constexpr struct simple_char_table {
  uint8_t of[0x80];
  constexpr simple_char_table() : of() {
    for (int32_t c = 0; c < 0x80; ++c) {
      const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      of[c] = c == ' '                              ? simple_char_space
              : c < 0x21 || c > 0x7E || c == '\\' ? simple_char_other
              : alphanumeric                        ? simple_char_alphanumeric
                                                    : simple_char_sign;
    }
  }
} simple_char_kinds;

// The text node of a block whose flow is that node's text unchanged: the
// block's only inline node, its own child, without marks, in a left-to-
// right block that transforms no case, holding printable ASCII other than
// the backslash (localised by language) with single spaces between words
// only (nothing collapses or is trimmed, whether white space collapses or
// not). Such text is one run at level 0 with one glyph per character, so
// the flow is filled straight from it. Null otherwise. `alphanumeric` tells
// whether it holds only ASCII letters, digits and spaces: such text breaks
// alike in every language (tool::has_plain_line_breaks holds) without a
// second look; `spaced` whether it holds a space.
text* simple_text_of(view* v, element* block, tool::slice<tool::handle<node>> nodes, bool& alphanumeric,
                     bool& spaced) {
  if (!block || nodes.length != 1 || !nodes.start[0] || !nodes.start[0]->is_text()) return nullptr;
  auto* t = static_cast<text*>(nodes.start[0].ptr());
  if (t->parent_element() != block || !t->marks.is_empty()) return nullptr;
  const tool::wchars chars = t->data.as_slice();
  if (chars.length == 0 || chars.length > simple_text_limit) return nullptr;
  if (chars.start[0] == u' ' || chars.start[chars.length - 1] == u' ') return nullptr;
  uint8_t kinds = 0;
  for (int32_t i = 0; i < chars.length; ++i) {
    const char16_t c = chars.start[i];
    const uint8_t kind = c < 0x80 ? simple_char_kinds.of[c] : uint8_t(simple_char_other);
    if (kind == simple_char_other) return nullptr;
    // The last character is no space: the next one is there to read.
    if (kind == simple_char_space && chars.start[i + 1] == u' ') return nullptr;
    kinds |= kind;
  }
  const style* s = block->used_style_of(v);
  if (!s) return nullptr;
  // Values 1 to 4 transform the text (capitalize, upper, lower, full
  // width); others none.
  const int32_t transform = s->character.text_transform;
  if (transform >= 1 && transform <= 4) return nullptr;
  if (effective(s->character.direction) == direction_rtl) return nullptr;
  alphanumeric = !(kinds & simple_char_sign);
  spaced = (kinds & simple_char_space) != 0;
  return t;
}

// The flow of simple text (see simple_text_of): what collection, runs and
// glyphs would make of it, made directly. Its glyphs are alike and it ends
// in no white space, so its one-line width follows from their count; with
// `fill` when_read and a whole advance the glyph arrays wait for a reader.
float analyse_simple(view* v, element* block, text_flow& f, text* t, bool alphanumeric, bool spaced,
                     glyph_fill fill) {
  const tool::wchars chars = t->data.as_slice();
  const int32_t n = chars.length;
  f.text.assign(chars);
  f.runs.reserve(1);
  text_run r;
  r.length = uint32_t(n);
  r.source = t;
  r.run_font = fixed_font_of(v, block, block->used_style_of(v));
  r.glyph_count = n;
  f.runs.push(std::move(r));
  // Flags that follow from the text alone wait for a reader too.
  const bool wraps = block_wraps(v, block);
  if (fill == glyph_fill::when_read && (alphanumeric || breaks_follow_text(chars, wraps))) {
    f.breaks_pending = wraps ? text_flow::breaks_wrapping : text_flow::breaks_unwrapped;
    f.pending_text_spaced = spaced;
  } else {
    make_break_flags(v, block, f, nullptr);
  }
  // A failed allocation left some array short: the walk tells.
  if (f.text.length() != n || (!f.breaks_pending && f.break_flags.length() != n) || f.runs.length() != 1) {
    (void)fill_uniform_glyphs(f);
    return text_flow::one_line_unknown;
  }
  const gool::font* font = f.runs[0].run_font.ptr();
  const float one_line = text_flow::uniform_one_line_width(n, font->size > 0 ? font->size : 0);
  if (fill == glyph_fill::when_read && one_line >= 0) {
    f.glyphs_pending = 1;
    return one_line;
  }
  return fill_uniform_glyphs(f) ? one_line : text_flow::one_line_unknown;
}

}  // namespace

bool fill_uniform_glyphs(text_flow& f) {
  const int32_t n = f.text.length();
  if (f.runs.length() != 1 || !f.runs[0].run_font || !f.cluster_map.size(n) || !f.glyph_indices.size(n) ||
      !f.base_advances.size(n) || !f.glyph_offsets.size(n)) {
    // No room for the glyphs: the run keeps none, as make_glyphs leaves it.
    f.cluster_map.size(0);
    f.glyph_indices.size(0);
    f.base_advances.size(0);
    f.glyph_offsets.size(0);
    f.working_advances.size(0);
    for (auto& r : f.runs) r.glyph_start = r.glyph_count = 0;
    return false;
  }
  gool::font* font = f.runs[0].run_font.ptr();
  const float em = font->size > 0 ? font->size : 0;
  const char16_t* chars = f.text.begin();
  uint16_t* cluster = f.cluster_map.begin();
  uint16_t* glyphs = f.glyph_indices.begin();
  float* advances = f.base_advances.begin();
  for (int32_t i = 0; i < n; ++i) {
    cluster[i] = uint16_t(i);
    glyphs[i] = font->glyph_index(chars[i]);
    advances[i] = em;
  }
  f.working_advances.assign(f.base_advances.as_slice());
  return true;
}

void fill_text_break_flags(text_flow& f, bool wraps) { make_text_break_flags(f, wraps, nullptr); }

float analyse_fixed(view* v, element* block, text_flow& f, tool::slice<tool::handle<node>> nodes,
                    simple_text simple_path, glyph_fill fill) {
  clear_flow(f);
  bool alphanumeric = false, spaced = false;
  if (text* simple =
          simple_path == simple_text::direct ? simple_text_of(v, block, nodes, alphanumeric, spaced) : nullptr)
    return analyse_simple(v, block, f, simple, alphanumeric, spaced, fill);
  scratch_scope scratch;
  tool::array<piece_source>& pieces = scratch.arrays.pieces;
  collect_text(v, block, f, nodes, pieces, scratch.arrays.analysis);
  if (f.text.is_empty()) {
    // An empty block still gets a line and a caret position.
    f.text.push(empty_block_char);
    pieces.size(0);
    node* first = nodes.length > 0 ? nodes.start[0].ptr() : nullptr;
    text_run r;
    r.length = 1;
    r.source = first;
    if (!first) {
      // No node to take the font from: the block's own.
      r.run_font = fixed_font_of(v, block, block ? block->used_style_of(v) : nullptr);
    }
    f.runs.push(r);
  } else {
    make_runs(v, block, f, pieces, scratch.arrays.levels);
  }
  make_break_flags(v, block, f, &scratch.arrays);
  make_glyphs(v, f);
  f.working_advances.assign(f.base_advances.as_slice());
  return text_flow::one_line_unknown;
}

void push_run_piece(tool::array<text_run>& out, const text_run& r, uint32_t start, uint32_t end, gool::font* font,
                    const char16_t* text) {
  while (start < end) {
    uint32_t stop = std::min(end, start + max_run_length);
    if (stop < end && text[stop] >= 0xDC00 && text[stop] <= 0xDFFF && stop > start + 1) --stop;  // a pair whole
    text_run piece = r;
    piece.node_offset = r.node_offset + int32_t(start - r.start);
    piece.start = start;
    piece.length = stop - start;
    piece.run_font = font;
    out.push(piece);
    start = stop;
  }
}

uint32_t code_point_at(const char16_t* text, uint32_t i, uint32_t end, uint32_t& length) {
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    length = 2;
    return 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
  }
  length = 1;
  return c;
}

}  // namespace html::tflow
