#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tool/array.h"
#include "tool/dictionary.h"
#include "tool/resource.h"
#include "tool/string.h"

struct vom_asset_t;

namespace tool {

class date_time;
class function_value;
class array_value;
class value_object;
struct enum_def;

// The engine's variant: 16 bytes {tag, units, 8-byte payload}. Numbers,
// lengths, colours, angles and durations are stored inline; strings, arrays,
// maps, functions, byte buffers and objects are counted payloads, so copies
// never allocate. An all-zero value is undefined.
class value {
 public:
  enum type : int32_t {
    t_undefined = 0,
    t_null = 1,
    t_bool = 2,
    t_int = 3,
    t_float = 4,
    t_string = 5,
    t_date = 6,
    t_big_int = 7,
    t_length = 8,
    t_array = 9,
    t_map = 10,
    t_function = 11,
    t_bytes = 12,
    t_object = 13,           // a value_object; units 1: answers typed queries
    t_resource_vbase = 14,   // a resource reached through a virtual base
    t_resource = 15,
    t_range = 16,            // payload: first (low 32 bits) and last
    t_duration = 17,         // seconds
    t_angle = 18,            // radians
    t_color = 19,
    t_enum = 20,             // units: the code; payload: its enum_def
    t_asset = 21,
  };

  // The tags whose payload holds a reference that clear() gives back.
  static constexpr uint32_t counted_tags = 1u << t_string | 1u << t_array | 1u << t_map | 1u << t_function |
                                           1u << t_bytes | 1u << t_object | 1u << t_resource_vbase |
                                           1u << t_resource | 1u << t_asset;

  // Units of null values: keyword markers.
  enum null_marker : int32_t {
    null_plain = 0,
    null_inherit = 0xFFFF,
    null_cancel = 45037,
    null_none = 45038,
    null_auto = 45039,
  };
  // Units of string values.
  enum string_kind : int32_t {
    string_plain = 0,
    string_error = 1,
    string_secure = 2,  // wiped when released
    string_url = 3,
    string_selector = 4,
    string_symbol = 0xFFFF,  // keyword, name
  };
  // Units of length values; the number is stored times 1000.
  enum length_unit : int32_t {
    unit_none = 0,
    unit_em = 1,
    unit_ex = 2,
    unit_percent = 3,
    unit_share = 4,  // "*"
    unit_keyword = 6,
    unit_px = 7,
    unit_in = 8,
    unit_cm = 9,
    unit_mm = 10,
    unit_pt = 11,
    unit_pc = 12,
    unit_dip = 13,
    unit_number = 14,
    unit_percent_width = 16,
    unit_percent_height = 17,
    unit_vw = 18,
    unit_vh = 19,
    unit_vmin = 20,
    unit_vmax = 21,
    unit_rem = 22,
    unit_ppx = 23,
    unit_ch = 24,
  };
  enum angle_unit : int32_t { angle_rad = 0, angle_deg = 1, angle_grad = 2, angle_turn = 3 };
  enum duration_unit : int32_t { duration_s = 0, duration_ms = 1 };

  static constexpr double degrees_per_radian = 57.2957795;
  static constexpr double radians_per_grad = 0.015707963;
  static constexpr double radians_per_degree = 0.0174533;

  value() = default;
  // A keyword string (units string_symbol) of the text.
  explicit value(wchars text) { *this = from_chars(text, string_symbol); }
  value(const value& other) { set(other); }
  value(value&& other) noexcept : tag_(other.tag_), units_(other.units_), payload_(other.payload_) {
    other.tag_ = t_undefined;
    other.units_ = 0;
    other.payload_.i64 = 0;
  }
  ~value() {
    // Only values with a counted payload need the call. Moved-from and
    // empty values, the most common here, are told apart first.
    if (tag_ != t_undefined && ((counted_tags >> (uint32_t(tag_) & 31u)) & 1u)) clear();
  }
  value& operator=(const value& other) {
    set(other);
    return *this;
  }
  value& operator=(value&& other) noexcept {
    if (&other != this) {
      if (tag_ != t_undefined) clear();
      tag_ = other.tag_;
      units_ = other.units_;
      payload_ = other.payload_;
      other.tag_ = t_undefined;
      other.units_ = 0;
      other.payload_.i64 = 0;
    }
    return *this;
  }

