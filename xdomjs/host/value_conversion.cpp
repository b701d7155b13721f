/*
 * Converts values between the script engine and tool::value. Toward tool::value, js_to_value wraps
 * arrays, functions and ordinary objects in an object_proxy that still refers to the script
 * object, while js_to_plain_value walks them into separate arrays and maps. The way back, to_js,
 * calls itself through items_to_js and map_to_js for nested collections, and a failure anywhere
 * inside ends the whole conversion with value_exception. The units of a tool::value matter in both
 * directions, since they tell an error text, a symbol or a special null from the ordinary kind.
 * The one state shared between calls is the installed colour maker.
 */
#include "xdomjs/host/value_conversion.h"

#include <cmath>
#include <algorithm>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/values/length_spec.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/builtins/builtin_date.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/native_functor.h"
#include "tool/utf8.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/native_functor.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/units.h"

namespace vjs {

namespace {

// Date payloads count ticks of 100 nanoseconds from 1601 and script dates count milliseconds from
// 1970, so script time 0 is 11644473600000 * 10000 = 116444736000000000 ticks.
constexpr int64_t ticks_per_ms = 10000;
constexpr int64_t ms_1601_to_1970 = 11644473600000LL;

color_maker installed_color_maker = nullptr;

// value_to_js without taking the value over: collections convert their
// items in place instead of copying each.
script_value to_js(JSContext* ctx, const tool::value& v);

// Returns a new array that the caller owns, or value_exception. An item is not released here even
// when storing it fails, because set_property_index takes it over.
script_value items_to_js(JSContext* ctx, tool::slice<tool::value> items) {
  const script_value a = create_array(ctx);
  if (value_is_exception(a)) return a;
  for (int32_t i = 0; i < items.size(); ++i) {
    const script_value item = to_js(ctx, items[i]);
    // The exception test comes first, so a failed item is never stored as an element.
    if (value_is_exception(item) || set_property_index(ctx, a, uint32_t(i), item) < 0) {
      release_value(ctx, a);
      return value_exception;
    }
  }
  return a;
}

// The units record what kind of object is wrapped: js_to_value passes 0 for an array, 4 for a
// function and 1 for other engine objects.
tool::value proxy_value(JSContext* ctx, script_value v, int32_t units) {
  tool::value out;
  out.set_native_object(new object_proxy(ctx, v), units);
  return out;
}

// Joins message and stack with a line break, so "bad" with the stack "at f" gives "bad", a new
// line, then "at f". The string_error units make to_js raise the text again as an exception.
tool::value error_text_value(JSContext* ctx, script_value error) {
  hvalue message = hvalue::adopt(get_property(ctx, error, atom_message));
  tool::ustring text = js_to_wstring(ctx, message.get());
  hvalue stack = hvalue::adopt(get_property(ctx, error, atom_stack));
  // Reading the stack can run script and throw. That exception is taken and dropped, so it does
  // not stay pending and the message alone is the result.
  if (value_is_exception(stack.get())) {
    release_value(ctx, take_exception(ctx));
  } else if (to_boolean(ctx, stack.get()) > 0) {
    text += u'\n';
    text += js_to_wstring(ctx, stack.get()).chars();
  }
  return tool::value::from_string(text, tool::value::string_error);
}

// A tuple tagged "url" with a single string becomes a URL string. Other tuples become a function
// value with the tag as its name and the items under the keys 0, 1, 2 and so on; the tag "f" with
// items 5 and 7 gives f with 0: 5 and 1: 7. Failures leave as om::error, which js_to_value
// catches.
tool::value tuple_value(JSContext* ctx, script_value v) {
  hvalue tag = hvalue::adopt(get_tag_property(ctx, v));
  const tool::string name = js_to_string(ctx, tag.get());
  tool::array<tool::value> items = js_to_array(ctx, v);
  if (name == tool::string("url") && items.length() == 1 && items[0].is_string())
    return tool::value::from_string(items[0].get_string(), tool::value::string_url);
  auto* fv = new tool::function_value(tool::from_utf8(name.chars()));
  for (int32_t i = 0; i < items.length(); ++i) fv->params.set(tool::value::from_int(i), items[i]);
  return tool::value::from_function(fv);
}

}  // namespace

// Passing null brings back the fallback, in which to_js returns a colour as text.
void set_color_maker(color_maker maker) { installed_color_maker = maker; }

// Primitives are settled by their tag. Objects then pass a chain of tests whose order matters,
// because the first match decides.
tool::value js_to_value(JSContext* ctx, script_value v) {
  switch (value_tag(v)) {
    case tag_string: return tool::value::from_string(js_to_wstring(ctx, v));
    case tag_int: return tool::value::from_int(value_to_int32(v));
    case tag_undefined:
    case tag_uninitialized: return tool::value();
    case tag_null: return tool::value::make_null();
    case tag_bool: return tool::value::from_bool(value_to_bool(v));
    case tag_big_int: {
      try {
        // A big integer that js_to_int64 rejects by throwing becomes undefined; the error does not
        // reach the caller.
        return tool::value::from_big_int(js_to_int64(ctx, v));
      } catch (const om::error&) {
        return tool::value();
      }
    }
    case tag_float64: return tool::value::from_float(value_to_float64(v));
    case tag_exception: return tool::value::from_string(js_to_wstring(ctx, v), tool::value::string_error);
    case tag_object: break;
    default: return tool::value::from_string(js_to_wstring(ctx, v));
  }
  // This has to precede the array test: tuple_value reads its items with js_to_array, which
  // accepts arrays only, so a tuple would otherwise end as a plain array proxy and lose its tag.
  if (is_tuple(ctx, v) > 0) {
    try {
      return tuple_value(ctx, v);
    } catch (const om::error&) {
      return tool::value();
    }
  }
  if (is_array(ctx, v) > 0) return proxy_value(ctx, v, 0);
  if (is_callable(ctx, v)) return proxy_value(ctx, v, 4);
  JSObject* p = value_object(v);
  const uint32_t class_id = p->class_id();
  switch (class_id) {
    case class_error: return error_text_value(ctx, v);
    case class_date: {
      double ms = 0;
      get_date_value(ctx, &ms, v);
      // Converting NaN or infinity to an integer is undefined in C++, so an invalid date is stored
      // as time 0, the start of 1970. A valid 1000.7 ms is cut to 1000 and gives
      // 116444736010000000 ticks.
      const int64_t whole = std::isfinite(ms) ? int64_t(ms) : 0;
      return tool::value::from_date((whole + ms_1601_to_1970) * ticks_per_ms, 16);
    }
    case class_array_buffer:
    case class_shared_array_buffer: {
      size_t size = 0;
      uint8_t* bytes = get_array_buffer_bytes(ctx, &size, v);
      if (!bytes) {
        // The pending exception is dropped here, since the caller gets an empty byte value and no
        // sign of failure.
        release_value(ctx, take_exception(ctx));
        return tool::value::from_bytes(tool::bytes());
      }
      return tool::value::from_bytes(tool::bytes(bytes, int32_t(size)));
    }
    default: break;
  }
  // Class ids below the first host class belong to the engine itself. Only host objects go on to
  // the probes below, each of which answers null for an object of another kind; a host object that
  // none of them claims ends as its text.
  if (class_id < first_host_class_id) return proxy_value(ctx, v, 1);
  if (const html::length_spec* l = length_of(v)) return l->to_value();
  // Script durations hold milliseconds and tool::value takes seconds, so 1500 becomes 1.5.
  if (const duration_t* d = duration_of(v)) return tool::value::from_duration(d->milliseconds / 1000.0);
  if (const angle_t* a = angle_of(v)) return tool::value::from_angle(angle_quantity(*a), a->unit);
  if (html::node* n = js_to_node_or_null(v)) {
    tool::value out;
    out.set_object(n, 0);
    return out;
  }
  if (tool::native_functor_holder* f = native_functor_of(v)) {
    tool::value out;
    out.set_object(f, 0);
    return out;
  }
  if (vom_asset_t* asset = asset_record_of(v)) return tool::value::from_asset(asset);
  return tool::value::from_string(js_to_wstring(ctx, v));
}

tool::value property_key_value(JSContext* ctx, atom name) {
  // force_string turns an index key into text as well, so the key 0 arrives as "0". The value is
  // owned here and released once its text has been copied out.
  const script_value text = atom_to_value(ctx, name, atom_to_value_mode::force_string);
  tool::ustring units = js_to_wstring(ctx, text);
  release_value(ctx, text);
  return tool::value::from_string(units, tool::value::string_symbol);
}

// Converts one level only: nested arrays and objects become proxies, unlike in js_to_plain_value.
tool::array<tool::value> js_to_array(JSContext* ctx, script_value v) {
  if (is_array(ctx, v) <= 0) throw om::type_error("Array expected");
  hvalue length = hvalue::adopt(get_property(ctx, v, atom_length));
  const int32_t n = js_to_int(ctx, length.get());
  tool::array<tool::value> out;
  // The array gets its full size first because the loop assigns by index. A length of zero or less
  // gives an empty array.
  if (n > 0 && !out.size(n)) throw om::range_error("out of memory");
  for (int32_t i = 0; i < n; ++i) {
    hvalue item = hvalue::adopt(get_property_index(ctx, v, uint32_t(i)));
    out[i] = js_to_value(ctx, item.get());
  }
  return out;
}

script_value array_to_js(JSContext* ctx, const tool::array<tool::value>& items) {
  return items_to_js(ctx, items.as_slice());
}

// Keys become own data properties, as JSON.parse makes them ("__proto__"
// included, which setting would take as the prototype).
script_value map_to_js(JSContext* ctx, const tool::value& map) {
  const script_value o = create_plain_object(ctx);
  if (value_is_exception(o)) return o;
  bool failed = false;
  map.visit([&](const tool::value& key, const tool::value& item) {
    // Keys that are not strings use their printed text, so the integer key 1 becomes the property
    // "1".
    const tool::string name = tool::to_utf8((key.is_string() ? key.get_string() : key.print()).chars());
    const atom a = atom_from_chars(ctx, name.c_str(), size_t(name.length()));
    // A key that could not be made into an atom is treated as a failed item, so both failures
    // share the path below and the atom is released only if there is one.
    const script_value v = a ? to_js(ctx, item) : value_exception;
    if (value_is_exception(v) ||
        define_property_value(ctx, o, a, v, property_configurable | property_writable | property_enumerable) < 0)
      failed = true;
    if (a) release_atom(ctx, a);
    return !failed;
  });
  if (failed) {
    release_value(ctx, o);
    return value_exception;
  }
  return o;
}

namespace {

// Recursive walk behind js_to_plain_value. The open list holds just the path from the root to the
// current object, so an object reached twice through siblings is converted twice and is not
// mistaken for a cycle. Each push must be matched by the pop at the end of convert.
struct plain_walk {
  JSContext* ctx;
  std::vector<JSObject*> open;  // objects being converted (cycles), at most the depth
  int32_t depth = 0;

