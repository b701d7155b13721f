#pragma once
// The paragraph record of a text block: its inline nodes, their text, the
// runs the analysis cut it into, per-character break flags, the glyphs and
// their advances, and after line layout the placed glyph runs and lines.
// Walks over the text go through `flow_pos` so run lookups stay cheap.

#include <cstdint>

#include "gool/font.h"
#include "html/dom/bookmark.h"
#include "html/dom/layout_data.h"
#include "html/dom/mark_set.h"
#include "tool/array.h"
#include "tool/string.h"

namespace html {
class element;
class node;
class style;
class view;
}  // namespace html

namespace html::tflow {

// One byte per character. Bits 0-1: break condition before, bits 2-3 after
// (0 neutral, 1 allowed, 2 no break, 3 required); bit 4 white space; bit 5
// soft hyphen. Line breaking reads the condition after and bit 4 only.
enum break_flag : uint8_t {
  break_after_mask = 0x0C,
  break_after_allowed = 0x04,
  break_after_none = 0x08,
  break_after_required = 0x0C,
  break_white_space = 0x10,
  break_soft_hyphen = 0x20,
};

// The inline-box placeholder and the empty block's placeholder.
constexpr char16_t inline_box_char = 0x0000;
constexpr char16_t empty_block_char = 0x2009;

// A maximal piece of text with one node, style, bidi level and font.
struct text_run {
  int32_t node_offset = 0;  // where the run starts in its node's own text
  uint32_t start = 0;       // first character in the flow text
  uint32_t length = 0;
  int32_t glyph_start = 0;
  int32_t glyph_count = 0;
  uint16_t backend_word = 0;
  // Bits 0-4 the bidi level (odd: right to left); bit 13 the painter's flag.
  uint16_t level_word = 0;
  tool::handle<tool::resource> shaper;  // the face the analysis used
  tool::handle<gool::font> run_font;    // fetched on first use
  uint32_t script[2] = {};
  tool::handle<node> source;  // the text node, or the inline box's element
  mark_set marks;             // the marks every character of the run carries

  int32_t level() const { return level_word & 0x1F; }
  uint32_t end() const { return start + length; }
  bool is_inline_box(tool::wchars text) const;
  // The source when it is an element, else the text node's parent.
  element* get_element() const;
  style* get_style(view* v) const;
  // The run's font; made from its style when the analysis left none.
  gool::font* font(view* v);
};

// A character index with the run that holds it and that run's end.
struct flow_pos {
  int32_t index = 0;
  int32_t run = 0;
  int32_t run_end = 0;
};

// Shaping offsets of a glyph. Trivial, so the arrays that hold one per
// glyph take their zeroed places as they come (write `glyph_offset{}` for
// a single zero).
struct glyph_offset {
  float advance;
  float ascender;
};

// A placed piece of a line: glyphs of one run on one line.
struct glyph_run {
  tool::handle<tool::resource> shaper;
  tool::handle<node> source;
  tool::handle<gool::font> run_font;
  float x = 0;  // left edge; the right edge for an odd (right-to-left) level
  int32_t glyph_start = 0;
  int32_t glyph_count = 0;
  uint8_t level = 0;
  uint8_t run_flag = 0;
  uint8_t vertical_align = 6;
  int32_t line = 0;
  uint32_t script[2] = {};
  mark_set marks;  // of the text run it came from
  // The ::mark() style of a marked run and the used style it was made
  // from (both styles): made again when the element's style changes.
  tool::handle<tool::resource> mark_style;
  tool::handle<tool::resource> mark_base;