  // Construction; each leaves exactly one reference in the value.
  static value make_null(int32_t marker = null_plain) { return raw(t_null, marker, 0); }
  static value from_bool(bool b) { return raw(t_bool, 0, b ? 1 : 0); }
  static value from_int(int32_t n, int32_t units = 0) { return raw(t_int, units, n); }
  static value from_float(double d) {
    value v;
    v.tag_ = t_float;
    v.payload_.d = d;
    return v;
  }
  static value from_big_int(int64_t n) { return raw(t_big_int, 0, n); }
  static value from_date(int64_t ticks, int32_t flags) { return raw(t_date, flags, ticks); }
  static value from_color(uint64_t color) { return raw(t_color, 0, int64_t(color)); }
  static value from_duration(double seconds, int32_t unit = duration_s);
  static value from_string(const ustring& s, int32_t units = string_plain);
  // Takes the string's block reference over (no count change).
  static value from_string(ustring&& s, int32_t units = string_plain) {
    return with_pointer(t_string, units, s.take_block());
  }
  static value from_chars(const char16_t* p, int32_t n, int32_t units = string_plain);
  static value from_chars(wchars s, int32_t units = string_plain) { return from_chars(s.start, s.size(), units); }
  // A symbol (keyword, name) from its UTF-8 name.
  static value from_symbol(chars utf8_name);
  // An error text (units string_error) from a UTF-8 message; null gives "".
  // Script bindings raise it as an error carrying the message.
  static value from_error_message(const char* utf8_message);
  static value from_length(double number, int32_t unit);
  // A length with its stored payload as it is (number x 1000, or the code
  // of a keyword or relative-size unit), as CSS lengths hand themselves over.
  static value from_length_payload(int32_t unit, int32_t payload) { return raw(t_length, unit, payload); }
  static value from_angle(double number, int32_t unit);
  static value from_enum(const enum_def* def, int32_t code);
  // A new byte buffer holding a copy of `data`.
  static value from_bytes(bytes data, int32_t units = 0);
  // Shares the array's block (one more block reference).
  static value from_bytes_block(const array<uint8_t>& a, int32_t units = 0);
  static value from_asset(vom_asset_t* asset);
  // A map over `fv`; null creates a new empty one.
  static value from_map(function_value* fv = nullptr);
  // A new empty map with room for `expected` members (readers that know
  // the count).
  static value make_map(int32_t expected);
  static value from_function(function_value* fv);
  // An array of n undefined items; `units` marks a grouping (list kind).
  static value make_array(int32_t n, int32_t units = 0);
  // The integer range first..last (both included).
  static value from_range(int32_t first, int32_t last) {
    return raw(t_range, 0, int64_t(uint64_t(uint32_t(first)) | uint64_t(uint32_t(last)) << 32));
  }
  int32_t range_first() const { return int32_t(uint32_t(uint64_t(payload_.i64))); }
  int32_t range_last() const { return int32_t(uint32_t(uint64_t(payload_.i64) >> 32)); }
  // Tag 15: a resource with a subtype.
  void set_object(resource* r, int32_t subtype);
  // Tag 14: the resource part of an object that holds it as a virtual base.
  void set_vbase_object(resource* r, int32_t subtype);
  // Tag 13: a native object; units 1 marks one that answers typed queries.
  void set_native_object(value_object* o, int32_t units);

  // Copy assignment; takes the new reference before dropping the old one,
  // so assigning from an item that only this value keeps alive is safe.
  void set(const value& other);
  void clear();

