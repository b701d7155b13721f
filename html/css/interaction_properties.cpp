/*
 * Turns declared values for cursors, scrolling, floating, page breaks, dragging, popup points and
 * named behaviours into fields of a style. Control enters at apply_interaction_property, which
 * picks a reader by property id and hands it fields of the style's character, paragraph or box
 * part. Readers that return bool report an unusable value with false; the dispatcher ignores that
 * result, so keeping the earlier field value depends on the reader not writing before it fails.
 * The state shared between calls is the cursor objects and the "none" text, created on first use
 * and kept for the process.
 */
#include "html/css/interaction_properties.h"

#include <cstdio>

#include "gool/cursor.h"
#include "html/css/keyword_converters.h"
#include "html/css/property_handlers.h"
#include "html/css/property_readers.h"
#include "html/css/style_pools.h"
#include "html/dom/style.h"
#include "html/values/keyword_sets.h"
#include "html/values/value_conversions.h"
#include "tool/dictionary.h"
#include "tool/mutex.h"

namespace html {

namespace {

// The number tells the kinds apart: 0 to cursor_none for stock cursors, -1 for one loaded by URL
// and -2 for the inherit placeholder. The destructor is protected because these objects are
// reference counted and must go through their handles, not through delete.
class style_cursor final : public gool::cursor {
 public:
  explicit style_cursor(int32_t n) { number = n; }