  element* get_element() const;
};

// The room an inline element takes beside its content on one side, at the
// glyph where its content starts or ends: its margin outside its border
// box, and its border and padding inside.
struct inline_edge {
  int32_t glyph = 0;
  tool::handle<element> el;
  float outside = 0;
  float inside = 0;
  float border = 0;  // the part of `inside` that is border
  bool start = false;
  bool on_box = false;  // the glyph is an inline box's placeholder
};

// One line: its top, its baseline from the top, its height, its glyph runs
// and its characters [start, end) (end is the next line's start).
struct line_box {
  int32_t top = 0;
  int32_t baseline = 0;
  int32_t height = 0;
  int32_t first_run = 0;
  int32_t last_run = 0;
  int32_t start = 0;
  int32_t end = 0;
  int16_t page_mark = 0;
};

// Where lines may lie at a height: the span between floats, in the block's
// content coordinates. Without floats the span is the content box.
class line_spans {
 public:
  struct span {
    int32_t left = 0;
    int32_t right = 0;
  };
  virtual ~line_spans() = default;
  virtual span free_span_at(int32_t y) = 0;
  // The first height at or below `y` where `width` fits.
  virtual int32_t find_y_for_width(int32_t width, int32_t y) = 0;
  // Places a float met in the text at `y` (side 1 left, 2 right) beside the
  // other floats of the formatting root. Without floats services the float
  // takes no room.
  virtual void place_float(view* v, element* el, int32_t side, int32_t y) {
    (void)v, (void)el, (void)side, (void)y;
  }
};

// Caret geometry at a glyph, in the block's content coordinates. Bottoms
// are exclusive (a line's bottom is top + height).
struct caret_info {
  float caret_x = 0;
  float far_x = 0;  // the glyph's other edge
  int32_t glyph_top = 0, glyph_bottom = 0;
  int32_t line_top = 0, line_bottom = 0;
  int32_t line = 0;
};

class text_flow : public layout_data {
 public:
  // A bit of layout_data::flags above the record's own ones: marks text
  // records, so painting walks test a child's record without a cast.
  static constexpr uint32_t text_record = 0x80000000u;
  text_flow();
  static text_flow* of(layout_data* d) { return d && (d->flags & text_record) ? static_cast<text_flow*>(d) : nullptr; }
  static const text_flow* of(const layout_data* d) {
    return d && (d->flags & text_record) ? static_cast<const text_flow*>(d) : nullptr;
  }

  // The list build copied; empty when a record keeps it (build_from_kept).
  tool::array<tool::handle<node>> nodes;
  tool::array<char16_t> text;
  tool::array<text_run> runs;
  tool::array<uint8_t> break_flags;
  tool::array<uint16_t> cluster_map;  // per character, relative to its run's first glyph
  tool::array<uint16_t> glyph_indices;
  tool::array<float> base_advances;     // shaped advance plus letter-spacing
  tool::array<float> working_advances;  // what line layout widens
  tool::array<glyph_offset> glyph_offsets;
  tool::array<glyph_run> glyph_runs;
  tool::array<line_box> lines;
  // The sides of the inline elements that take room, in glyph order. The
  // room is in the advances of text glyphs (a start side also shifts its
  // glyph by the glyph offset); line layout adds it beside inline boxes.
  tool::array<inline_edge> inline_edges;
  // Set when inline elements' sides take room in this flow; painting then
  // finds their border boxes inside the runs' extents.
  bool edges_take_room = false;
  uint8_t busy = 0;  // a hit test walks the flow: reset waits
  // Set while the glyph arrays of simple text (one run, one glyph per
  // character, all one whole advance) wait for a reader: its line layout
  // needs only their sum. Cleared by ensure_glyphs.
  uint8_t glyphs_pending = 0;
  // Set while the break flags of simple text wait for a reader: the text
  // alone decides them, by the rule for lines that wrap or not. Cleared
  // by ensure_break_flags.
  static constexpr uint8_t breaks_wrapping = 1, breaks_unwrapped = 2;
  uint8_t breaks_pending = 0;
  // With breaks_pending: whether the waiting text holds a space (where
  // alone simple text breaks), as the analysis found it.
  uint8_t pending_text_spaced = 0;
  // Set once the block's text went through the spell checker; a dropped
  // layout clears it, so each layout generation is checked once.
  uint8_t spell_checked = 0;

  // Makes the glyph arrays a build left pending. Every reader of the
  // cluster map, glyph indices, advances or offsets outside line layout
  // (painting, caret and hit queries, selection, dumps) calls it first.
  // The arrays are the text's cache: filling them changes no answer.
  void ensure_glyphs() const;
  // Makes the break flags a build left pending. Every reader of
  // break_flags calls it first (line filling and the width walk through
  // next_segment, and one_line_width); is_breakable_space and
  // is_one_segment answer pending text from the text itself.
  void ensure_break_flags() const {
    if (breaks_pending) make_pending_break_flags();
  }