  int32_t tag() const { return tag_; }
  int32_t units() const { return units_; }
  bool is_undefined() const { return tag_ == t_undefined; }
  bool is_null() const { return tag_ == t_null; }
  bool is_bool() const { return tag_ == t_bool; }
  bool is_int() const { return tag_ == t_int; }
  bool is_float() const { return tag_ == t_float; }
  bool is_number() const { return tag_ == t_int || tag_ == t_float || tag_ == t_big_int; }
  bool is_string() const { return tag_ == t_string; }
  bool is_symbol() const { return tag_ == t_string && units_ == string_symbol; }
  bool is_date() const { return tag_ == t_date; }
  bool is_length() const { return tag_ == t_length; }
  bool is_array() const { return tag_ == t_array; }
  bool is_map() const { return tag_ == t_map; }
  bool is_function() const { return tag_ == t_function; }
  bool is_bytes() const { return tag_ == t_bytes; }
  bool is_object() const { return tag_ == t_object; }
  bool is_resource() const { return tag_ == t_resource; }
  bool is_duration() const { return tag_ == t_duration; }
  bool is_angle() const { return tag_ == t_angle; }
  bool is_color() const { return tag_ == t_color; }
  bool is_enum() const { return tag_ == t_enum; }
  bool is_asset() const { return tag_ == t_asset; }
  bool is_range() const { return tag_ == t_range; }
  // A string value with the URL unit.
  bool is_url() const { return tag_ == t_string && units_ == string_url; }
  // The UTF-8 text of a string value (any unit), else empty.
  string to_narrow_text() const;
  // `v` with every keyword string (units 0xffff) that names an entry of
  // `named` replaced by the entry's value; arrays, maps and functions are
  // copied first (the value given is unchanged), quoted strings never
  // replaced. Nesting deeper than max_resolve_depth is left as it is.
  static constexpr int32_t max_resolve_depth = 64;
  static value resolve_constants(const value& v, const dictionary<value, value>& named);

  // The raw payload, for printers and converters that know the tag.
  int64_t payload_int64() const { return payload_.i64; }
  double payload_double() const { return payload_.d; }
  void* payload_pointer() const { return payload_.p; }

  // String length, array item count, map or function parameter count, an
  // object's own count; else 0.
  int32_t size() const;
  // An array's items (empty for other tags).
  slice<value> elements() const;
  // The bytes of a bytes value, else empty.
  bytes get_bytes() const;
  // The text of a string value (shared), else empty.
  ustring get_string() const;
  // The object of a tag-15 value, else null.
  resource* get_resource() const { return tag_ == t_resource ? static_cast<resource*>(payload_.p) : nullptr; }
  resource* get_vbase_resource() const {
    return tag_ == t_resource_vbase ? static_cast<resource*>(payload_.p) : nullptr;
  }
  value_object* get_native_object() const {
    return tag_ == t_object ? static_cast<value_object*>(payload_.p) : nullptr;
  }
  vom_asset_t* get_asset() const { return tag_ == t_asset ? static_cast<vom_asset_t*>(payload_.p) : nullptr; }
  const enum_def* get_enum_def() const { return tag_ == t_enum ? static_cast<const enum_def*>(payload_.p) : nullptr; }
  // The parameters of a map or function value, else null.
  function_value* get_function() const {
    return tag_ == t_map || tag_ == t_function ? static_cast<function_value*>(payload_.p) : nullptr;
  }
  array_value* get_array() const { return tag_ == t_array ? static_cast<array_value*>(payload_.p) : nullptr; }
  // A T from a resource value whose type query accepts T's tag, or from an
  // object value (units 1) that answers the query; else null.
  template <typename T>
  T* get_object() const;

  bool is_function_named(chars name) const;
  // A function named "length".
  bool is_length_function() const;
  // A function named rgb, rgba, color, hsl, hsv, tint, morph or currentcolor.
  bool is_color_function() const;

  // An undefined value first becomes an empty map; maps and functions
  // store `v` under `key`; objects take it through their item slot; other
  // tags ignore it.
  void set_item(const value& key, const value& v);
  void set_item_by_name(chars utf8_name, const value& v);
  // Arrays grow to index + 1 when needed, up to max_array_length items;
  // objects take it through their element slot. False (nothing changed)
  // for other tags and for an index an array cannot grow to.
  static constexpr int32_t max_array_length = 1 << 24;
  bool set_element(int32_t index, const value& v);
  // Calls cb(key, value) for each item (array items with an undefined key)
  // until it returns false.
  template <typename F>
  void visit(F cb) const;
  // Replaces every object value, through arrays, maps and functions, with
  // the plain value the object gives.
  void isolate();

  // Conversions to numbers; see each for which tags it reads.
  int32_t to_int() const;
  int32_t get_int(int32_t default_value = 0) const;
  double get_double(double default_value = 0) const;
  float get_seconds(float default_value = 0) const;
  float get_radians(float default_value = 0) const;
  int32_t length_as_int() const;
  double length_as_double() const;
  uint64_t get_color() const;
  static bool is_numeric_length_unit(int32_t unit);

