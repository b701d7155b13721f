#include "api/value_api.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "html/values/color_value.h"
#include "tool/utf8.h"

namespace api {

namespace {

constexpr int32_t ok = VORLIX_VALUE_OK;
constexpr int32_t bad_parameter = VORLIX_VALUE_BAD_PARAMETER;
constexpr int32_t incompatible = VORLIX_VALUE_INCOMPATIBLE_TYPE;

tool::value& as_value(vorlix_value* v) { return *reinterpret_cast<tool::value*>(v); }
const tool::value& as_value(const vorlix_value* v) { return *reinterpret_cast<const tool::value*>(v); }

// A negative index counts as its absolute value (INT_MIN as INT_MAX).
int32_t non_negative(int32_t n) { return n >= 0 ? n : (n == INT32_MIN ? INT32_MAX : -n); }

bool is_keyed(const tool::value& v) { return v.is_map() || v.is_function(); }

}  // namespace

bool ext_native_functor_holder::call(tool::value& result, int32_t argc, const tool::value* argv) {
  result.clear();
  if (!invoke_) return true;
  vorlix_value out{};
  invoke_(tag_, uint32_t(argc < 0 ? 0 : argc), reinterpret_cast<const vorlix_value*>(argv), &out);
  result = std::move(as_value(&out));
  return true;
}

ext_native_functor_holder::~ext_native_functor_holder() {
  if (release_) release_(tag_);
}

int32_t value_init(vorlix_value* v) {
  if (!v) return bad_parameter;
  std::memset(v, 0, sizeof *v);  // fresh memory: nothing is released
  return ok;
}

int32_t value_clear(vorlix_value* v) {
  if (!v) return bad_parameter;
  as_value(v).clear();
  return ok;
}

int32_t value_compare(const vorlix_value* a, const vorlix_value* b) {
  if (!a || !b) return bad_parameter;
  return as_value(a).equal_to(as_value(b), false) ? VORLIX_VALUE_OK_TRUE : ok;
}

int32_t value_copy(vorlix_value* destination, const vorlix_value* source) {
  if (!destination || !source) return bad_parameter;
  as_value(destination).set(as_value(source));
  return ok;
}

int32_t value_isolate(vorlix_value* v) {
  if (!v) return bad_parameter;
  as_value(v).isolate();
  return ok;
}

int32_t value_type(const vorlix_value* v, uint32_t* type, uint32_t* units) {
  if (!v || !type) return bad_parameter;
  *type = uint32_t(as_value(v).tag());
  if (units) *units = uint32_t(as_value(v).units());
  return ok;
}

int32_t value_string_data(const vorlix_value* v, const vorlix_wchar** chars, uint32_t* length) {
  if (!v || !chars) return bad_parameter;
  const tool::value& value = as_value(v);
  tool::function_value* fn = value.get_function();
  // The text shares the value's block: its characters stay valid while the
  // value is unchanged.
  tool::ustring text;
  if (value.is_string()) text = value.get_string();
  else if (value.is_function() && fn) text = fn->name;
  else return incompatible;
  *chars = text.c_str();
  if (length) *length = uint32_t(text.length());
  return ok;
}

int32_t value_set_string_data(vorlix_value* v, const vorlix_wchar* chars, uint32_t length, uint32_t units) {
  if (!v || !chars || length > uint32_t(INT32_MAX)) return bad_parameter;
  as_value(v) = tool::value::from_chars(chars, int32_t(length), int32_t(units));
  return ok;
}

int32_t value_int_data(const vorlix_value* v, int32_t* out) {
  if (!v || !out) return bad_parameter;
  const tool::value& value = as_value(v);
  if (value.is_int() || value.is_float() || value.is_bool() ||
      value.tag() == tool::value::t_big_int) {
    *out = value.to_int();
    return ok;
  }
  if (value.is_color()) {
    *out = int32_t(html::color_value::from_value(value).to_argb().to_colorref());
    return ok;
  }
  if (value.is_color_function()) {
    // Without a style context the function is read through its text form.
    const tool::string text = tool::to_utf8(value.to_string().chars());
    *out = int32_t(html::color_value::parse(text.c_str(), text.length()).to_argb().to_colorref());
    return ok;
  }
  return incompatible;
}

int32_t value_set_int_data(vorlix_value* v, int32_t data, uint32_t type, uint32_t units) {
  if (!v) return bad_parameter;
  tool::value made;
  switch (type) {
    case VORLIX_T_BOOL: made = tool::value::from_bool(data != 0); break;
    case VORLIX_T_INT: made = tool::value::from_int(data, int32_t(units)); break;
    case VORLIX_T_LENGTH: made = tool::value::from_length(double(data), int32_t(units)); break;
    case VORLIX_T_ARRAY: made = tool::value::make_array(data < 0 ? 0 : std::min(data, tool::value::max_array_length)); break;
    case VORLIX_T_MAP: made = tool::value::from_map(); break;
    case VORLIX_T_COLOR: made = html::color_value(uint32_t(data), 0).to_value(); break;
    default: return incompatible;
  }
  as_value(v) = std::move(made);
  if (type == VORLIX_T_BOOL) v->u = units;
  return ok;
}

int32_t value_int64_data(const vorlix_value* v, int64_t* out) {
  if (!v || !out) return bad_parameter;
  const tool::value& value = as_value(v);
  if (value.is_asset()) *out = int64_t(uintptr_t(value.get_asset()));
  else if (value.is_date() || value.tag() == tool::value::t_big_int) *out = value.payload_int64();
  else if (value.is_int()) *out = value.to_int();
  else return incompatible;
  return ok;
}

int32_t value_set_int64_data(vorlix_value* v, int64_t data, uint32_t type, uint32_t units) {
  if (!v) return bad_parameter;
  switch (type) {
    case VORLIX_T_DATE: as_value(v) = tool::value::from_date(data, units ? 0x10 : 0); return ok;
    case VORLIX_T_BIG_INT: as_value(v) = tool::value::from_big_int(data); return ok;
    case VORLIX_T_ASSET:
      as_value(v) = tool::value::from_asset(reinterpret_cast<vom_asset_t*>(uintptr_t(data)));
      return ok;
    default: return incompatible;
  }
}

int32_t value_float_data(const vorlix_value* v, double* out) {
  if (!v || !out) return bad_parameter;
  const tool::value& value = as_value(v);
  if (value.is_int() || value.is_float() || value.is_length() || value.is_length_function()) *out = value.get_double();
  else if (value.is_angle()) *out = double(value.get_radians());
  else if (value.is_duration()) *out = double(value.get_seconds());
  else return incompatible;
  return ok;
}

int32_t value_set_float_data(vorlix_value* v, double data, uint32_t type, uint32_t units) {
  if (!v) return bad_parameter;
  switch (type) {
    case VORLIX_T_FLOAT:
      as_value(v) = tool::value::from_float(data);
      v->u = units;
      return ok;
    case VORLIX_T_LENGTH: as_value(v) = tool::value::from_length(data, int32_t(units)); return ok;
    case VORLIX_T_DURATION: as_value(v) = tool::value::from_duration(data); return ok;
    case VORLIX_T_ANGLE: as_value(v) = tool::value::from_angle(data, tool::value::angle_rad); return ok;
    default: return incompatible;
  }
}

int32_t value_bytes_data(const vorlix_value* v, const uint8_t** bytes, uint32_t* length) {
  if (!v || !bytes || !length) return bad_parameter;
  const tool::value& value = as_value(v);
  if (value.is_bytes()) {
    const tool::bytes data = value.get_bytes();
    *bytes = data.start;
    *length = uint32_t(data.size());
    return ok;
  }
  if (value.is_resource()) {
    *bytes = reinterpret_cast<const uint8_t*>(value.get_resource());
    *length = 4;
    return ok;
  }
  // Native objects (tag 13) of this engine keep no separate native
  // pointer: they answer as objects without one.
  return incompatible;
}

int32_t value_set_bytes_data(vorlix_value* v, const uint8_t* bytes, uint32_t length, uint32_t type, uint32_t units) {
  if (!v) return bad_parameter;
  if (type != VORLIX_T_BYTES) return incompatible;
  if ((!bytes && length) || length > uint32_t(INT32_MAX)) return bad_parameter;
  as_value(v) = tool::value::from_bytes(tool::bytes(bytes, int32_t(length)), int32_t(units));
  return ok;
}

int32_t value_elements_count(const vorlix_value* v, int32_t* count) {
  if (!v || !count) return bad_parameter;
  const tool::value& value = as_value(v);
  if (!value.is_array() && !is_keyed(value) && !value.is_object()) return incompatible;
  *count = value.is_object() ? value.get_native_object()->item_count() : value.size();
  return ok;
}

int32_t value_nth_element(const vorlix_value* v, int32_t n, vorlix_value* out) {
  if (!v || !out) return bad_parameter;
  const tool::value& value = as_value(v);
  n = non_negative(n);
  tool::value item;
  if (value.is_array()) {
    tool::slice<tool::value> items = value.elements();
    if (n < items.size()) item = items[n];
  } else if (is_keyed(value)) {
    tool::function_value* fn = value.get_function();
    if (fn && n < fn->params.size()) item = fn->params.item_at(n).val;
  } else if (value.is_object()) {
    item = value.get_native_object()->get_element(n);
  } else {
    return incompatible;
  }
  as_value(out) = std::move(item);
  return ok;
}

int32_t value_set_nth_element(vorlix_value* v, int32_t n, const vorlix_value* item) {
  if (!v || !item) return bad_parameter;
  tool::value& value = as_value(v);
  const tool::value& it = as_value(item);
  n = non_negative(n);
  if (value.is_array()) {
    if (n < value.size()) (void)value.set_element(n, it);
    else value.push(it);  // appended at the end, not at n
    return ok;
  }
  if (is_keyed(value)) {
    tool::function_value* fn = value.get_function();
    if (fn && n < fn->params.size()) fn->params.item_at(n).val = it;
    else if (fn) (void)fn->params.push_pair(tool::value(), it);
    return ok;
  }
  if (value.is_object()) return value.get_native_object()->set_element(n, it) ? ok : incompatible;
  if (n >= tool::value::max_array_length) return bad_parameter;
  value = tool::value::make_array(n + 1);
  (void)value.set_element(n, it);
  return ok;
}

int32_t value_nth_key(const vorlix_value* v, int32_t n, vorlix_value* out) {
  if (!v || !out) return bad_parameter;
  const tool::value& value = as_value(v);
  if (!is_keyed(value)) return incompatible;
  n = non_negative(n);
  tool::function_value* fn = value.get_function();
  tool::value key;
  if (fn && n < fn->params.size()) key = fn->params.item_at(n).key;
  as_value(out) = std::move(key);
  return ok;
}

int32_t value_enum_elements(const vorlix_value* v, vorlix_key_value_receiver receiver, void* param) {
  if (!v || !receiver) return bad_parameter;
  const tool::value& value = as_value(v);
  if (value.is_object()) {
    struct call {
      vorlix_key_value_receiver receiver;
      void* param;
    } c{receiver, param};
    const bool walked = value.get_native_object()->visit_items(
        [](void* p, const tool::value& key, const tool::value& item) {
          auto* c = static_cast<call*>(p);
          return c->receiver(c->param, reinterpret_cast<const vorlix_value*>(&key),
                             reinterpret_cast<const vorlix_value*>(&item)) != 0;
        },
        &c);
    return walked ? ok : incompatible;
  }
  if (!value.is_array() && !is_keyed(value)) return incompatible;
  value.visit([&](const tool::value& key, const tool::value& item) {
    return receiver(param, reinterpret_cast<const vorlix_value*>(&key), reinterpret_cast<const vorlix_value*>(&item)) !=
           0;
  });
  return ok;
}

int32_t value_set_value_to_key(vorlix_value* v, const vorlix_value* key, const vorlix_value* item) {
  if (!v || !key) return bad_parameter;
  tool::value& value = as_value(v);
  const tool::value& k = as_value(key);
  if (value.is_function() && !k.is_string()) return incompatible;
  if (value.is_object()) {
    const tool::value it = item ? as_value(item) : tool::value();
    return value.get_native_object()->set_item(k, it) ? ok : incompatible;
  }
  if (!is_keyed(value)) value = tool::value::from_map();
  tool::function_value* fn = value.get_function();
  if (!fn) return incompatible;
  if (item && !as_value(item).is_undefined()) (void)fn->params.set(k, as_value(item));
  else (void)fn->params.remove(k);
  return ok;
}

int32_t value_get_value_of_key(const vorlix_value* v, const vorlix_value* key, vorlix_value* out) {
  if (!v || !key || !out) return bad_parameter;
  const tool::value& value = as_value(v);
  const tool::value& k = as_value(key);
  tool::value found;
  if (value.is_object()) {
    found = value.get_native_object()->get_item(k);
  } else if (value.is_map() || (value.is_function() && k.is_string())) {
    tool::function_value* fn = value.get_function();
    if (const tool::value* item = fn ? fn->params.get_ptr(k) : nullptr) found = *item;
  } else {
    return incompatible;
  }
  as_value(out) = std::move(found);
  return ok;
}

int32_t value_to_string(vorlix_value* v, uint32_t mode) {
  if (!v) return bad_parameter;
  tool::value& value = as_value(v);
  tool::ustring text;
  switch (mode) {
    case 0: text = value.to_string(); break;
    case 1: text = value.to_json(tool::value::json_notation, false); break;
    case 2: text = value.to_json(tool::value::json_notation, true); break;
    case 3: text = value.to_json(tool::value::value_notation, false); break;
    default: break;
  }
  value = tool::value::from_string(std::move(text));
  return ok;
}

int32_t value_from_string(vorlix_value* v, const vorlix_wchar* chars, uint32_t length, uint32_t mode) {
  if (!v || (!chars && length) || length > uint32_t(INT32_MAX)) return bad_parameter;
  const tool::wchars text(chars, int32_t(length));
  switch (mode) {
    case 0: as_value(v) = text.size() ? tool::value::parse(tool::ustring(text)) : tool::value(); return ok;
    case 1:
    case 3: as_value(v) = tool::value::parse_json(text, false); return ok;
    case 2: as_value(v) = tool::value::parse_json(text, true); return ok;
    default: return int32_t(length);
  }
}

int32_t value_invoke(vorlix_value* v, vorlix_value* self, uint32_t argc, const vorlix_value* argv,
                     vorlix_value* result, const vorlix_wchar*) {
  if (!v || !self || !result || (argc && !argv) || argc > uint32_t(INT32_MAX)) return bad_parameter;
  const tool::value& value = as_value(v);
  const auto* args = reinterpret_cast<const tool::value*>(argv);
  if (value.is_object()) {
    as_value(result) = value.get_native_object()->invoke(as_value(self), tool::slice<tool::value>(args, int32_t(argc)));
    return ok;
  }
  if (auto* fn = value.get_object<tool::native_functor_holder>()) {
    tool::handle<tool::native_functor_holder> hold(fn);
    tool::value out;
    (void)fn->call(out, int32_t(argc), args);
    as_value(result) = std::move(out);
    return ok;
  }
  return incompatible;
}

int32_t value_set_native_functor(vorlix_value* v, vorlix_native_invoke invoke, vorlix_native_release release,
                                 void* tag) {
  if (!v || !invoke) return bad_parameter;
  tool::value made;
  made.set_object(new ext_native_functor_holder(invoke, release, tag), 0);
  as_value(v) = std::move(made);
  return ok;
}

int32_t value_is_native_functor(const vorlix_value* v) {
  if (!v) return 0;
  tool::resource* r = as_value(v).get_resource();
  return r && r->is_class_named(tool::chars("ext_native_functor")) ? 1 : 0;
}

}  // namespace api