  // Moves `pos` to `index`, searching runs forwards from its run (from run
  // 0 when `index` lies before it); past the text it rests on the last run.
  void locate(flow_pos& pos, int32_t index) const;
  // The position of the next character whose cluster differs.
  void next_cluster(flow_pos& pos) const;
  // The first glyph of the character's cluster; past the text, the end of
  // the run's glyphs.
  int32_t glyph_index(const flow_pos& pos) const;
  // Sum of the base advances of the glyphs of [from, to).
  float cluster_width(const flow_pos& from, const flow_pos& to) const;
  // White space that may break: U+00A0 never does.
  bool is_breakable_space(int32_t index) const;
  // The text is one segment: no white space and no break before its last
  // character, which is no white space and forces no break.
  bool is_one_segment() const;
  bool is_placeholder_only() const { return text.length() == 1 && text[0] == empty_block_char; }
  // The inline box whose placeholder ends the position's run; null for
  // text and for inline elements.
  element* inline_box_at(view* v, const flow_pos& pos) const;

  // Fills `order` with the visual order of runs [first, first + count)
  // (rule L2 of the bidirectional algorithm over the runs' levels).
  void reorder_runs(int32_t first, int32_t count, tool::array<int32_t>& order) const;

  // Rebuilds the flow of `block` from `nodes`: owners, analysis (the
  // view's, else the fixed-metric one), letter-spacing. The flow keeps a
  // copy of the list in `nodes`.
  void build(view* v, element* block, tool::slice<tool::handle<node>> nodes);
  // Adds the letter-spacing of each cluster's style after the cluster,
  // except before a run whose style has none. Answers false when no run's
  // style sets a spacing (no advance changed).
  bool apply_letter_spacing(view* v, element* block);

  // Adds the horizontal margins, borders and paddings of inline elements
  // to the advances at their first and last glyphs. Answers whether any
  // advance changed.
  bool apply_inline_edges(view* v, element* block);
  // The room of the element sides at `glyph` that lie before (start sides)
  // or after (end sides) the border box of `el` (its padding box with
  // `to_padding`): the sides of the elements around it and its own margin
  // (and border). Null `el`: all the room there, so what remains is the
  // glyphs' own extent.
  float room_before(int32_t glyph, const element* el, bool to_padding = false) const;
  float room_after(int32_t glyph, const element* el, bool to_padding = false) const;
  // All the room of the sides at an inline box's placeholder glyph.
  float box_room(int32_t glyph, bool start) const;
  // Breaks the flow into lines `width` wide (content width) and places
  // them; answers the content height with the inner top and bottom borders
  // and paddings. `spans` narrows lines around floats (null: none).
  int32_t layout_lines(view* v, element* block, int32_t width, line_spans* spans = nullptr);
  // Whether the lines laid out before stay as they are at the content
  // width `width` (then taken as the layout width): the flow holds no inline
  // boxes (their sizes may follow the width) and its lines start at the
  // left edge, with the same inner borders and paddings. The caller makes
  // sure that no line breaks for want of room.
  bool keeps_lines_at(view* v, element* block, int32_t width);
  // Takes `width` as the layout width of lines kept as they are, when the
  // caller knows that keeps_lines_at held for this record and still does.
  void keep_lines_at(int32_t width) { layout_width_ = width; }
  // Min-content and max-content widths of the flow.
  void intrinsic_widths(view* v, element* block, int32_t& min_width, int32_t& max_width);
  // The advance of the tabs of [from, to), columns counted from the line
  // start; written into the tabs' working advances.
  float tab_advance(view* v, element* block, int32_t line_start, const flow_pos& from, const flow_pos& to);
  // Builds the line box of [start, end) in the span [left, right) at `y`;
  // `line_width` excludes the trailing white space. Answers the height.
  int32_t place_line(view* v, element* block, bool collapse, int32_t y, int32_t left, int32_t right,
                     float line_width, int32_t start, int32_t end);
  // The baseline of glyph run `i` from its line's top: the line's own,
  // moved by the run's vertical-align (sub, super, top, middle, bottom).
  int32_t run_baseline(view* v, element* block, int32_t i) const;
  // place_line for the one line of simple text with pending glyphs, a run
  // of the block's own text.
  int32_t place_simple_line(view* v, element* block, int32_t y, int32_t left, int32_t right, float line_width,
                            int32_t end);
  // Widens the white-space clusters of [start, end) to fill [left, right).
  void justify_line(view* v, element* block, int32_t left, int32_t right, int32_t start, int32_t end);