  // The text form.
  ustring to_string() const;

  // Text forms and JSON (value_text.cpp, json_parser.cpp).
  // The value's text; types without a text give `default_text`.
  ustring print(wchars default_text = wchars()) const;
  // print() as UTF-8, without a byte-order mark.
  string to_utf8() const;
  // A length number (times 1000) with its unit: "1.5px", "-0.25%".
  static ustring print_length(int32_t number, int32_t unit);
  static string print_angle(int32_t unit, double radians);
  static string print_duration(int32_t unit, double seconds);
  // The ISO-8601 text of an instant for the date part flags.
  static string print_date(const date_time& dt, int32_t flags);
  enum notation : int32_t { json_notation = 0, value_notation = 1 };
  // Writes the value as JSON or in value notation; with map_body_only a
  // map's members are written without the braces.
  ustring to_json(int32_t notation = json_notation, bool map_body_only = false) const;
  // Receives the parsing error text; the parse then gives undefined.
  using json_error_callback = void (*)(void* param, const ustring& message);
  // Reads JSON extended with the engine's literals (unit numbers, colours,
  // dates, bare names, comments). Never fails: a syntax error gives the
  // error text to `on_error` and undefined, or, without a callback, an
  // error-text string value.
  static value parse_json(const char16_t* text, int32_t count, bool as_map_body = false,
                          json_error_callback on_error = nullptr, void* param = nullptr);
  static value parse_json(wchars text, bool as_map_body = false, json_error_callback on_error = nullptr,
                          void* param = nullptr) {
    return parse_json(text.start, text.size(), as_map_body, on_error, param);
  }
  // Booleans and ints converted, floats, durations and angles as stored,
  // strings parsed, lengths converted; others give the default.
  double as_double(double default_value = 0) const;
  // The instant of a date value, else the zero instant.
  date_time get_date() const;
  // Appends to an array; a value that is not an array first becomes an empty one.
  void push(const value& item);
  // Sets a map member; a value that is neither a map nor a function first
  // becomes an empty map.
  void set_member(const value& key, const value& item);
  // The member of a map or function under a symbol key; an object is asked
  // through its own lookup; other types give undefined.
  value get_item(chars name) const;

  // Strict (text_compare false) or with a string compared by text against
  // the text form of a non-string.
  bool equal_to(const value& other, bool text_compare) const;
  bool equals(const value& other) const { return equal_to(other, false); }
  bool operator==(const value& other) const { return equal_to(other, false); }
  uint32_t hash() const;

  // A bare token (an attribute's text) as a typed value.
  static value parse(const ustring& text);
  // A number with an optional unit suffix ("10px", "5n"); undefined when
  // the text holds no number.
  static value parse_number(wchars text);
  static value from_number_and_unit(double number, wchars rest);

  // The shared undefined value for failed lookups.
  static const value& undefined_value();

 private:
  static value raw(int32_t tag, int32_t units, int64_t payload) {
    value v;
    v.tag_ = tag;
    v.units_ = units;
    v.payload_.i64 = payload;
    return v;
  }
  static value with_pointer(int32_t tag, int32_t units, void* p) {
    value v;
    v.tag_ = tag;
    v.units_ = units;
    v.payload_.p = p;
    return v;
  }
  void add_payload_ref() const;

