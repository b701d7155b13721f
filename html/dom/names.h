#pragma once
// The process-wide name registries: tags, attribute names and CSS property
// names become small dense ids once, and the engine compares ids.
//
// Ids are registration order. The built-in rows are written before any
// document exists and entries are only appended, so the getters read
// without the lock; interning and registration take the global lock.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace tool {
class mutex;
}  // namespace tool

namespace html {

class style_prop_bag;

// Built-in tag ids the element code compares against.
enum tag_id_value : int32_t {
  TAG_UNKNOWN = 0,
  TAG_BR = 22,
  TAG_INPUT = 23,
  TAG_BUTTON = 25,
  TAG_PLAINTEXT = 30,
  TAG_TERMINAL = 31,
  TAG_P = 32,
  TAG_TEXT = 33,
  TAG_BEFORE = 34,
  TAG_AFTER = 35,
  TAG_MARKER = 36,
  TAG_SHADE = 37,
  TAG_UL = 38,
  TAG_OL = 39,
  TAG_DIR = 41,
  TAG_PRE = 43,
  TAG_DIV = 44,
  TAG_DD = 47,
  TAG_DT = 48,
  TAG_LI = 49,
  TAG_H1 = 53,
  TAG_H6 = 58,
  TAG_A = 60,
  TAG_IMG = 61,
  TAG_FONT = 62,
  TAG_HTML = 66,
  TAG_BODY = 67,
  TAG_HEAD = 68,
  TAG_TABLE = 69,
  TAG_TD = 70,
  TAG_TH = 71,
  TAG_TBODY = 72,
  TAG_THEAD = 73,
  TAG_TFOOT = 74,
  TAG_OPTION = 88,
  TAG_OPTIONS = 90,
  TAG_PICTURE = 104,
  TAG_ICON = 105,
  TAG_SVG = 125,
  TAG_G = 126,
  TAG_POLYGON = 133,
  TAG_SWITCH = 134,
  TAG_USE = 135,
  TAG_RADIALGRADIENT = 138,
  TAG_LINEARGRADIENT = 139,
  TAG_STOP = 140,
  TAG_VIDEO = 141,
  TAG_CANVAS = 143,
  TAG_BUILTIN_COUNT = 147,
};

// Built-in attribute ids.
enum attribute_id_value : int32_t {
  ATTR_UNKNOWN = 0,
  ATTR_CLASS = 1,
  ATTR_STYLE = 2,
  ATTR_NAME = 3,
  ATTR_ID = 4,
  ATTR_KEY = 5,
  ATTR_HREF = 6,
  ATTR_WIDTH = 9,
  ATTR_HEIGHT = 10,
  ATTR_TYPE = 12,
  ATTR_LANG = 13,
  ATTR_STYLESET = 15,
  ATTR_BGCOLOR = 17,
  ATTR_BORDER = 20,
  ATTR_CELLPADDING = 22,
  ATTR_CELLSPACING = 23,
  ATTR_ALIGN = 27,
  ATTR_VALIGN = 28,
  ATTR_SIZE = 30,
  ATTR_VALUE = 31,
  ATTR_COLOR = 34,
  ATTR_NOWRAP = 35,
  ATTR_FACE = 43,
  ATTR_TABINDEX = 44,
  ATTR_CHECKED = 45,
  ATTR_DISABLED = 47,
  ATTR_READONLY = 48,
  ATTR_DIR = 66,
  ATTR_EXPANDED = 70,
  ATTR_COLLAPSED = 71,
  ATTR_X = 86,
  ATTR_Y = 87,
  ATTR_THEME = 124,
  ATTR_BUILTIN_COUNT = 126,
};

// Update kinds of the view's update queue that a property change needs.
enum update_kind : int32_t {
  UPDATE_NONE = 0,
  UPDATE_REPAINT = 2,
  UPDATE_RELAYOUT = 4,
  UPDATE_REMEASURE = 5,
};

// Reads the reserved ids -1 and -2 as 0.
constexpr int32_t effective_name_id(int32_t id) { return id == -1 || id == -2 ? 0 : id; }

// A name id compared with the reserved values read as 0.
struct name_id {
  int32_t id = 0;
  bool operator==(const name_id& other) const { return effective_name_id(id) == effective_name_id(other.id); }
};

namespace tag {
// One registered tag.
struct tag_def {
  tool::string name;          // lower-cased
  int32_t display_class = 0;  // 1 inline-block .. 8 none
  int32_t content_model = 0;  // 0 normal, 1 empty (void), 2 raw text
  int32_t content_category = 0;
  // The tag's default declarations (a style_prop_list, built by html/css
  // once the registries are set up); empty until then.
  tool::handle<tool::resource> default_style;
};
}  // namespace tag

// Tags. Lookup lower-cases the name; unknown names give 0, or are appended
// when `create` is set.
int32_t tag_id(const tool::string& name, bool create);
// The parser's form: always creates.
int32_t tag_id(const char* chars, int32_t length);
tool::string tag_name(int32_t id);
int32_t tag_display_class(int32_t id);
int32_t tag_content_model(int32_t id);
int32_t tag_content_category(int32_t id);
int32_t tag_count();
// Appends every tag id of display class 3 (inline) except A.
void inline_tag_ids(tool::array<int32_t>& out);
// Set-up only: appends a new name with its columns (true); an existing name
// keeps its columns (false).
bool register_tag(tool::chars name, int32_t display_class, int32_t content_model, int32_t content_category);

// The process-wide lock of the name registries (recursive). Code may hold
// it briefly around a lookup-and-insert of its own.
tool::mutex& names_lock();

// The id of an attribute name the registry has no room for: no element
// carries it and no selector matches it (never merged with another name).
constexpr int32_t ATTR_REFUSED = -3;

// Attribute names (case-insensitive; the spelling first interned is kept).
// ATTR_REFUSED once the process-wide table is full. A name any of these
// functions gives an id stays for the process (a selector or the engine may
// keep the id); a page's own name of that spelling becomes permanent then.
int32_t attribute_id_str(const tool::string& name);
int32_t attribute_id(const char* name);
// The id of a name already interned; ATTR_REFUSED when it never was.
int32_t attribute_find_str(const tool::string& name);
// The id of a name read from a page's markup: a permanent name's id, or
// one from ATTR_LEASED_BASE (attribute_list.h) that the page's attributes hold and give back
// when the last of them goes (so pages do not fill the permanent table one
// after another). For a leased id one hold is taken for the caller, who
// drops it (drop_leased_attribute_name). A name not known yet is added
// only when `may_add`; *added tells whether it was. ATTR_REFUSED when the
// name is new and may not or cannot be added.
int32_t attribute_id_for_markup(tool::chars name, bool may_add, bool* added);
// Leased names in use (held by some attribute or made permanent).
int32_t leased_attribute_count();
// 1-based number of the name, interned without the lock (the caller holds it).
int32_t attribute_intern_unlocked(const char* name);
tool::string attribute_name(int32_t id);
int32_t attribute_count();

// CSS properties (case-sensitive). css_property_id finds or appends;
// -1 only when the property tree is full.
int32_t css_property_id(const tool::string& name);
int32_t css_property_id(const char* chars, int32_t length);
// The id, or -1 when the name is not registered; never appends. Every reader
// of outside names uses this form so they cannot grow the registry.
int32_t css_property_find(tool::chars name);
// The same for a UTF-16 name.
int32_t css_property_find(tool::wchars name);
tool::string css_property_name(int32_t id);
// The update kind of entry number n (id + 1); 0 for 0 and numbers beyond the count.
int32_t css_property_update_kind(int32_t entry_number);
int32_t register_css_property(tool::chars name, int32_t kind);
int32_t css_property_count();

// The default declarations of tag `id`; null when the tag has none yet.
style_prop_bag* tag_default_style(int32_t id);
// Set-up only: stores the default declarations of tag `id` (null clears).
void set_tag_default_style(int32_t id, style_prop_bag* bag);

// on: marks the registries as set up (the built-in rows are always present);
// off: releases what set-up built for the tags.
void register_names(bool on);
bool names_registered();

}  // namespace html