  // Caret positions as character indices of the flow text.
  int32_t cluster_of_char(int32_t index) const;
  // The start of the next / previous cluster; false at the text end / 0.
  bool next_char_index(int32_t& index) const;
  bool prev_char_index(int32_t& index) const;
  // The line holding the index; the text length maps to the last line.
  bool line_of_char(int32_t index, int32_t& line) const;
  // The last caret character: a final line feed is passed over.
  int32_t last_char_index() const;
  // The characters of a line in visual order; right-to-left characters
  // carry bit 31.
  bool line_positions(int32_t line, tool::array<uint32_t>& out) const;
  // The caret before glyph `g` (after the last glyph when `g` is past it).
  // `run_hint`: the text run of the character g is the glyph of, when the
  // caller has it (it saves a search of the runs).
  bool caret_metrics(view* v, int32_t g, caret_info& out, int32_t run_hint = -1);
  // The line of that caret (caret_metrics' line); -1 without glyph runs.
  int32_t caret_line(int32_t g, int32_t run_hint = -1) const;
  // The character under x on the line at y and whether the point lies in
  // its trailing half; -1 when there is no line there.
  int32_t char_at_point(float x, int32_t y, bool& after);
  // The same on a known line.
  int32_t char_on_line(int32_t line, float x, bool& after);
  // The line whose box [top, top + height) holds y; -1 when none does.
  int32_t line_index_at(int32_t y) const;
  // The in-flow, visible inline box whose margin box on the line at y spans
  // x; `local` receives the point in its content coordinates. Floated and
  // positioned boxes are passed over; null when no box is there.
  element* box_at_point(view* v, float x, int32_t y, gool::point& local);
  // The element under x on the line at y: inside an in-line box, what the
  // box's own hit test finds at the point in its content; over text, the
  // element holding its node. Null elsewhere.
  element* element_at_point(view* v, float x, int32_t y);

  // Bookmarks <-> character indices. A position of a node that no run
  // holds (its text's end, say) takes the nearest edge of the node's runs;
  // the index of a bookmark outside the flow's nodes is -1.
  int32_t char_index_of(const bookmark& bm, bool add_after) const;
  bookmark bookmark_of_char(int32_t index, bool after) const;
  // Some run holds the bookmark's node and position.
  bool contains_bookmark(const bookmark& bm) const override;
  // Caret commands: 0 left, 1 right (visual; the block's start / end when
  // the flow has no further position), 2 forward and 3 backward one code
  // point (the characters passed forward go to `passed`), 8 / 9 the
  // line's visual start / end, 10 the text start, 11 the text end. Other
  // commands leave `bm`. Answers whether `bm` is valid afterwards.
  bool move_caret(view* v, element* block, bookmark& bm, int32_t command, tool::ustring* passed = nullptr);

  // The width of the whole text as one line when filling it segment by
  // segment could only place it all or break it for want of room; -1
  // otherwise. See layout_lines.
  float one_line_width(const style* block_style) const;
  // What one_line_width finds for `count` characters of one glyph each,
  // all `advance` wide, with no tab, no white space at the end and no
  // forced break: an analysis that made such a text answers it at once.
  static float uniform_one_line_width(int32_t count, float advance);
  // What an analysis answers when it leaves one_line_width to the walk.
  static constexpr float one_line_unknown = -2;

  void reset() override;
  void on_layout_dropped() override { spell_checked = 0; }
  tool::chars class_name() const override { return tool::chars("html::tflow::text_flow"); }

 protected:
  ~text_flow() override = default;
  // The run the last bookmark lookup (char_index_of) resolved to.
  int32_t last_bookmark_run() const { return run_hint_; }
  // build without the copy: for a record that keeps the list itself, and
  // keeps it unchanged until it builds again. `nodes` is left empty.
  void build_from_kept(view* v, element* block, tool::slice<tool::handle<node>> kept_nodes);