  tool::value convert(script_value v) {
    if (!value_is_object(v)) return js_to_value(ctx, v);
    JSObject* p = value_object(v);
    const bool is_list = is_array(ctx, v) > 0;
    // Functions and objects of other classes, such as dates and errors, are leaves and take the
    // conversion of js_to_value. Arrays are tested before this, and a tuple is walked as a plain
    // list without its tag.
    if (!is_list && (is_callable(ctx, v) || p->class_id() != class_object)) {
      tool::value plain = js_to_value(ctx, v);
      plain.isolate();
      return plain;
    }
    // The root has depth 0, so 256 nested levels are converted and the next one becomes undefined.
    // With a.self = a, the result is a map whose "self" is undefined.
    if (depth >= max_plain_depth || std::find(open.begin(), open.end(), p) != open.end()) return tool::value();
    open.push_back(p);
    ++depth;
    tool::value out;
    if (is_list) {
      hvalue length = hvalue::adopt(get_property(ctx, v, atom_length));
      const int32_t n = js_to_int_or_none(ctx, length.get());
      out = tool::value::make_array(0);
      // Elements beyond max_array_length are left out.
      for (int32_t i = 0; i >= 0 && i < n && i < tool::value::max_array_length; ++i) {
        hvalue item = hvalue::adopt(get_property_index(ctx, v, uint32_t(i)));
        out.set_element(i, convert(item.get()));
      }
    } else {
      out = tool::value::from_map();
      property_enum* names = nullptr;
      uint32_t count = 0;
      // Symbol keys, inherited properties and non-enumerable ones are left out. If the names
      // cannot be read, the exception is dropped and the map stays empty.
      if (get_own_property_names(ctx, &names, &count, p, keys_string | keys_enumerable_only) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
          hvalue item = hvalue::adopt(get_property(ctx, v, names[i].name));
          out.set_item(property_key_value(ctx, names[i].name), convert(item.get()));
        }
        free_property_enum(ctx, names, count);
      } else {
        release_value(ctx, take_exception(ctx));
      }
    }
    --depth;
    open.pop_back();
    return out;
  }
};

}  // namespace

