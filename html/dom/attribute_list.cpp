/*
 * Stores attributes in an insertion-ordered array and finds them by linear search over normalized
 * ids. Three things are derived from that array: the class-name spans, the '@' count and a cached
 * hash. set, remove and remove_at keep them in step, and merge and fill_from_value go through set,
 * so code that edits `items` directly bypasses this upkeep. The typed readers parse the stored
 * text anew on each call and return a default or a marker value when the attribute is missing.
 */
#include "html/dom/attribute_list.h"

#include "html/dom/names.h"
#include "tool/hash.h"
#include "tool/parse_number.h"
#include "tool/truth.h"
#include "tool/value.h"

namespace html {

namespace {

// Only the text's A to Z are lowered, so the literal must be written in lower case: "LEFT" matches
// "left", but a literal "Left" would match nothing.
bool equals_ascii_nocase(tool::wchars a, const char* b) {
  int32_t i = 0;
  for (; i < a.size(); ++i) {
    if (!b[i]) return false;
    char16_t x = a.start[i];
    char16_t y = char16_t(uint8_t(b[i]));
    if (x >= 'A' && x <= 'Z') x = char16_t(x - 'A' + 'a');
    if (x != y) return false;
  }
  return b[i] == 0;
}

bool is_blank_char(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One byte per character: 0xE9 is kept as that byte, while 0x4E00 becomes '?'.
tool::string narrow_name(const tool::ustring& text) {
  tool::string s;
  for (char16_t c : text) s.append(c < 0x100 ? char(c) : '?');
  return s;
}

}  // namespace

// The code is the keyword's position in the table, so "center" gives 2; reordering the table
// changes the codes.
bool parse_align(tool::wchars text, int32_t& out) {
  static const char* const keywords[] = {"auto", "left", "center", "right", "justify", "start", "end"};
  if (equals_ascii_nocase(text, "inherit")) {
    // One above `unset` (0x80000000), which keeps "inherit" distinct from a missing alignment and
    // from the table positions.
    out = int32_t(0x80000001);
    return true;
  }
  for (int32_t i = 0; i < int32_t(sizeof keywords / sizeof keywords[0]); ++i)
    if (equals_ascii_nocase(text, keywords[i])) {
      out = i;
      return true;
    }
  return false;
}

attribute_list& attribute_list::operator=(const attribute_list& other) {
  if (this == &other) return *this;
  items = other.items;
  class_names_ = other.class_names_;
  at_count_ = other.at_count_;
  // Zero means not computed yet; hash() fills it in on demand.
  hash_ = 0;
  return *this;
}

attribute_list& attribute_list::operator=(attribute_list&& other) noexcept {
  if (this == &other) return *this;
  items = std::move(other.items);
  class_names_ = std::move(other.class_names_);
  at_count_ = other.at_count_;
  // The count must go to zero with the moved-out items, or the emptied list would still report '@'
  // names.
  other.at_count_ = 0;
  hash_ = 0;
  other.hash_ = 0;
  return *this;
}

// Both sides are normalized, so an item stored under an equivalent id is still found. With
// duplicates the first item wins; -1 means absent.
int32_t attribute_list::index_of(int32_t id) const {
  id = effective_name_id(id);
  for (int32_t i = 0; i < items.length(); ++i)
    if (effective_name_id(items[i].id) == id) return i;
  return -1;
}

tool::ustring attribute_list::get(int32_t id, tool::wchars default_text) const {
  int32_t i = index_of(id);
  return i >= 0 ? items[i].value : tool::ustring(default_text);
}

// `out` is left as it was when the attribute is missing.
bool attribute_list::try_get(int32_t id, tool::ustring& out) const {
  int32_t i = index_of(id);
  if (i < 0) return false;
  out = items[i].value;
  return true;
}

bool attribute_list::contains(int32_t id) const { return index_of(id) >= 0; }

// The index is not checked here; the caller must keep it within size().
tool::string attribute_list::name_at(int32_t index) const { return attribute_name(items[index].id); }

// Must run exactly once for each item added (+1) or taken out (-1); replacing a value leaves the
// count alone.
void attribute_list::count_at_name(int32_t id, int delta) {
  tool::string name = attribute_name(id);
  if (name.length() && name.c_str()[0] == '@') at_count_ += delta;
}

void attribute_list::refresh_class_names() {
  class_names_.release();
  int32_t i = index_of(ATTR_CLASS);
  if (i < 0) return;
  tool::wchars text = items[i].value.chars();
  int32_t start = -1;
  // Runs one step past the text so that a name ending at the very end is closed too; the size test
  // comes first, so no character is read there. "a  bc" gives the spans {0,1} and {3,2}.
  for (int32_t k = 0; k <= text.size(); ++k) {
    bool blank = k == text.size() || is_blank_char(text.start[k]);
    if (!blank && start < 0) start = k;
    if (blank && start >= 0) {
      class_names_.push(class_name_span{start, k - start});
      start = -1;
    }
  }
}

class_name_list attribute_list::class_names() const {
  if (class_names_.is_empty()) return class_name_list();
  int32_t i = index_of(ATTR_CLASS);
  if (i < 0) return class_name_list();
  tool::wchars text = items[i].value.chars();
  // The spans were taken from this text; a text changed behind the list's
  // back (through `items`) gives no names rather than characters past it.
  const class_name_span& last = class_names_[class_names_.length() - 1];
  // Spans are in ascending order, so if the last one fits in the text, all of them do.
  if (last.start + last.length > text.size()) return class_name_list();
  return class_name_list(text.start, class_names_.as_slice());
}

bool attribute_list::set(int32_t id, tool::wchars value) {
  if (id == ATTR_REFUSED) return false;  // a name without an id is kept nowhere
  id = effective_name_id(id);
  int32_t i = index_of(id);
  if (i >= 0) {
    // Equal text returns before anything is touched, so the cached hash and class-name spans stay
    // valid.
    if (items[i].value.chars().equals(value)) return false;
    // The value is replaced in place and the attribute keeps its position, which matters to
    // differs() and hash().
    items[i].value = tool::ustring(value);
  } else {
    items.push(attribute{id, tool::ustring(value)});
    count_at_name(id, 1);
  }
  hash_ = 0;
  if (id == ATTR_CLASS) refresh_class_names();
  return true;
}

bool attribute_list::remove(int32_t id) {
  int32_t i = index_of(id);
  if (i < 0) return false;
  // The id is read before the item is taken out, because the bookkeeping below still needs it.
  int32_t removed_id = effective_name_id(items[i].id);
  items.remove(i);
  count_at_name(removed_id, -1);
  hash_ = 0;
  if (removed_id == ATTR_CLASS) class_names_.release();
  return true;
}

attribute attribute_list::remove_at(int32_t index) {
  if (index < 0 || index >= items.length()) return attribute{-1, tool::ustring()};
  attribute a = items.remove(index);
  // `a` still holds a leased name at this point, so the name can be looked up for the count.
  count_at_name(a.id, -1);
  hash_ = 0;
  if (effective_name_id(a.id) == ATTR_CLASS) class_names_.release();
  return a;
}

void attribute_list::merge(const attribute_list& other) {
  // Going backwards makes the first of any duplicate ids in `other` win, since its value is set
  // last. New ids are appended in reverse: a, b arrive as b, a.
  for (int32_t k = other.items.length() - 1; k >= 0; --k) set(other.items[k].id, other.items[k].value.chars());
  hash_ = 0;
}

// Compares position by position, so the same attributes in another order count as different.
// Hashes are used only if both are already computed, and only to prove a difference; equal hashes
// still lead to the full comparison.
bool attribute_list::differs(const attribute_list& other) const {
  if (hash_ && other.hash_ && hash_ != other.hash_) return true;
  if (items.length() != other.items.length()) return true;
  for (int32_t i = 0; i < items.length(); ++i) {
    if (effective_name_id(items[i].id) != effective_name_id(other.items[i].id)) return true;
    if (!items[i].value.equals(other.items[i].value)) return true;
  }
  return false;
}

uint32_t attribute_list::hash() const {
  if (hash_) return hash_;
  uint32_t h = uint32_t(items.length());
  for (const auto& a : items) {
    h = tool::hash_combine(h, uint32_t(effective_name_id(a.id)));
    h = tool::hash_combine(h, a.value.hash());
  }
  // A computed hash of 0 is stored as 1, because 0 marks the cache as empty.
  hash_ = h ? h : 1;
  return hash_;
}

// True means the value had a usable shape, not that something changed: the results of set are
// ignored.
bool attribute_list::fill_from_value(const tool::value& v) {
  if (v.is_string()) {
    set(attribute_id_str(narrow_name(v.get_string())), tool::wchars());
    return true;
  }
  if (v.is_array()) {
    // An array of any other length is refused before anything is set.
    if (v.size() != 2) return false;
    tool::slice<tool::value> pair = v.elements();
    tool::ustring value_text = pair[1].to_string();
    set(attribute_id_str(narrow_name(pair[0].to_string())), value_text.chars());
    return true;
  }
  if (v.is_map()) {
    v.visit([&](const tool::value& key, const tool::value& item) {
      tool::ustring value_text = item.to_string();
      set(attribute_id_str(narrow_name(key.to_string())), value_text.chars());
      return true;
    });
    return true;
  }
  return false;
}

int32_t attribute_list::alignment() const {
  int32_t i = index_of(ATTR_ALIGN);
  int32_t out = unset;
  // Text that is no keyword reads the same as a missing attribute.
  if (i >= 0 && !parse_align(items[i].value.chars(), out)) out = unset;
  return out;
}

// Percentages come back negative: for "50%" parse_int takes 50 and leaves "%", giving -50, while
// "50" gives 50. Text that is no number gives 0; a missing or empty attribute gives absent_size.
int32_t attribute_list::pixel_size(int32_t id) const {
  int32_t i = index_of(id);
  if (i < 0 || items[i].value.is_empty()) return absent_size;
  tool::wchars text = items[i].value.chars();
  int32_t n = 0;
  if (!tool::parse_int(text, n, 10)) n = 0;
  if (text.size() && text.start[0] == '%') n = -n;
  return n;
}

length_spec attribute_list::length_of(int32_t id) const {
  length_spec out;
  int32_t i = index_of(id);
  if (i >= 0 && !out.parse(items[i].value.chars(), bare_number::pixels)) out.clear();
  return out;
}

length_spec attribute_list::get_length(int32_t id, bare_number mode, const length_spec& default_length) const {
  int32_t i = index_of(id);
  if (i < 0) return default_length;
  return length_from_attribute(items[i].value.chars(), mode, default_length);
}

color_value attribute_list::color(int32_t id) const {
  color_value out;
  int32_t i = index_of(id);
  // Reset on failure so that a partly parsed color cannot get out.
  if (i >= 0 && !color_value::parse_text(items[i].value.chars(), out)) out = color_value();
  return out;
}

int32_t attribute_list::cell_spacing() const {
  int32_t i = index_of(ATTR_CELLSPACING);
  if (i < 0) return absent_number;
  tool::wchars text = items[i].value.chars();
  int32_t n = 0;
  // The parser moves `text` past the number, so anything left over refuses the value: "4px" gives
  // absent_number.
  if (!tool::parse_int(text, n, 10) || text.size()) return absent_number;
  return n;
}

int32_t attribute_list::border() const {
  int32_t i = index_of(ATTR_BORDER);
  if (i < 0) return absent_number;
  // A border attribute without a value means a border of 1.
  if (items[i].value.is_empty()) return 1;
  tool::wchars text = items[i].value.chars();
  int32_t n = 0;
  if (!tool::parse_int(text, n, 10) || text.size()) return absent_number;
  return n;
}

// Unlike border and cell_spacing, trailing text is accepted: "12px" gives 12.
int32_t attribute_list::integer(int32_t id, int32_t default_value) const {
  int32_t i = index_of(id);
  if (i < 0) return default_value;
  tool::wchars text = items[i].value.chars();
  int32_t n = 0;
  if (!tool::parse_int(text, n, 10)) return default_value;
  return n;
}

}  // namespace html

namespace html {

uint8_t attribute_list::get_bool(int32_t id) const {
  tool::ustring text;
  // 255 is non-zero, so a caller must compare with 1 rather than test for truth.
  if (!try_get(id, text)) return 255;
  return tool::attr_bool_value(text.chars()) ? 1 : 0;
}

}  // namespace html