 private:
  // What both builds share: owners, analysis, letter-spacing. `pending`:
  // simple text may leave its glyph arrays to ensure_glyphs and its break
  // flags to ensure_break_flags.
  void analyse_nodes(view* v, element* block, tool::slice<tool::handle<node>> flow_nodes, bool pending);
  // ensure_break_flags' work, out of line: line filling asks per segment.
  void make_pending_break_flags() const;
  // The glyph count and the working width of glyphs [g0, g1), pending
  // glyphs included.
  int32_t glyph_total() const;
  float working_width(int32_t g0, int32_t g1) const;
  // The glyph run of `count` glyphs from g0 of `run` placed at x on `line`.
  glyph_run piece_of(const text_run& run, float x, float width, int32_t g0, int32_t count, uint8_t category,
                     int32_t line) const;
  // The one piece a line of pending glyphs placed without its glyph run:
  // made by ensure_glyphs with them (category 0: none waits).
  struct {
    float x = 0;
    float width = 0;
    uint8_t category = 0;
  } pending_piece_;
  struct segment;
  bool next_segment(view* v, element* block, int32_t line_start, const flow_pos& p, segment& out, float max_width);
  // one_line_width kept from the width measure for the line layout that
  // follows: the text's part is kept until the text is built again, the
  // block style's part checked on each call.
  float kept_one_line_width(const style* block_style);
  // The block style's part of one_line_width: no text-indent, words that
  // never break inside.
  static bool one_line_width_allowed(const style* block_style);
  float one_line_width_ = one_line_unknown;
  // The working advance of glyph `g` for line layout to change, noting
  // that the working advances now differ; null past the glyphs.
  float* widened_advance(int32_t g);
  // Working advances equal to the base ones again, copying only when some
  // were widened since the last copy.
  void restore_working_advances();
  bool advances_widened_ = false;
  bool fill_line(view* v, element* block, bool wrap, int32_t y, int32_t start, int32_t attempt, line_spans& spans,
                 int32_t& end, line_spans::span& line_span, float& last_width, float& line_width);
  gool::font* block_font(view* v, element* block);

  tool::handle<gool::font> block_font_;
  // Floats met on a line that did not fit on it: placed below the line.
  tool::array<tool::handle<element>> pending_floats_[2];
  // Inline boxes of the line being filled whose widths take `*` shares.
  struct flex_inline {
    tool::handle<element> box;
    int32_t glyph = 0;
  };
  tool::array<flex_inline> flexible_;
  // Shares the line's free width among `flexible_`; answers the line width.
  float distribute_flex_inlines(view* v, int32_t left, int32_t right, float line_width);
  // Tab columns of the line being measured: where the count stopped.
  struct {
    int32_t line_start = -1;
    int32_t index = 0;
    int32_t column = 0;
  } tab_columns_;
  int32_t layout_width_ = 0;
  // The inner border and padding edges (left, top, bottom) the lines were
  // last laid out between.
  int32_t laid_out_edges_[3] = {-1, -1, -1};
  // The visual run order of the line being placed, kept between lines.
  tool::array<int32_t> line_order_;
  // The run a bookmark last resolved to: the next search starts there.
  mutable int32_t run_hint_ = 0;
  // The first run of `target` holding node offset `offset` (any run of an
  // element source when `element_any`, any run of it at all with
  // `any_run`); -1 when none does.
  int32_t run_of(const node* target, int32_t offset, bool element_any, bool any_run = false) const;
  // The glyph run holding glyph g found through the line of its character;
  // -1 when that line's runs do not hold it.
  int32_t glyph_run_on_line_of(int32_t g, int32_t run_hint) const;
  // The glyph run the caret before glyph m (within the glyphs) stands on.
  int32_t caret_run(int32_t m, int32_t run_hint) const;
};

// The font of the element's style: the back-end's font for a view that
// shapes text with real fonts (a view font source answers for it), else a
// fixed-metric font of the style's family, size and weight.
tool::handle<gool::font> font_of(view* v, element* el);
// The font of text in `el` styled by `s` (a ::mark() style of the element).
tool::handle<gool::font> font_of(view* v, element* el, const style* s);
// Always the fixed-metric font: what the fixed analysis measures with.
tool::handle<gool::font> fixed_font_of(view* v, element* el, const style* s);
// The fixed-metric font of a description, shared by every caller asking
// for an equal one (fixed fonts never change once made).
tool::handle<gool::font> shared_fixed_font(gool::font_description d);

// The real font of a style (null: the default style) for the views of one
// graphics back-end, null for any other view. Each back-end adds its
// source once at start-up; a second add of the same source is ignored.
using view_font_source = tool::handle<gool::font> (*)(view* v, const style* s);
void add_view_font_source(view_font_source source);

// Sum of advances[first .. end - 1].
float sum_advances(int32_t first, int32_t end, const tool::array<float>& advances);

}  // namespace html::tflow