tool::value js_to_plain_value(JSContext* ctx, script_value v) {
  plain_walk walk{ctx, {}};
  return walk.convert(v);
}

script_value value_to_js(JSContext* ctx, tool::value v) { return to_js(ctx, v); }

namespace {

// The caller owns the returned value. A value_exception means that an exception is pending in the
// context.
script_value to_js(JSContext* ctx, const tool::value& v) {
  switch (v.tag()) {
    case tool::value::t_undefined: return value_undefined;
    case tool::value::t_null:
      // Special nulls reach scripts as words and do not survive a round trip: "auto" comes back
      // through js_to_value as an ordinary string.
      switch (v.units()) {
        case tool::value::null_cancel: return string_to_js(ctx, tool::chars("cancel"));
        case tool::value::null_none: return string_to_js(ctx, tool::chars("none"));
        case tool::value::null_auto: return string_to_js(ctx, tool::chars("auto"));
        case tool::value::null_inherit: return string_to_js(ctx, tool::chars("inherit"));
        default: return value_null;
      }
    case tool::value::t_bool: return value_from_bool(v.payload_int64() != 0);
    case tool::value::t_int: return value_from_int32(int32_t(v.payload_int64()));
    case tool::value::t_float: return encode_number(v.payload_double());
    case tool::value::t_string:
      // An error string is raised and not returned, so one such item makes the conversion of its
      // whole array or map fail. The "%s" keeps percent signs in the text from being read as
      // format directives.
      if (v.units() == tool::value::string_error) {
        const tool::string text = tool::to_utf8(v.get_string().chars());
        return raise_type_error(ctx, "%s", text.c_str());
      }
      return wstring_to_js(ctx, v.print().chars());
    case tool::value::t_date: {
      // Reverses the date case of js_to_value: 116444736010000000 ticks give 1000 ms. The division
      // drops anything finer than a millisecond.
      const int64_t ms = v.payload_int64() / ticks_per_ms - ms_1601_to_1970;
      return new_date_object(ctx, double(ms));
    }
    case tool::value::t_big_int: return create_bigint_from_int64(ctx, v.payload_int64());
    case tool::value::t_length: return length_to_js(ctx, html::length_spec::from_value(v));
    case tool::value::t_array: return items_to_js(ctx, v.elements());
    case tool::value::t_map: return map_to_js(ctx, v);
    case tool::value::t_bytes: {
      const tool::bytes b = v.get_bytes();
      return create_array_buffer_copy(ctx, b.start, size_t(b.size()));
    }
    case tool::value::t_object: {
      // Only an object_proxy carries a script object. Any other native object, or a proxy already
      // detached, reads as undefined; otherwise the caller gets a reference of its own.
      auto* p = dynamic_cast<object_proxy*>(v.get_native_object());
      if (!p || p->is_detached()) return value_undefined;
      return retain_value(p->value());
    }
    case tool::value::t_resource: {
      tool::resource* r = v.get_resource();
      if (!r) return value_null;
      // The type tag is checked before each static_cast; a resource of any other type goes over as
      // its printed text.
      if (r->is_of_type(html::node::type_tag())) return node_to_js(ctx, static_cast<html::node*>(r));
      if (r->is_of_type(tool::native_functor_holder::type_tag()))
        return native_functor_to_js(ctx, static_cast<tool::native_functor_holder*>(r));
      return wstring_to_js(ctx, v.print().chars());
    }
    case tool::value::t_duration: {
      const duration_parts_t parts = duration_parts(v);
      // duration_t is unsigned, so a negative duration is raised to 0 instead of wrapping to a
      // huge one.
      return duration_to_js(ctx, duration_t{parts.unit, uint32_t(parts.milliseconds < 0 ? 0 : parts.milliseconds)});
    }
    case tool::value::t_angle: return angle_to_js(ctx, angle_t{v.units(), float(v.payload_double())});
    case tool::value::t_color:
      if (installed_color_maker) return installed_color_maker(ctx, uint32_t(v.payload_int64()));
      return wstring_to_js(ctx, v.print().chars());
    case tool::value::t_asset: return asset_to_js(ctx, v.get_asset());
    default: return wstring_to_js(ctx, v.print().chars());
  }
}

}  // namespace

// With unit 1 the payload is taken as milliseconds as it stands, so 250 gives 250. With other
// units it is seconds, so 1.5 gives 1500. Results outside the int32 range are saturated.
duration_parts_t duration_parts(const tool::value& v) {
  if (!v.is_duration()) return {1, 0};
  const double seconds = v.payload_double();
  if (v.units() == 1) return {1, saturate_to_int32(seconds)};
  return {v.units(), saturate_to_int32(float(seconds) * 1000.0f)};
}

}  // namespace vjs