 protected:
  ~style_cursor() override = default;
};

// Cursors loaded from URLs are shared by URL and hot spot, so equal
// declarations give one object (cursor fields compare by identity). The
// cache stops growing at this many entries; later URLs get objects of
// their own.
// FIXME: the document's cursor table, which loads the file, once the
// dispatcher's context reaches the document.
constexpr int32_t max_cached_cursors = 1024;

// Builds the key from the URL and both hot spot numbers, so "a.cur" at 4, 7 is looked up as
// "a.cur|4|7" and the same URL with another hot spot is a separate object.
tool::handle<gool::cursor> url_cursor(const tool::string& url, int32_t hot_x, int32_t hot_y) {
  static tool::mutex lock;
  static auto* cache = new tool::dictionary<tool::string, tool::handle<gool::cursor>>();  // lives for the process
  // Two 32-bit numbers of at most 11 characters, two bars and the terminator need 25 bytes, so the
  // text is never cut.
  char spot[32];
  std::snprintf(spot, sizeof spot, "|%d|%d", hot_x, hot_y);
  tool::string key = url;
  key += tool::chars::from_cstr(spot);
  // The lock covers both the lookup and the insertion; releasing it in between would let two
  // threads create different objects for one key.
  tool::cs_guard guard(lock);
  if (const tool::handle<gool::cursor>* found = cache->get_ptr(key)) return *found;
  tool::handle<gool::cursor> c(new style_cursor(-1));
  c->url = url;
  c->hot_x = hot_x;
  c->hot_y = hot_y;
  if (cache->size() < max_cached_cursors) cache->set(key, c);
  return c;
}

struct cursor_word {
  const char16_t* word;
  int32_t number;
};

// Several words share one number, so e-resize, w-resize and ew-resize end in the same stock object
// and compare equal. The words are matched exactly.
const cursor_word cursor_words[] = {
    {u"auto", cursor_arrow},       {u"default", cursor_arrow},     {u"text", cursor_ibeam},
    {u"wait", cursor_wait},        {u"crosshair", cursor_crosshair}, {u"nw-resize", cursor_size_nwse},
    {u"se-resize", cursor_size_nwse}, {u"ne-resize", cursor_size_nesw}, {u"sw-resize", cursor_size_nesw},
    {u"e-resize", cursor_size_we}, {u"w-resize", cursor_size_we},  {u"ew-resize", cursor_size_we},
    {u"n-resize", cursor_size_ns}, {u"s-resize", cursor_size_ns},  {u"ns-resize", cursor_size_ns},
    {u"move", cursor_move},        {u"no", cursor_no},             {u"no-drop", cursor_no},
    {u"help", cursor_help},        {u"pointer", cursor_hand},      {u"drag-copy", cursor_drag_copy},
    {u"copy", cursor_drag_copy},   {u"drag-move", cursor_drag_move},
};

// Gives the text of a string value directly and converts other kinds, so keyword tables can be
// searched for either.
tool::ustring text_of(const tool::value& v) { return v.is_string() ? v.get_string() : v.to_string(); }

// Interned once and reused, so a field set to none holds this text and can be told from a cleared
// field.
const tool::string& none_string() {
  static const tool::string text = intern_narrow_name(tool::string("none"));
  return text;
}

// Sets the groups of `mode` named by the texts of a function's arguments.
void set_named_groups(uint32_t& mapping, uint32_t mode, const tool::value& function) {
  // Each name covers one or two bit groups of the mapping; -1 marks an unused second slot. The
  // shorthand names background and foreground set both their image and position groups.
  struct group_name {
    const char16_t* name;
    int32_t shifts[2];
  };
  static const group_name names[] = {
      {u"margin", {mapping_margin, -1}},
      {u"padding", {mapping_padding, -1}},
      {u"border", {mapping_border, -1}},
      {u"background", {mapping_background_image, mapping_background_position}},
      {u"background-image", {mapping_background_image, -1}},
      {u"background-position", {mapping_background_position, -1}},
      {u"foreground", {mapping_foreground_image, mapping_foreground_position}},
      {u"foreground-image", {mapping_foreground_image, -1}},
      {u"foreground-position", {mapping_foreground_position, -1}},
      {u"list-style-image", {mapping_list_style_image, -1}},
      {u"layout", {mapping_layout, -1}},
      {u"alignment", {mapping_alignment, -1}},
  };
  // The pointer is used without a test, so the caller must pass a function value; parse_mapping
  // checks this first.
  const tool::function_value* f = function.get_function();
  for (int32_t i = 0; i < f->params.size(); ++i) {
    tool::ustring arg = text_of(f->params.item_at(i).val);
    // An argument that matches no name is passed over and changes nothing.
    for (const group_name& g : names) {
      if (arg != tool::ustring(g.name)) continue;
      // Clears the three bits of the group before putting in the mode, leaving the other groups
      // alone. With mapping 9, shift 3 and mode 4, clearing gives 1 and the result is 33.
      for (int32_t shift : g.shifts)
        if (shift >= 0) mapping = (mapping & ~(7u << shift)) | (mode << shift);
    }
  }
}

// The stored modes are not in the order of the words: none is 2 and inherit is 1, the same numbers
// parse_mapping passes for the plain values. 0 means no mode was recognised.
uint32_t mapping_mode_of_word(const tool::value& v) {
  switch (value::which_of(v, "none", "inherit", "left-to-right", "top-to-right")) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

// A narrow word of `words` (exact) into `out`.
template <int N>
bool exact_word(int32_t& out, const tool::value& v, const char* const (&words)[N]) {
  // On a mismatch `out` keeps its value; on a match it receives the position in the table, so the
  // order of the words fixes the stored codes.
  if (!v.is_string()) return false;
  tool::string text = v.to_narrow_text();
  for (int32_t i = 0; i < N; ++i)
    if (text == tool::string(words[i])) {
      out = i;
      return true;
    }
  return false;
}

// A value that is neither none nor a string leaves the field as it was.
void read_string_field(tool::string& field, const tool::value& v, style_value_context* context) {
  if (is_none_value(v))
    field = none_string();
  else if (v.is_string())
    field = intern_narrow_name(v.to_narrow_text(), context);
}

// Joins the whole list into one interned text. A string item whose units are 5 is attached with a
// colon and other items with a space, so "a", such a "b" and a plain "c" give "a:b c". When the
// first value is not a string, only none has an effect.
void apply_behavior(tool::string& field, value_list v, style_value_context* context) {
  const tool::value& first = v[0];
  if (!first.is_string()) {
    if (is_none_value(first)) field = none_string();
    return;
  }
  tool::ustring text = first.get_string();
  for (int32_t i = 1; i < v.count; ++i) {
    text += v[i].is_string() && v[i].units() == 5 ? u':' : u' ';
    text += text_of(v[i]).chars();
  }
  field = intern_narrow_name(tool::string(text), context);
}

void apply_prototype(rect_style& b, value_list v, style_value_context* context) {
  // Cleared before reading, so a new prototype declared without a URL does not keep the source of
  // the previous one.
  b.prototype_source = tool::string();
  const tool::value& first = v[0];
  if (!first.is_string()) {
    if (is_none_value(first)) b.prototype = none_string();
    return;
  }
  b.prototype = intern_narrow_name(first.to_narrow_text(), context);
  if (v.count > 1 && v[1].is_url()) b.prototype_source = intern_narrow_name(v[1].to_narrow_text(), context);
}

// None fills both fields, while a URL or a selector sets its own field and leaves the other, so an
// earlier declaration of the other kind stays in force.
void apply_context_menu(rect_style& b, const tool::value& v, style_value_context* context) {
  if (is_none_value(v)) {
    b.context_menu_selector = none_string();
    b.context_menu_url = none_string();
  } else if (v.is_url()) {
    b.context_menu_url = intern_narrow_name(v.to_narrow_text(), context);
  } else if (v.is_string()) {
    b.context_menu_selector = intern_narrow_name(v.to_narrow_text(), context);
  }
}

// Adds one aspect per name or function, taking a directly following URL as its source. The list
// f(1) url(x) g gives f with the URL and its arguments, then g with neither.
void apply_aspect(style& s, value_list v) {
  for (int32_t i = 0; i < v.count; ++i) {
    const tool::value& item = v[i];
    tool::string name;
    tool::value params;
    if (item.is_function()) {
      const tool::function_value* f = item.get_function();
      name = tool::string(f->name);
      // Only the arguments are copied; the name is handed to add_item separately.
      auto* copy = new tool::function_value();
      copy->params = f->params;
      params = tool::value::from_map(copy);
    } else if (item.is_string()) {
      name = item.to_narrow_text();
    } else {
      continue;
    }
    tool::string url;
    // Advancing the index here consumes the URL, so the loop does not look at it again as an item.
    if (v[i + 1].is_url()) url = v[++i].to_narrow_text();
    s.aspect.add_item(name, url, params);
  }
}

}  // namespace

// Gives the same object for the same number on each call, which keeps comparison by identity
// valid, and null for a number outside 0 to cursor_none.
gool::cursor* stock_cursor_object(int32_t number) {
  static gool::cursor* const* stock = [] {
    auto** t = new gool::cursor*[cursor_none + 1];  // lives for the process
    for (int32_t i = 0; i <= cursor_none; ++i) {
      t[i] = new style_cursor(i);
      // This extra reference belongs to the table, so an object survives when the last style
      // handle to it is released.
      t[i]->add_ref();
    }
    return t;
  }();
  return number >= 0 && number <= cursor_none ? stock[number] : nullptr;
}

// A single placeholder object, so that a cursor field set to inherit can be recognised by its
// pointer.
gool::cursor* inherit_cursor() {
  static gool::cursor* placeholder = [] {
    gool::cursor* c = new style_cursor(-2);
    c->add_ref();
    return c;
  }();
  return placeholder;
}

// Tries the forms in turn and writes `cursor` only on success. Apart from the three-value form,
// only the first value counts.
bool parse_cursor(style_value_context* context, tool::handle<gool::cursor>& cursor, const tool::value* values,
                  int32_t count) {
  (void)context;
  value_list v{values, count};
  // Must come before the plain URL test below, which would also accept this list and lose the hot
  // spot.
  if (count == 3 && v[0].is_url() && v[1].is_int() && v[2].is_int()) {
    cursor = url_cursor(v[0].to_narrow_text(), v[1].get_int(), v[2].get_int());
    return true;
  }
  const tool::value& first = v[0];
  if (is_inherit_value(first)) {
    cursor = inherit_cursor();
    return true;
  }
  if (first.is_url()) {
    // -1, -1 records that no hot spot was used, and forms a key of its own in the cache.
    cursor = url_cursor(first.to_narrow_text(), -1, -1);
    return true;
  }
  if (is_none_value(first)) {
    cursor = stock_cursor_object(cursor_none);
    return true;
  }
  // A value carrying a resource is accepted only if that resource is a cursor; another kind fails
  // here without reaching the word table.
  if (tool::resource* r = first.get_resource()) {
    if (auto* c = dynamic_cast<gool::cursor*>(r)) {
      cursor = c;
      return true;
    }
    return false;
  }
  // The auto keyword arrives as the auto null; it is the word "auto".
  if (first.is_null() && first.units() == tool::value::null_auto) {
    cursor = stock_cursor_object(cursor_arrow);
    return true;
  }
  if (!first.is_string()) return false;
  tool::ustring word = first.get_string();
  for (const cursor_word& w : cursor_words)
    if (word == tool::ustring(w.word)) {
      cursor = stock_cursor_object(w.number);
      return true;
    }
  return false;
}

namespace {

// The position is the stored code: only-copy is 1 and copy-move is 3. Slot 0 is kept for none,
// which parse_draggable handles apart from the table.
const char* const draggable_words[] = {"", "only-copy", "only-move", "copy-move"};
// Here code 0 is a real word, insert, and replace is 4. Reordering either table changes the
// meaning of stored codes.
const char* const drop_words[] = {"insert", "recycle", "append", "prepend", "replace"};

// The keyword of a code read by exact_word, inherit as the keyword sets
// give it, or undefined when unset.
template <size_t N>
tool::value word_value(int32_t code, const char* const (&words)[N], const char* zero_word) {
  // Tested before the range check, which is meant for table codes only.
  if (code == style_inherit) return tool::value::make_null(tool::value::null_inherit);
  if (code == 0 && zero_word) return tool::value::from_symbol(tool::chars::from_cstr(zero_word));
  if (code < 0 || size_t(code) >= N || !*words[code]) return tool::value();
  return tool::value::from_symbol(tool::chars::from_cstr(words[code]));
}

}  // namespace

// Code 0 reads back as "none" here, while drop_value passes no zero word and so gives "insert" for
// 0.
tool::value draggable_value(int32_t code) { return word_value(code, draggable_words, "none"); }
tool::value drop_value(int32_t code) { return word_value(code, drop_words, nullptr); }

bool parse_draggable(int32_t& out, const tool::value& v) {
  const auto& words = draggable_words;
  if (is_inherit_value(v)) {
    out = style_inherit;
    return true;
  }
  if (is_none_value(v)) {
    out = 0;
    return true;
  }
  // Read into a local first, so a match at slot 0 can be refused without touching `out`.
  int32_t n = 0;
  if (!exact_word(n, v, words) || n == 0) return false;
  out = n;
  return true;
}

bool parse_drop(int32_t& out, const tool::value& v) {
  const auto& words = drop_words;
  if (is_inherit_value(v)) {
    out = style_inherit;
    return true;
  }
  return exact_word(out, v, words);
}

// Writes the mode into ten groups of three bits, bits 0 to 29, and keeps the top two bits of the
// old mapping. Mode 2 gives the groups 0x12492492.
void set_all_mapping_modes(uint32_t& mapping, uint32_t mode) {
  uint32_t groups = 0;
  for (int32_t shift = 0; shift < 30; shift += 3) groups |= (mode & 7) << shift;
  mapping = (mapping & 0xC0000000u) | groups;
}

// Applies the items from left to right onto the existing mapping, so a later item overrides an
// earlier one: none followed by left-to-right(margin) sets all groups to 2, then margin to 3. A
// bad item stops the reading, and the changes made before it stay.
bool parse_mapping(const tool::value* values, int32_t count, uint32_t& mapping) {
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    if (is_none_value(v)) {
      set_all_mapping_modes(mapping, 2);
    } else if (is_inherit_value(v)) {
      set_all_mapping_modes(mapping, 1);
    } else if (v.is_function()) {
      // The function's name selects the mode and its arguments select the groups, so the name goes
      // through the same word table as a plain keyword.
      tool::value name = tool::value::from_string(v.get_function()->name);
      uint32_t mode = mapping_mode_of_word(name);
      if (!mode) return false;
      set_named_groups(mapping, mode, v);
    } else if (v.is_string() && value::which_of(v, "left-to-right", "top-to-right")) {
      set_all_mapping_modes(mapping, mapping_mode_of_word(v));
    } else {
      return false;
    }
  }
  return true;
}

// Note the parameter order, `second` before `first`. A single keyword sets only `second`, while a
// single none or inherit sets both. With two values the first is written before the second is
// read, so it stays even if the second fails.
bool parse_popup_position(int32_t& second, int32_t& first, const tool::value* values, int32_t count) {
  value_list v{values, count};
  if (count == 1) {
    if (is_none_value(v[0])) {
      first = second = 0;
      return true;
    }
    if (is_inherit_value(v[0])) {
      first = second = style_inherit;
      return true;
    }
    return parse_inherit_or_keyword(second, text_of(v[0]).chars(), popup_position_keywords());
  }
  if (count == 2) {
    if (!parse_inherit_or_keyword(first, text_of(v[0]).chars(), popup_position_keywords())) return false;
    return parse_inherit_or_keyword(second, text_of(v[1]).chars(), popup_position_keywords());
  }
  return false;
}

// The result is a number from 0 to 100, or -1 for auto; always and avoid are the two ends, 0 and
// 100.
bool parse_page_break(int32_t& out, const tool::value& v) {
  length_spec l;
  if (parse_length_field(l, v, bare_number::dips) && l.unit == LU_PERCENT) {
    // The length value counts thousandths, so 55900 becomes 55; the result is then clamped, 250000
    // giving 100 and -5000 giving 0.
    int32_t whole = l.value / 1000;
    out = whole < 0 ? 0 : whole > 100 ? 100 : whole;
    return true;
  }
  if (is_auto_value(v)) {
    out = -1;
    return true;
  }
  switch (value::which_of(v, "auto", "always", "avoid")) {
    case 1: out = -1; return true;
    case 2: out = 0; return true;
    case 3: out = 100; return true;
    default: return false;
  }
}

// Stores the accepted value unchanged, so the arguments of a scroll-manner function remain
// available in the field.
bool parse_scroll_manner(tool::value& out, const tool::value& v) {
  if (is_none_value(v) || (v.is_null() && v.units() == tool::value::null_inherit) ||
      v.is_function_named("scroll-manner")) {
    out = v;
    return true;
  }
  return false;
}

// The overflow keyword is required and written first; an unusable second value gives false but
// does not undo it. With one value `scroll_manner` is left alone.
bool parse_overflow_axis(tool::value& scroll_manner, int32_t& overflow, const tool::value* values, int32_t count) {
  value_list v{values, count};
  if (!write_keyword(overflow, v[0], overflow_keywords())) return false;
  if (count > 1) return parse_scroll_manner(scroll_manner, v[1]);
  return true;
}

bool parse_float(tool::value& out, const tool::value& v) {
  // None is handled before the general null test, so it is stored as the float keyword 0 and does
  // not pass through as a null.
  if (is_none_value(v)) {
    out = tool::value::from_enum(&float_keywords(), 0);
    return true;
  }
  if (v.is_null()) {
    out = v;  // the inherit null and the other nulls as they are
    return true;
  }
  // Symbols are limited to left and right; a value that is neither null nor a symbol falls through
  // and is stored as given.
  if (v.is_symbol()) {
    switch (value::which_of(v, "left", "right")) {
      case 1: out = tool::value::from_enum(&float_keywords(), 1); return true;
      case 2: out = tool::value::from_enum(&float_keywords(), 2); return true;
      default: return false;
    }
  }
  out = v;
  return true;
}

// Returns 1 when the id belongs to this reader, even if the value could not be used, and -1 when
// it does not.
int32_t apply_interaction_property(style_value_context* context, style& s, int32_t id, value_list v) {
  char_style& c = s.character;
  para_style& p = s.paragraph;
  rect_style& b = s.box;
  switch (id) {
    case 5: (void)parse_float(b.float_value, v[0]); return 1;
    case 111: {
      // The shorthand reads into fresh locals and then writes both axes, so with no second value
      // it resets the scroll manners. The single-axis ids 112 and 113 read straight into their
      // fields and keep an earlier manner.
      int32_t overflow = style_unset;
      tool::value manner;
      (void)parse_overflow_axis(manner, overflow, v.items, v.count);
      b.overflow_x = b.overflow_y = overflow;
      c.scroll_manner_x = c.scroll_manner_y = manner;
      return 1;
    }
    case 112: (void)parse_overflow_axis(c.scroll_manner_x, b.overflow_x, v.items, v.count); return 1;
    case 113: (void)parse_overflow_axis(c.scroll_manner_y, b.overflow_y, v.items, v.count); return 1;
    // One value serves both axes; a second one applies to y.
    case 114:
      (void)write_keyword(b.overscroll_behavior_x, v[0], overscroll_behavior_keywords());
      (void)write_keyword(b.overscroll_behavior_y, v.count > 1 ? v[1] : v[0], overscroll_behavior_keywords());
      return 1;
    case 115: (void)write_keyword(b.overscroll_behavior_x, v[0], overscroll_behavior_keywords()); return 1;
    case 116: (void)write_keyword(b.overscroll_behavior_y, v[0], overscroll_behavior_keywords()); return 1;
    case 117: (void)parse_cursor(context, c.cursor, v.items, v.count); return 1;
    case 201: (void)parse_cursor(context, b.foreground_image_cursor, v.items, v.count); return 1;
    case 158: (void)parse_page_break(b.page_break_before, v[0]); return 1;
    case 159: (void)parse_page_break(b.page_break_after, v[0]); return 1;
    case 160: (void)parse_page_break(b.page_break_inside, v[0]); return 1;
    case 182: {
      // The local lets one successful read set both axes, and a failed one set neither.
      tool::value manner;
      if (parse_scroll_manner(manner, v[0])) c.scroll_manner_x = c.scroll_manner_y = manner;
      return 1;
    }
    case 183: (void)parse_scroll_manner(c.scroll_manner_x, v[0]); return 1;
    case 184: (void)parse_scroll_manner(c.scroll_manner_y, v[0]); return 1;
    case 185: apply_behavior(b.behavior, v, context); return 1;
    // A lone none clears the role. Other text is interned through the context if there is one,
    // otherwise through intern_role.
    case 203:
      if (v.count == 1 && is_none_value(v[0]))
        b.role = tool::ustring();
      else
        b.role = context ? context->intern_wide_name(text_of(v[0])) : intern_role(text_of(v[0]));
      return 1;
    case 218: apply_prototype(b, v, context); return 1;
    case 219: apply_aspect(s, v); return 1;
    case 222: read_string_field(p.vertical_scrollbar, v[0], context); return 1;
    case 223: read_string_field(p.horizontal_scrollbar, v[0], context); return 1;
    case 224: apply_context_menu(b, v[0], context); return 1;
    case 225: read_string_field(p.style_set, v[0], context); return 1;
    case 226: read_string_field(p.style_set_base, v[0], context); return 1;
    case 230: read_string_field(b.accept_drop, v[0], context); return 1;
    case 231: (void)parse_draggable(b.draggable, v[0]); return 1;
    case 232: (void)parse_drop(b.drop, v[0]); return 1;
    // Passes the live mapping, so groups not named in this declaration keep their modes from
    // earlier ones.
    case 235: (void)parse_mapping(v.items, v.count, c.mapping); return 1;
    case 236: (void)parse_popup_position(b.popup_point_second, b.popup_point_first, v.items, v.count); return 1;
    default: return -1;
  }
}

}  // namespace html
