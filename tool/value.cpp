/*
 * Builds, copies, compares, hashes and parses a 16-byte variant whose payload is an inline number
 * or a pointer. Pointers to strings, containers, byte blocks, objects and assets are counted: the
 * constructors leave one reference in the value, and set() and clear() keep the count in step by
 * switching on the tag. Copies share their container, so a change made inside it through set_item,
 * set_element or isolate shows in every value holding that payload. Equality, hashing and isolate
 * recurse with a value_walk that stops on cycles, while release_container frees nested payloads
 * through a per-thread queue. parse tries numbers, keywords, dates and unit suffixes in turn
 * before it settles for a string.
 */
#include "tool/value.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "tool/block_pool.h"
#include "tool/date_time.h"
#include "tool/enum_def.h"
#include "tool/hash.h"
#include "tool/om_asset.h"
#include "tool/parse_number.h"
#include "tool/utf8.h"
#include "tool/value_walk.h"

namespace tool {

namespace {

using string_block = ustring::block;
using byte_block = array<uint8_t>::block;

// Saturating conversion: out-of-range doubles clamp, NaN gives 0.
int32_t saturate_int32(double d) {
  // Must come first: both range tests below are false for NaN, which would then reach the cast,
  // and casting a NaN or out-of-range double to int32_t is undefined behaviour.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  // Truncates toward zero: 1.9 gives 1 and -1.9 gives -1.
  return int32_t(d);
}

// r must be 1 to 31, since r = 0 would shift by the full 32 bits, which is undefined. Example:
// 0x80000001 rotated by 1 gives 0x00000003.
uint32_t rotate_left(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

// -- construction -----------------------------------------------------------

value value::from_duration(double seconds, int32_t unit) {
  // The payload is in seconds whatever the unit; the unit only records how the duration was
  // written. Callers convert first, as from_number_and_unit does for milliseconds. The fields are
  // set by hand because raw() takes an integer payload and would convert the double.
  value v;
  v.tag_ = t_duration;
  v.units_ = unit;
  v.payload_.d = seconds;
  return v;
}

value value::from_string(const ustring& s, int32_t units) {
  string_block* b = s.data_block();
  // with_pointer does not count, so the reference that clear() will later give back is taken here;
  // `s` keeps its own.
  ustring::add_ref(b);
  return with_pointer(t_string, units, b);
}

value value::from_chars(const char16_t* p, int32_t n, int32_t units) {
  ustring s(p, n);
  // take_block hands the local string's reference to the value, so no extra count is needed.
  return with_pointer(t_string, units, s.take_block());
}

value value::from_error_message(const char* utf8_message) {
  ustring s = utf8_message ? from_utf8(chars::from_cstr(utf8_message)) : ustring();
  return with_pointer(t_string, string_error, s.take_block());
}

value value::from_symbol(chars utf8_name) {
  ustring s = from_utf8(utf8_name);
  return with_pointer(t_string, string_symbol, s.take_block());
}

bool value::is_numeric_length_unit(int32_t unit) {
  // Units 5, 6 and 15 carry no number; "#" (14) is a plain number kept x 1000.
  return (unit >= unit_em && unit <= unit_share) || (unit >= unit_px && unit <= unit_number) ||
         (unit >= unit_percent_width && unit <= unit_ch);
}

value value::from_length(double number, int32_t unit) {
  // Stored in thousandths, truncated: 1.5 becomes 1500. Numbers beyond about 2147483.647 in either
  // direction clamp. A unit without a number stores 0, so keyword codes have to go through
  // from_length_payload instead.
  return raw(t_length, unit, is_numeric_length_unit(unit) ? saturate_int32(number * 1000) : 0);
}

value value::from_angle(double number, int32_t unit) {
  double radians = number;
  // Converts to radians, keeping the written unit only for later printing or comparison. 90 deg,
  // 100 grad and 0.25 turn all come out near 1.5708; an unlisted unit is taken as radians already.
  switch (unit) {
    case angle_deg: radians = number / degrees_per_radian; break;
    case angle_grad: radians = number * radians_per_grad; break;
    case angle_turn: radians = number * 360 / degrees_per_radian; break;
    default: break;
  }
  value v;
  v.tag_ = t_angle;
  v.units_ = unit;
  v.payload_.d = radians;
  return v;
}

value value::from_enum(const enum_def* def, int32_t code) {
  // The code travels in the units field and the definition in the payload. t_enum is not among the
  // counted tags, so the definition must outlive every value that points to it. The const_cast
  // only serves the void* payload; get_enum_def hands it back as const.
  return with_pointer(t_enum, code, const_cast<enum_def*>(def));
}

value value::from_bytes(bytes data, int32_t units) {
  array<uint8_t> a(data);
  // detach gives the copy's block to the value, so the local array no longer owns it.
  return with_pointer(t_bytes, units, a.detach());
}

value value::from_bytes_block(const array<uint8_t>& a, int32_t units) {
  byte_block* b = a.data_block();
  array<uint8_t>::retain_block(b);
  return with_pointer(t_bytes, units, b);
}

value value::from_asset(vom_asset_t* asset) {
  // A null asset still makes a t_asset value, which is why add_payload_ref and clear() test the
  // pointer before calling through isa.
  if (asset) asset->isa->add_ref(asset);
  return with_pointer(t_asset, 0, asset);
}

value value::from_map(function_value* fv) {
  if (!fv) fv = new function_value();
  // Adds the value's own reference and leaves the caller's alone. A freshly created function_value
  // passed in, as resolve_constants_at does, therefore ends up owned by the returned value only.
  fv->add_ref();
  return with_pointer(t_map, 0, fv);
}

value value::from_function(function_value* fv) {
  if (!fv) fv = new function_value();
  fv->add_ref();
  return with_pointer(t_function, 0, fv);
}

value value::make_map(int32_t expected) {
  function_value* fv = new function_value(expected);
  fv->take_first_reference();  // no other thread sees it yet
  return with_pointer(t_map, 0, fv);
}

void* function_value::operator new(size_t size) {
  void* p = pool_allocate(size);
  // An operator new that may throw must not return null, or the constructor would run on a null
  // pointer; the pool's null is turned into bad_alloc here.
  if (!p) throw std::bad_alloc();
  return p;
}

// The class is final, so the size passed here is the same one operator new asked the pool for.
void function_value::operator delete(void* p, size_t size) { pool_free(p, size); }

void* array_value::operator new(size_t size) {
  void* p = pool_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void array_value::operator delete(void* p, size_t size) { pool_free(p, size); }

value value::make_array(int32_t n, int32_t units) {
  array_value* a = new array_value();
  a->items.size(n);
  a->take_first_reference();  // no other thread sees it yet
  return with_pointer(t_array, units, a);
}

void value::set_object(resource* r, int32_t subtype) {
  // Reference first, clear() second: if this value holds the only reference to `r`, clearing first
  // would destroy it before it is stored again.
  if (r) r->add_ref();
  clear();
  tag_ = t_resource;
  units_ = subtype;
  payload_.p = r;
}

void value::set_vbase_object(resource* r, int32_t subtype) {
  if (r) r->add_ref();
  clear();
  tag_ = t_resource_vbase;
  units_ = subtype;
  // Stored as the resource* itself. get_vbase_resource casts the void* straight back to resource*,
  // so a pointer to the full object must not be put here: with a virtual base the two addresses
  // can differ.
  payload_.p = r;
}

void value::set_native_object(value_object* o, int32_t units) {
  if (o) o->add_ref();
  clear();
  tag_ = t_object;
  units_ = units;
  payload_.p = o;
}

const value& value::undefined_value() {
  // Built once on first use and alive until program exit, so references to it can be kept; visit()
  // passes it as the key of array items.
  static const value undefined;
  return undefined;
}

// -- copy and clear ---------------------------------------------------------

void value::add_payload_ref() const {
  // The cases here, those in clear() and the counted_tags mask in the header must name the same
  // tags. A tag missing from the mask is never released by the destructor, and one missing only
  // here is released once too often.
  switch (tag_) {
    case t_string: ustring::add_ref(static_cast<string_block*>(payload_.p)); break;
    case t_array:
    case t_map:
    case t_function:
    case t_object:
    case t_resource:
    case t_resource_vbase:
      // Array, function and object payloads are read back as resource* from the void*. This relies
      // on resource being their single base, at the same address as the object.
      if (payload_.p) static_cast<resource*>(payload_.p)->add_ref();
      break;
    case t_bytes: array<uint8_t>::retain_block(static_cast<byte_block*>(payload_.p)); break;
    case t_asset:
      if (payload_.p) static_cast<vom_asset_t*>(payload_.p)->isa->add_ref(static_cast<vom_asset_t*>(payload_.p));
      break;
    default: break;
  }
}

void value::set(const value& other) {
  if (&other == this) return;
  // The new reference first: `other` may live inside what this value holds.
  other.add_payload_ref();
  // Parks the old payload in a local that is released on return, after the fields below are
  // copied. When `other` is an item of the array this value holds, the array must still exist
  // while those fields are read. Destructors run by the release then see the new content.
  value old(std::move(*this));
  tag_ = other.tag_;
  units_ = other.units_;
  payload_ = other.payload_;
}

void value::clear() {
  // Everything the release needs is copied out first; the units matter too, because only they tell
  // a string_secure block, which must be wiped, from an ordinary one.
  void* p = payload_.p;
  int32_t tag = tag_;
  int32_t units = units_;
  // Zero first: releasing may run destructors that look at this value.
  tag_ = t_undefined;
  units_ = 0;
  payload_.i64 = 0;
  switch (tag) {
    case t_string: ustring::release_data(static_cast<string_block*>(p), units == string_secure); break;
    case t_array:
      // Goes to release_payload in the header, which reaches release_container once the last
      // reference is gone.
      if (p) static_cast<array_value*>(p)->release();
      break;
    case t_map:
    case t_function:
      if (p) static_cast<function_value*>(p)->release();
      break;
    case t_object:
    case t_resource:
    case t_resource_vbase:
      if (p) static_cast<resource*>(p)->release();
      break;
    case t_bytes: array<uint8_t>::release_block(static_cast<byte_block*>(p)); break;
    case t_asset:
      if (p) static_cast<vom_asset_t*>(p)->isa->release(static_cast<vom_asset_t*>(p));
      break;
    default: break;
  }
}

// For an array nested three deep, the outermost call destroys the outer array; its item's release
// comes back here, finds `draining` set and only queues the middle array. The loop then frees that
// one, which queues the innermost. The stack stays equally shallow at any depth.
void release_container(resource* payload) {
  // Set when the thread's queue is destroyed: containers released by later
  // thread-exit destructors (a network task ending at exit) go at once.
  thread_local bool queue_gone = false;
  struct release_queue {
    bool draining = false;
    std::vector<resource*> pending;
    ~release_queue() { queue_gone = true; }
  };
  // Tested before `queue` is named, because a thread_local object must not be used after its
  // destructor has run. The plain bool has no destructor and stays readable. On this path nested
  // containers are freed by recursion.
  if (queue_gone) {
    payload->resource::final_release();
    return;
  }
  thread_local release_queue queue;
  if (queue.draining) {
    queue.pending.push_back(payload);
    return;
  }
  queue.draining = true;
  // The qualified call skips the override in function_value and array_value, which would only lead
  // back into this function.
  payload->resource::final_release();
  while (!queue.pending.empty()) {
    resource* next = queue.pending.back();
    // Popped before the object is freed, since freeing it may push more payloads and reallocate
    // the vector.
    queue.pending.pop_back();
    next->resource::final_release();
  }
  queue.draining = false;
}

// -- queries ----------------------------------------------------------------

int32_t value::size() const {
  // Strings count UTF-16 units, not characters. Byte values fall to the default and give 0; their
  // length comes from get_bytes().
  switch (tag_) {
    case t_string: return static_cast<string_block*>(payload_.p)->length;
    case t_array: return static_cast<array_value*>(payload_.p)->items.length();
    case t_map:
    case t_function: return static_cast<function_value*>(payload_.p)->params.size();
    case t_object: return payload_.p ? static_cast<value_object*>(payload_.p)->item_count() : 0;
    default: return 0;
  }
}

slice<value> value::elements() const {
  if (tag_ != t_array) return slice<value>();
  // The slice borrows the array's storage: it is valid only while a value keeps the array alive
  // and nobody resizes it.
  return static_cast<array_value*>(payload_.p)->items.as_slice();
}

bytes value::get_bytes() const {
  if (tag_ != t_bytes || !payload_.p) return bytes();
  byte_block* b = static_cast<byte_block*>(payload_.p);
  return bytes(b->items(), b->length);
}

ustring value::get_string() const {
  if (tag_ != t_string) return ustring();
  string_block* b = static_cast<string_block*>(payload_.p);
  // Counted before adopt, which takes a reference over instead of adding one.
  ustring::add_ref(b);
  return ustring::adopt(b);
}

string value::to_narrow_text() const {
  if (tag_ != t_string) return string();
  return tool::to_utf8(static_cast<string_block*>(payload_.p)->chars(), static_cast<string_block*>(payload_.p)->length);
}

namespace {

value resolve_constants_at(const value& v, const dictionary<value, value>& named, int32_t depth) {
  // Tested before the depth limit, so a keyword sitting exactly at the limit is still replaced.
  // The replacement is returned as found and not resolved again, so constants that name each other
  // cannot loop.
  if (v.is_symbol()) {
    const value* found = named.get_ptr(v);
    return found ? *found : v;
  }
  // Containers at depths 0 to 63 are copied; one at depth 64 is returned as it is and shares its
  // payload with the source. This also ends the descent into a value that contains itself.
  if (depth >= value::max_resolve_depth) return v;
  if (v.is_array()) {
    slice<value> items = v.elements();
    value copy = value::make_array(items.size(), v.units());
    array_value* a = copy.get_array();
    for (int32_t i = 0; i < items.size(); ++i) a->items[i] = resolve_constants_at(items[i], named, depth + 1);
    return copy;
  }
  if (function_value* f = v.get_function()) {
    function_value* g = new function_value(f->name);
    // The tag must follow the source, since maps and functions share one payload class. `copy` now
    // owns `g`, so it is freed if a later step throws.
    value copy = v.is_map() ? value::from_map(g) : value::from_function(g);
    for (int32_t i = 0; i < f->params.size(); ++i) {
      const auto& item = f->params.item_at(i);
      // Only values are resolved; a key that happens to match a constant's name stays as it is.
      g->params.push_pair(item.key, resolve_constants_at(item.val, named, depth + 1));
    }
    return copy;
  }
  return v;
}

}  // namespace

value value::resolve_constants(const value& v, const dictionary<value, value>& named) {
  return resolve_constants_at(v, named, 0);
}

bool value::is_function_named(chars name) const {
  if (tag_ != t_function) return false;
  const ustring& n = static_cast<function_value*>(payload_.p)->name;
  if (n.length() != name.size()) return false;
  // Compares bytes with UTF-16 units without decoding UTF-8, so `name` has to be ASCII, and case
  // matters. The uint8_t step keeps a byte such as 0xE9 from sign-extending to 0xFFE9 where char
  // is signed.
  for (int32_t i = 0; i < name.size(); ++i)
    if (n.c_str()[i] != char16_t(uint8_t(name.start[i]))) return false;
  return true;
}

bool value::is_length_function() const { return is_function_named("length"); }

bool value::is_color_function() const {
  if (tag_ != t_function) return false;
  static const char* const names[] = {"rgb", "rgba", "color", "hsl", "hsv", "tint", "morph", "currentcolor"};
  for (const char* n : names)
    if (is_function_named(chars::from_cstr(n))) return true;
  return false;
}

// -- items ------------------------------------------------------------------

void value::set_item(const value& key, const value& v) {
  // Only an undefined value turns into a map; null does not and ignores the call.
  if (tag_ == t_undefined) *this = from_map();
  if (tag_ == t_map || tag_ == t_function) {
    // Hold the payload: `key` or `v` may be items of it.
    handle<function_value> f(static_cast<function_value*>(payload_.p));
    // Copies, because the handle keeps the dictionary alive but not its items in place: storing
    // may move or overwrite the very item that `key` or `v` refers to.
    value k(key), item(v);
    f->params.set(k, item);
  } else if (tag_ == t_object && payload_.p) {
    static_cast<value_object*>(payload_.p)->set_item(key, v);
  }
}

void value::set_item_by_name(chars utf8_name, const value& v) { set_item(from_symbol(utf8_name), v); }

bool value::set_element(int32_t index, const value& v) {
  if (index < 0) return false;
  if (tag_ == t_array) {
    handle<array_value> a(static_cast<array_value*>(payload_.p));
    // Copied before the array may grow, as `v` can be one of its own items and growing can move
    // them.
    value item(v);
    // An index inside the array skips the growth test. With 3 items, index 5 grows the array to 6
    // and leaves items 3 and 4 undefined; index 16777216 is refused because the largest growable
    // index is one less.
    if (index >= a->items.length() && (index >= max_array_length || !a->items.size(index + 1))) return false;
    a->items[index] = std::move(item);
    return true;
  }
  if (tag_ == t_object && payload_.p) return static_cast<value_object*>(payload_.p)->set_element(index, v);
  return false;
}

namespace {

void isolate_in(value& v, value_walk& walk) {
  if (v.is_object()) {
    value_object* o = v.get_native_object();
    // The plain value is complete before it replaces `v`, since that assignment may drop the last
    // reference to `o`. The result is not walked again.
    value plain = o ? o->to_plain_value() : value();
    v = std::move(plain);
    return;
  }
  const void* container = v.get_array() ? static_cast<const void*>(v.get_array())
                                        : static_cast<const void*>(v.get_function());
  // enter() refuses a container already on the current path, which ends the recursion for a value
  // that contains itself. leave() is due only after an enter() that succeeded.
  if (!container || !walk.enter(container)) return;
  if (array_value* a = v.get_array()) {
    // Keeps the array alive while to_plain_value, a virtual call that can run arbitrary code, is
    // made for its items.
    handle<array_value> hold(a);
    for (value& item : a->items) isolate_in(item, walk);
  } else if (function_value* f = v.get_function()) {
    handle<function_value> hold(f);
    for (int32_t i = 0; i < f->params.size(); ++i) isolate_in(f->params.item_at(i).val, walk);
  }
  walk.leave();
}

}  // namespace

void value::isolate() {
  value_walk walk;
  isolate_in(*this, walk);
}

// -- numbers ----------------------------------------------------------------

int32_t value::to_int() const {
  // Enum values keep their code in units_; the payload is a pointer.
  if (tag_ == t_enum) return units_;
  if (tag_ == t_float) return saturate_int32(payload_.d);
  // The low 32 bits of the raw payload, without regard to units: a length of 1.5px gives 1500
  // here, while get_int gives 1.
  return int32_t(payload_.i64);
}

int32_t value::get_int(int32_t default_value) const {
  switch (tag_) {
    case t_bool:
    case t_int:
    case t_color: return int32_t(payload_.i64);
    case t_float: return saturate_int32(payload_.d);
    case t_string: {
      wchars text = wchars::from_cstr(static_cast<string_block*>(payload_.p)->chars());
      int32_t n = 0;
      // A string that does not parse gives 0, not default_value; the default is only for tags this
      // switch does not list.
      return parse_int(text, n, 0) ? n : 0;
    }
    case t_length: return length_as_int();
    case t_enum: return units_;
    default: return default_value;
  }
}

double value::get_double(double default_value) const {
  // Durations come back in seconds and angles in radians, whatever unit they were written in.
  switch (tag_) {
    case t_float:
    case t_duration:
    case t_angle: return payload_.d;
    case t_int: return double(get_int(0));
    case t_length: return length_as_double();
    default: return default_value;
  }
}

float value::get_seconds(float default_value) const {
  switch (tag_) {
    case t_float:
    case t_duration: return float(payload_.d);
    // A bare int means milliseconds but a bare float means seconds: int 250 gives 0.25, float
    // 250.0 gives 250.
    case t_int: return float(get_int(0)) / 1000.0f;
    default: return default_value;
  }
}

float value::get_radians(float default_value) const {
  switch (tag_) {
    case t_angle: return float(payload_.d);
    // Bare numbers are degrees: int 180 gives about 3.1416. Only a t_angle payload is already in
    // radians.
    case t_int: return float(double(int32_t(payload_.i64)) * radians_per_degree);
    case t_float: return float(payload_.d * radians_per_degree);
    case t_big_int: return 0;
    default: return default_value;
  }
}

int32_t value::length_as_int() const {
  if (tag_ != t_length || !is_numeric_length_unit(units_)) return 0;
  // Integer division drops the fraction toward zero: 1999 gives 1 and -1999 gives -1. The unit
  // test above keeps a keyword's code from being read as a number.
  return int32_t(payload_.i64) / 1000;
}

double value::length_as_double() const {
  if (tag_ != t_length || !is_numeric_length_unit(units_)) return 0;
  return double(int32_t(payload_.i64)) / 1000.0;
}

uint64_t value::get_color() const {
  // Colour functions are evaluated by their callers first; their payload is
  // not a colour, so they give 0 here.
  return tag_ == t_color ? uint64_t(payload_.i64) : 0;
}

// Rounds where from_length truncates: 0.0019 gives 2 here but is stored as 1 there.
int32_t to_fixed_1000(double x) { return saturate_int32(std::round(x * 1000)); }

// -- comparison and hashing -------------------------------------------------

namespace {

bool equal_in(const value& a, const value& b, value_walk& walk);

bool strings_equal(string_block* x, string_block* y) {
  if (x->length != y->length) return false;
  const char16_t* p = x->chars();
  const char16_t* q = y->chars();
  for (int32_t i = 0; i < x->length && (p[i] || q[i]); ++i)
    if (p[i] != q[i]) return false;
  return true;
}

bool dictionaries_equal(const dictionary<value, value>& a, const dictionary<value, value>& b, value_walk& walk) {
  // Equal sizes let the loop check one direction only, and they make b.item_at(i) below valid for
  // each index of `a`.
  if (a.size() != b.size()) return false;
  for (int32_t i = 0; i < a.size(); ++i) {
    const auto& it = a.item_at(i);
    if (it.key.is_undefined()) {
      // An item without a key is matched by position; keyed items are looked up, so {a:1, b:2}
      // equals {b:2, a:1}.
      const auto& o = b.item_at(i);
      if (!equal_in(o.key, it.key, walk) || !equal_in(o.val, it.val, walk)) return false;
    } else {
      const value* ov = b.get_ptr(it.key);
      if (!ov || !equal_in(*ov, it.val, walk)) return false;
    }
  }
  return true;
}

bool equal_in(const value& a, const value& b, value_walk& walk) {
  // No conversion between kinds: int 1 and float 1.0 are unequal.
  if (a.tag() != b.tag()) return false;
  // Strings compare by text alone, whether or not they share a block (their
  // hash ignores the string kind too); other kinds also need equal units.
  if (a.payload_int64() == b.payload_int64()) return a.tag() == value::t_string || a.units() == b.units();
  switch (a.tag()) {
    case value::t_string:
      return strings_equal(static_cast<string_block*>(a.payload_pointer()),
                           static_cast<string_block*>(b.payload_pointer()));
    case value::t_array: {
      array_value* x = a.get_array();
      array_value* y = b.get_array();
      if (x->items.length() != y->items.length()) return false;
      // A pair already under comparison further up: no difference found
      // on this path, so a value that contains itself compares finitely.
      if (walk.is_comparing(x, y)) return true;
      if (!walk.enter_pair(x, y)) return false;
      bool same = true;
      // `same` ends the loop instead of an early return, so that leave() runs for each pair
      // entered.
      for (int32_t i = 0; same && i < x->items.length(); ++i) same = equal_in(x->items[i], y->items[i], walk);
      walk.leave();
      return same;
    }
    case value::t_map:
    case value::t_function: {
      function_value* x = a.get_function();
      function_value* y = b.get_function();
      if (!x->name.equals(y->name)) return false;
      if (walk.is_comparing(x, y)) return true;
      if (!walk.enter_pair(x, y)) return false;
      bool same = dictionaries_equal(x->params, y->params, walk);
      walk.leave();
      return same;
    }
    case value::t_object: {
      value_object* x = a.get_native_object();
      value_object* y = b.get_native_object();
      // Two null payloads were already settled by the payload test at the top, so a null here
      // faces a real object and is unequal.
      return x && y && x->equals(*y);
    }
    // Tags that end here have different payload bits, and that decides it: 0.0 and -0.0 are
    // unequal, as are two byte buffers with the same content in separate blocks. An identical NaN,
    // in contrast, was accepted above.
    default: return false;
  }
}

uint32_t hash_in(const value& v, value_walk& walk) {
  // Values that equal_in accepts must hash alike, so a change to either function has to be checked
  // against the other. The payload is read as raw bits, as equal_in does.
  const uint32_t low = uint32_t(uint64_t(v.payload_int64()));
  const uint32_t high = uint32_t(uint64_t(v.payload_int64()) >> 32);
  const uint32_t units = uint32_t(v.units());
  switch (v.tag()) {
    case value::t_null: return 1 + units;
    case value::t_int:
    // The low half is enough: from_int and the length constructors store a 32-bit number, and the
    // high half only repeats its sign.
    case value::t_length: return uint32_t(v.tag()) + (low + 1) + units;
    case value::t_float:
    case value::t_duration:
    case value::t_angle: return uint32_t(v.tag()) + low + units;
    case value::t_bool: return 2 + low;
    case value::t_color: return 19 + high + low;
    case value::t_enum: return low;
    case value::t_string: {
      // The string hash, read straight from the shared block.
      string_block* b = static_cast<string_block*>(v.payload_pointer());
      return ustring::hash_of(b->chars(), b->length);
    }
    case value::t_array: {
      array_value* a = v.get_array();
      uint32_t h = uint32_t(a->items.length());
      // A container met again on its own path adds nothing.
      if (!walk.enter(a)) return h;
      for (const value& item : a->items) h = hash_combine(h, hash_in(item, walk));
      walk.leave();
      return h;
    }
    case value::t_big_int: return uint32_t(v.tag()) + hash_uint64(uint64_t(v.payload_int64()));
    case value::t_date: return uint32_t(v.tag()) + hash_uint64(uint64_t(v.payload_int64())) + units;
    case value::t_bytes: {
      // Equal byte values share their block, so hashing the content is consistent.
      bytes b = v.get_bytes();
      return uint32_t(v.tag()) + hash_bytes(b.start, size_t(b.size())) + units;
    }
    case value::t_map:
    case value::t_function: {
      function_value* f = v.get_function();
      uint32_t h = uint32_t(f->params.size());
      if (walk.enter(f)) {
        // Keyed items compare equal in any order, so their hashes are summed;
        // positional items (no key) are combined in order.
        uint32_t keyed = 0;
        for (const auto& it : f->params.items()) {
          // Mixed, so that a sum of pairs does not equal that of swapped values.
          const uint32_t item = hash_uint32(hash_combine(hash_in(it.key, walk), hash_in(it.val, walk)));
          if (it.key.is_undefined()) h = hash_combine(h, item);
          else keyed += item;
        }
        h = hash_combine(h, keyed);
        walk.leave();
      }
      return f->name.hash() ^ rotate_left(h, 1);
    }
    // Includes native objects, whose equals() may match two different instances; a hash made from
    // the pointer would then break lookups.
    default: return 0;
  }
}

}  // namespace

bool value::equal_to(const value& other, bool text_compare) const {
  // Text counts only when exactly one side is a string, so "5" can match a number whose text form
  // is 5. Two non-strings, such as int 1 and float 1.0, are still compared strictly.
  if (text_compare && (tag_ == t_string) != (other.tag_ == t_string)) return to_string().equals(other.to_string());
  value_walk walk;
  return equal_in(*this, other, walk);
}

uint32_t value::hash() const {
  // Strings, the usual dictionary keys, need no walk: the same hash as
  // hash_in gives them.
  if (tag_ == t_string) {
    string_block* b = static_cast<string_block*>(payload_.p);
    return ustring::hash_of(b->chars(), b->length);
  }
  value_walk walk;
  return hash_in(*this, walk);
}

uint32_t hash_values(slice<value> items) {
  uint32_t h = uint32_t(items.size());
  for (const value& v : items) h = hash_combine(h, v.hash());
  return h;
}

// -- parsing ----------------------------------------------------------------

value value::parse(const ustring& text) {
  if (text.is_empty()) return value();
  // A view into `text`, used for recognition only. The string fallbacks return `text` itself, so
  // surrounding spaces survive when nothing matches.
  wchars trimmed = text.chars().trim();
  if (trimmed.empty()) return from_string(text);
  wchars s = trimmed;
  int32_t i = 0;
  // The parser moves `s` past what it read, so s.empty() demands that the whole token was a
  // number. "10px" leaves "px", and the value in `i` is discarded; each new attempt starts again
  // from `trimmed`.
  if (parse_int(s, i, 10) && s.empty()) return from_int(i);
  s = trimmed;
  double d = 0;
  if (try_parse_double(s, d) && s.empty()) return from_float(d);
  if (trimmed == wchars(u"true")) return from_bool(true);
  if (trimmed == wchars(u"false")) return from_bool(false);
  if (trimmed == wchars(u"null")) return make_null();
  int32_t flags = 0;
  date_time date = date_time::parse_iso(trimmed, flags);
  // The flags tell whether a date was recognised; without a date or time part the ticks are
  // ignored.
  if (flags & (date_time::has_date | date_time::has_time)) return from_date(date.ticks, flags);
  value number = parse_number(trimmed);
  if (!number.is_undefined()) return number;
  return from_string(text);
}

value value::parse_number(wchars text) {
  wchars s = text;
  int64_t n = 0;
  if (parse_int64(s, n)) {
    // "5n" is a big int even though 5 would fit an int. Without the suffix the size decides:
    // 3000000000 is beyond int32_t and becomes a big int too.
    if (s.size() == 1 && s.current() == u'n') return from_big_int(n);
    if (s.empty()) {
      if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
        return from_int(int32_t(n));
      return from_big_int(n);
    }
  }
  // Starts over from the beginning, since the integer attempt has moved `s`. For "1.5em" the
  // double parser stops at "em", which is passed on as the unit.
  s = text;
  double d = 0;
  if (try_parse_double(s, d)) return from_number_and_unit(d, s);
  return value();
}

value value::from_number_and_unit(double number, wchars rest) {
  if (rest.empty()) return from_float(number);
  enum kind { length, angle, duration };
  struct suffix {
    const char16_t* text;
    kind k;
    int32_t unit;
  };
  // "%%" before "%": the first suffix the rest starts with wins.
  static const suffix suffixes[] = {
      {u"%%", length, unit_share}, {u"%", length, unit_percent}, {u"*", length, unit_share},
      {u"ch", length, unit_ch},    {u"cm", length, unit_cm},     {u"dip", length, unit_dip},
      {u"deg", angle, angle_deg},  {u"em", length, unit_em},     {u"ex", length, unit_ex},
      {u"fx", length, unit_share}, {u"grad", angle, angle_grad}, {u"in", length, unit_in},
      {u"mm", length, unit_mm},    {u"ms", duration, duration_ms}, {u"px", length, unit_px},
      {u"pt", length, unit_pt},    {u"pc", length, unit_pc},     {u"pr", length, unit_percent},
      {u"ppx", length, unit_ppx},  {u"rem", length, unit_rem},   {u"rad", angle, angle_rad},
      {u"s", duration, duration_s}, {u"turn", angle, angle_turn}, {u"vw", length, unit_vw},
      {u"vh", length, unit_vh},    {u"vmin", length, unit_vmin}, {u"vmax", length, unit_vmax},
  };
  for (const suffix& sf : suffixes) {
    // Only the start of the rest has to match, so characters after a known suffix are ignored. A
    // new suffix that begins with an existing one must stand before it in the table.
    if (!rest.starts_with(wchars::from_cstr(sf.text))) continue;
    switch (sf.k) {
      case length:
        // "%%" is a share of a hundredth.
        return from_length(sf.text[0] == u'%' && sf.text[1] == u'%' ? number / 100 : number, sf.unit);
      case angle: return from_angle(number, sf.unit);
      // "250ms" is stored as 0.25 seconds and keeps duration_ms as its unit.
      case duration: return from_duration(sf.unit == duration_ms ? number / 1000 : number, sf.unit);
    }
  }
  // An unknown suffix gives undefined, which parse() takes as the sign to keep the token as a
  // string.
  return value();
}

}  // namespace tool