  int32_t tag_ = t_undefined;
  int32_t units_ = 0;
  union payload {
    int64_t i64;
    double d;
    void* p;
  } payload_{0};
};
static_assert(sizeof(value) == 16, "a value is 16 bytes");

inline uint32_t hash(const value& v) { return v.hash(); }

// A list of values: the item count combined with each value's hash in order.
uint32_t hash_values(slice<value> items);

// The integer nearest to x times 1000 (halves away from zero), saturated to
// 32 bits.
int32_t to_fixed_1000(double x);

// Releases a map, function or array payload. These have no weak
// references, so a holder of the only reference is the only one who could
// take another: a count read as 1 frees at once without the locked
// decrement (the count then stays at 1 while the object is destroyed).
template <typename T>
int32_t release_payload(T* payload) {
  if (payload->ref_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    payload->final_release();
    return 0;
  }
  return payload->resource::release();
}

// Frees a map, function or array payload whose count reached zero. Payloads
// its items free in turn are queued and freed by the outermost call, so a
// deeply nested value is freed without recursion.
void release_container(resource* payload);

// The payload of map and function values: a name (empty for maps) and an
// insertion-ordered dictionary of parameters.
class function_value final : public resource {
 public:
  function_value() = default;
  explicit function_value(const ustring& n) : name(n) {}
  // Room for `expected` parameters from the start (readers that know the count).
  explicit function_value(int32_t expected) : params(expected) {}
  // From the small-block pools, as arrays: a parsed document makes one
  // for every object.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
  int32_t release() override { return release_payload(this); }
  void final_release() override { release_container(this); }
  ustring name;
  dictionary<value, value> params;
};

// The payload of array values.
class array_value final : public resource {
 public:
  // Arrays come from the small-block pools: style sheets make one for
  // every declaration of several values.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
  int32_t release() override { return release_payload(this); }
  void final_release() override { release_container(this); }
  array<value> items;
};

// A native object carried by a value (tag 13): it answers item, element,
// size, equality and conversion requests itself.
class value_object : public resource {
 public:
  virtual int32_t item_count() const { return 0; }
  // The object's own member lookup; undefined when it has no such member.
  virtual value get_item(const value& key) const;
  // True when the object took the member.
  virtual bool set_item(const value& key, const value& v) {
    (void)key;
    (void)v;
    return false;
  }
  // The item at an index; undefined when there is none.
  virtual value get_element(int32_t index) const {
    (void)index;
    return value();
  }
  virtual bool set_element(int32_t index, const value& v) {
    (void)index;
    (void)v;
    return false;
  }
  // The object's text form.
  virtual ustring text() const { return ustring(); }
  // Calls the object as a function; undefined when it is not callable.
  virtual value invoke(const value& self, slice<value> args) {
    (void)self;
    (void)args;
    return value();
  }
  // Calls cb(param, key, item) for each member (array items with int keys)
  // until it answers false; false when the object has no members to walk.
  using item_visitor = bool (*)(void* param, const value& key, const value& item);
  virtual bool visit_items(item_visitor cb, void* param) const {
    (void)cb;
    (void)param;
    return false;
  }
  // Lets go of what the object stands for; later requests answer defaults.
  virtual void detach() {}
  virtual bool equals(const value_object& other) const { return this == &other; }
  // The plain value this object stands for (used by value::isolate).
  virtual value to_plain_value() const { return value(); }
  // The interface-query slot: this object as the class of `tag`, or null.
  virtual void* query_interface(const void* tag) {
    (void)tag;
    return nullptr;
  }
};

template <typename T>
T* value::get_object() const {
  if (tag_ == t_resource) {
    resource* r = static_cast<resource*>(payload_.p);
    if (!r || !r->is_of_type(T::type_tag())) return nullptr;
    if constexpr (requires { static_cast<T*>(r); }) return static_cast<T*>(r);
    else return dynamic_cast<T*>(r);
  }
  if (tag_ == t_object && units_ == 1 && payload_.p)
    return static_cast<T*>(static_cast<value_object*>(payload_.p)->query_interface(T::type_tag()));
  return nullptr;
}

template <typename F>
void value::visit(F cb) const {
  if (tag_ == t_array) {
    // Hold the payload: the callback may change this value.
    handle<array_value> a(static_cast<array_value*>(payload_.p));
    for (int32_t i = 0; i < a->items.length(); ++i)
      if (!cb(undefined_value(), a->items[i])) return;
  } else if (tag_ == t_map || tag_ == t_function) {
    handle<function_value> f(static_cast<function_value*>(payload_.p));
    for (int32_t i = 0; i < f->params.size(); ++i)
      if (!cb(f->params.item_at(i).key, f->params.item_at(i).val)) return;
  } else if (tag_ == t_object && payload_.p) {
    handle<value_object> o(static_cast<value_object*>(payload_.p));
    o->visit_items([](void* param, const value& key, const value& item) { return bool((*static_cast<F*>(param))(key, item)); },
                   &cb);
  }
}

}  // namespace tool
