/*
 * Converts between JSON text and script values, and defines the global JSON object. Parsing is
 * recursive descent with one current token: a parser starts on its value's first token and leaves
 * the token after the value current, and an optional reviver then walks the finished tree.
 * Serialising runs each value through toJSON and the replacer, then appends its text to a string
 * builder in a json_state, which also holds the stack of open objects and the current indentation.
 * Errors travel as value_exception or -1 with the exception set on the context, and each level
 * releases what it owns on the way out.
 */
#include "jsengine/builtins/builtin_json.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/compiler/parse_state.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/compiler/token.h"

namespace vjs {

namespace {

constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;
// Native stack reserved per nesting level of the recursive walks.
constexpr size_t json_recursion_frame = 1024;

// At the end of input there is no token text to quote, so that case has its own message. Otherwise
// the text runs from the token's start to the read position, printed with a length because no NUL
// follows the token.
int raise_unexpected(parse_state* s) {
  if (s->tok.kind == token_eof) return s->raise_syntax_error("unexpected end of input");
  const int length = static_cast<int>(s->pos - s->tok.start);
  return s->raise_syntax_error("unexpected token: '%.*s'", length, reinterpret_cast<const char*>(s->tok.start));
}

// Declared ahead because arrays and objects parse their elements through it, and it calls them in
// turn.
script_value json_parse_value(parse_state* s);

// Entered with '[' current. Returns an owned array with the token after ']' current, or releases
// the partly filled array on failure.
script_value json_parse_array(parse_state* s) {
  JSContext* ctx = s->ctx;
  const script_value array = create_array(ctx);
  if (value_is_exception(array)) return array;
  if (json_next_token(s, json_mode::strict) < 0) goto fail;
  if (s->tok.kind != ']') {
    for (uint32_t index = 0;; index++) {
      const script_value v = json_parse_value(s);
      // The define call takes over the reference to v even when it fails, so the fail path
      // releases only the array.
      if (value_is_exception(v) || define_property_value_index(ctx, array, index, v, prop_cwe | flag_throw) < 0)
        goto fail;
      if (s->tok.kind != ',') break;
      // After a comma a value must follow: in [1,] the next json_parse_value sees ']' and raises
      // the unexpected token error.
      if (json_next_token(s, json_mode::strict) < 0) goto fail;
    }
    if (s->tok.kind != ']') {
      s->raise_syntax_error("expecting '%c'", ']');
      goto fail;
    }
  }
  if (json_next_token(s, json_mode::strict) < 0) goto fail;
  return array;
fail:
  release_value(ctx, array);
  return value_exception;
}

script_value json_parse_object(parse_state* s) {
  JSContext* ctx = s->ctx;
  const script_value object = create_plain_object(ctx);
  if (value_is_exception(object)) return object;
  if (json_next_token(s, json_mode::strict) < 0) goto fail;
  if (s->tok.kind != '}') {
    for (;;) {
      // Checked on every round, so both {1:2} and the '}' after a trailing comma in {"a":1,} end
      // here.
      if (s->tok.kind != token_string) {
        s->raise_syntax_error("expecting property name");
        goto fail;
      }
      // Made before advancing because the string belongs to the current token. The atom is a
      // separate reference, to be released on each path below.
      const atom name = value_to_atom(ctx, s->tok.string.value);
      if (!name) goto fail;
      // raise_syntax_error returns non-zero, so a missing colon makes the whole condition true
      // with the exception already set.
      if (json_next_token(s, json_mode::strict) < 0 || (s->tok.kind != ':' && s->raise_syntax_error("expecting '%c'", ':')) ||
          json_next_token(s, json_mode::strict) < 0) {
        release_atom(ctx, name);
        goto fail;
      }
      const script_value v = json_parse_value(s);
      // Defining, rather than assigning, creates an own property without running setters, so a key
      // like __proto__ is plain data. With a repeated key the later value replaces the earlier
      // one: {"a":1,"a":2} gives a = 2.
      const int status =
          value_is_exception(v) ? -1 : define_property_value(ctx, object, name, v, prop_cwe | flag_throw);
      release_atom(ctx, name);
      if (status < 0) goto fail;
      if (s->tok.kind != ',') break;
      if (json_next_token(s, json_mode::strict) < 0) goto fail;
    }
    if (s->tok.kind != '}') {
      s->raise_syntax_error("expecting '%c'", '}');
      goto fail;
    }
  }
  if (json_next_token(s, json_mode::strict) < 0) goto fail;
  return object;
fail:
  release_value(ctx, object);
  return value_exception;
}

// The value at the current token; on return the token after it is current.
script_value json_parse_value(parse_state* s) {
  JSContext* ctx = s->ctx;
  // Arrays and objects recurse only through this function, so this one check bounds the nesting
  // depth of both.
  if (check_stack_overflow(ctx, json_recursion_frame) < 0) return value_exception;
  script_value v;
  switch (s->tok.kind) {
    case '[':
      return json_parse_array(s);
    case '{':
      return json_parse_object(s);
    case token_string:
      // The token keeps its own reference, so the result needs another one before the tokenizer
      // moves on.
      v = retain_value(s->tok.string.value);
      break;
    case token_number:
      v = retain_value(s->tok.number.value);
      break;
    case token_identifier:
      // The tokenizer delivers the literals as identifiers, told apart by comparing atoms. Other
      // words, such as NaN, are syntax errors.
      if (s->tok.ident.name == atom_null) {
        v = value_null;
      } else if (s->tok.ident.name == atom_true) {
        v = value_true;
      } else if (s->tok.ident.name == atom_false) {
        v = value_false;
      } else {
        raise_unexpected(s);
        return value_exception;
      }
      break;
    default:
      raise_unexpected(s);
      return value_exception;
  }
  // Only scalars reach this step; the array and object parsers have already advanced past their
  // closing bracket. A bad following token discards the value just read.
  if (json_next_token(s, json_mode::strict) < 0) {
    release_value(ctx, v);
    return value_exception;
  }
  return v;
}

// The reviver walk over holder[name].
script_value json_internalize(JSContext* ctx, script_value holder, atom name, script_value reviver) {
  if (check_stack_overflow(ctx, json_recursion_frame) < 0) return value_exception;
  const script_value v = get_property(ctx, holder, name);
  if (value_is_exception(v)) return v;
  if (value_is_object(v)) {
    const int array = is_array(ctx, v);
    if (array < 0) goto fail;
    property_enum* keys = nullptr;
    uint32_t count = 0;
    int64_t length = 0;
    if (array) {
      if (get_length64(ctx, &length, v) < 0) goto fail;
    } else if (get_own_property_names(ctx, &keys, &count, value_object(v), keys_string | keys_enumerable_only) < 0) {
      goto fail;
    }
    // The length or key list is taken once, before any reviver call for the children, so elements
    // added during the walk are not visited.
    const int64_t n = array ? length : count;
    for (int64_t i = 0; i < n; i++) {
      // Both branches yield an owned atom, so the release after the store is the same for arrays
      // and objects.
      const atom key = array ? atom_from_int64(ctx, i) : retain_atom(ctx, keys[i].name);
      if (!key) {
        free_property_enum(ctx, keys, count);
        goto fail;
      }
      const script_value element = json_internalize(ctx, v, key, reviver);
      int status;
      if (value_is_exception(element)) {
        status = -1;
      } else if (value_is_undefined(element)) {
        // An undefined result removes the property. In an array this leaves a hole and the length
        // is unchanged. Neither this call nor the define below passes flag_throw, so a refused
        // change is not turned into an exception; only a negative status stops the walk.
        status = delete_property_value(ctx, v, key, 0);
      } else {
        status = define_property_value(ctx, v, key, element, prop_cwe);
      }
      release_atom(ctx, key);
      if (status < 0) {
        free_property_enum(ctx, keys, count);
        goto fail;
      }
    }
    free_property_enum(ctx, keys, count);
  }
  {
    // The reviver gets the key as a string, even for array indexes, and the holder as its this
    // value. Both arguments are released here after the call, and what it returns becomes the
    // result.
    script_value call_args[2] = {atom_to_string(ctx, name), v};
    if (value_is_exception(call_args[0])) goto fail;
    const script_value result = call_function(ctx, reviver, holder, 2, call_args);
    release_value(ctx, call_args[0]);
    release_value(ctx, v);
    return result;
  }
fail:
  release_value(ctx, v);
  return value_exception;
}

script_value json_parse(JSContext* ctx, script_value, int argc, script_value* argv) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, arg_at(argc, argv, 0));
  if (!text) return value_exception;
  script_value result = json_parse_text(ctx, text, length, "<input>");
  release_cstring(ctx, text);
  // Without a callable second argument the parsed value is returned as it is, and a parse error is
  // passed on before the reviver matters.
  if (value_is_exception(result) || argc < 2 || !is_callable(ctx, argv[1])) return result;
  // The walk needs a holder for the top value, so the result is wrapped as {"": result}. That is
  // why the last reviver call has the empty string as its key.
  const script_value root = create_plain_object(ctx);
  if (value_is_exception(root) ||
      define_property_value(ctx, root, atom_empty_string, result, prop_cwe | flag_throw) < 0) {
    // When root could not be created the define call never ran, so result is still owned here.
    // Once it has run, the reference has been handed over.
    if (value_is_exception(root)) release_value(ctx, result);
    release_value(ctx, root);
    return value_exception;
  }
  result = json_internalize(ctx, root, atom_empty_string, argv[1]);
  release_value(ctx, root);
  return result;
}

// Serialisation.

struct json_state {
  JSContext* ctx;
  // Undefined when no function was given. At most one of this and property_list is set, as
  // json_stringify picks one or the other.
  script_value replacer_function = value_undefined;
  // Array of distinct strings that selects the keys to write and their order, for every object at
  // every depth. Undefined means each object's own enumerable string keys.
  script_value property_list = value_undefined;
  script_value stack = value_undefined;  // objects being written
  // Text added per nesting level, at most ten units. An empty string selects the compact form
  // without line breaks.
  script_value gap = value_undefined;
  // Indentation of the container being written. During json_serialize_object it refers to that
  // call's local string, so it must be put back before that string is released.
  script_value indent = value_undefined;
  string_builder b;
};

// Units that need no escape are copied in runs instead of singly. For a"b the quote at index 1
// flushes "a", the escape is written, plain becomes 2, and the final put_substring adds "b".
// Earlier append results are ignored; the last one is returned.
int json_quote(string_builder& b, const JSString* p) {
  static const char hex[] = "0123456789abcdef";
  b.put_unit('"');
  uint32_t plain = 0;  // start of the run of units written as they are
  for (uint32_t i = 0; i < p->length; i++) {
    const uint32_t c = p->unit_at(i);
    if (c >= 0x20 && c != '"' && c != '\\' && (c < 0xD800 || c > 0xDFFF)) continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < p->length) {
      const uint32_t d = p->unit_at(i + 1);
      if (d >= 0xDC00 && d <= 0xDFFF) {  // a pair stays in the run
        i++;
        continue;
      }
    }
    b.put_substring(p, plain, i);
    plain = i + 1;
    switch (c) {
      case '"':
        b.put_cstring("\\\"");
        continue;
      case '\\':
        b.put_cstring("\\\\");
        continue;
      case '\b':
        b.put_cstring("\\b");
        continue;
      case '\t':
        b.put_cstring("\\t");
        continue;
      case '\n':
        b.put_cstring("\\n");
        continue;
      case '\f':
        b.put_cstring("\\f");
        continue;
      case '\r':
        b.put_cstring("\\r");
        continue;
      default:
        // Other controls and lone surrogates.
        b.put_cstring("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) b.put_unit(static_cast<uint8_t>(hex[(c >> shift) & 15]));
        continue;
    }
  }
  b.put_substring(p, plain, p->length);
  return b.put_unit('"');
}

// Steps toJSON and the replacer; consumes `value`. Undefined drops it.
// `key` is a string, or an array index made a string only when toJSON or
// the replacer is called with it.
script_value json_prepare_property(json_state* st, script_value holder, script_value key, script_value value) {
  JSContext* ctx = st->ctx;
  script_value key_text = value_undefined;
  // Converts the key at most once, however many callbacks use it, so arrays with neither toJSON
  // nor a replacer create no index strings.
  auto ensure_key_text = [&]() {
    if (value_is_undefined(key_text)) key_text = to_string(ctx, key);
    return !value_is_exception(key_text);
  };
  // Bigints are included so that a toJSON reachable from their prototype can replace them before
  // json_serialize_value rejects them.
  if (value_is_object(value) || value_is_bigint(value)) {
    const script_value to_json = get_property(ctx, value, atom_toJSON);
    if (value_is_exception(to_json)) {
      release_value(ctx, value);
      return to_json;
    }
    if (is_callable(ctx, to_json)) {
      const script_value r = ensure_key_text() ? call_function(ctx, to_json, value, 1, &key_text) : value_exception;
      release_value(ctx, value);
      value = r;
    }
    release_value(ctx, to_json);
    // Tested after to_json is released, so the failed call and the normal path share that release.
    if (value_is_exception(value)) {
      release_value(ctx, key_text);
      return value;
    }
  }
  if (!value_is_undefined(st->replacer_function)) {
    if (!ensure_key_text()) {
      release_value(ctx, value);
      return value_exception;
    }
    script_value call_args[2] = {key_text, value};
    // The replacer sees the value after toJSON has run, with the containing object or array as its
    // this value.
    const script_value r = call_function(ctx, st->replacer_function, holder, 2, call_args);
    release_value(ctx, value);
    value = r;
    if (value_is_exception(value)) {
      release_value(ctx, key_text);
      return value;
    }
  }
  release_value(ctx, key_text);
  // Callable objects, undefined and the remaining tags, such as symbols, are dropped. The caller
  // decides what that means: null in an array, a skipped key in an object, an undefined result at
  // the top.
  switch (value_tag(value)) {
    case tag_object:
      if (is_callable(ctx, value)) break;
      return value;
    case tag_string:
    case tag_int:
    case tag_float64:
    case tag_bool:
    case tag_null:
    case tag_big_int:
    case tag_big_float:
      return value;
    default:
      break;
  }
  release_value(ctx, value);
  return value_undefined;
}

int json_serialize_value(json_state* st, script_value value);

// A separator: line feed and the indentation when there is a gap.
void put_separator(json_state* st, script_value indent) {
  if (is_empty_string(st->gap)) return;
  st->b.put_unit('\n');
  st->b.put_value(indent);
}

// Writes one array or object and everything below it. It borrows the object, and the exits after
// the push restore both the stack and st->indent.
int json_serialize_object(json_state* st, script_value object) {
  JSContext* ctx = st->ctx;
  if (check_stack_overflow(ctx, json_recursion_frame) < 0) return -1;
  {
    script_value* values;
    uint32_t count;
    JSObject* p = value_object(st->stack);
    values = p->u.array.values;
    count = p->u.array.count;
    // Compares identity against the open ancestors only. A finished object has been popped, so [a,
    // a] is allowed, while an object that contains itself raises an error.
    for (uint32_t i = 0; i < count; i++) {
      if (value_object(values[i]) == value_object(object)) {
        raise_type_error(ctx, "circular reference");
        return -1;
      }
    }
  }
  const script_value outer_indent = st->indent;
  // concat_values consumes both operands, hence the extra references. With a gap of two spaces,
  // the third nested level gets six.
  const script_value indent = concat_values(ctx, retain_value(outer_indent), retain_value(st->gap));
  if (value_is_exception(indent)) return -1;
  const bool has_gap = !is_empty_string(st->gap);
  const int array = is_array(ctx, object);
  int status = -1;
  property_enum* keys = nullptr;
  uint32_t key_count = 0;
  // Nothing has been pushed yet, so this failure and a failed push skip the pop, which would
  // otherwise remove the parent's entry.
  if (array < 0) goto done;
  {
    JSObject* stack = value_object(st->stack);
    if (define_property_value_index(ctx, st->stack, stack->u.array.count, retain_value(object),
                                    prop_cwe | flag_throw) < 0)
      goto done;
  }
  st->indent = indent;
  if (array) {
    int64_t length;
    if (get_length64(ctx, &length, object) < 0) goto pop;
    st->b.put_unit('[');
    for (int64_t i = 0; i < length; i++) {
      if (i > 0) st->b.put_unit(',');
      put_separator(st, indent);
      const script_value element = get_property_int64(ctx, object, i);
      // The index is passed as a number; json_prepare_property turns it into a string only if a
      // callback needs it.
      const script_value prepared =
          value_is_exception(element) ? element : json_prepare_property(st, object, value_from_int64(i), element);
      if (value_is_exception(prepared)) goto pop;
      if (value_is_undefined(prepared)) {
        // Dropped elements must still hold their place: [undefined, 1] becomes [null,1].
        st->b.put_cstring("null");
      } else {
        const int r = json_serialize_value(st, prepared);
        release_value(ctx, prepared);
        if (r < 0) goto pop;
      }
    }
    // The closing bracket goes on its own line at the parent's indentation. An empty array stays
    // "[]" even with a gap.
    if (length > 0 && has_gap) {
      st->b.put_unit('\n');
      st->b.put_value(outer_indent);
    }
    st->b.put_unit(']');
  } else {
    script_value list = value_undefined;
    int64_t count;
    if (!value_is_undefined(st->property_list)) {
      // Borrowed from the state, so it is not released here. Names in the list that the object
      // lacks read as undefined and are normally skipped, unless the replacer supplies a value.
      list = st->property_list;
      if (get_length64(ctx, &count, list) < 0) goto pop;
    } else {
      if (get_own_property_names(ctx, &keys, &key_count, value_object(object), keys_string | keys_enumerable_only) <
          0)
        goto pop;
      count = key_count;
    }
    st->b.put_unit('{');
    bool first = true;
    for (int64_t i = 0; i < count; i++) {
      script_value key_text;
      if (!value_is_undefined(list)) {
        key_text = get_property_int64(ctx, list, i);
      } else {
        key_text = atom_to_string(ctx, keys[i].name);
      }
      if (value_is_exception(key_text)) goto pop;
      // Names from the list are strings, so they go through the lookup by value, which consumes
      // the extra reference. key_text itself is still needed for the output.
      const script_value v = value_is_undefined(list) ? get_property(ctx, object, keys[i].name)
                                                      : get_property_value(ctx, object, retain_value(key_text));
      const script_value prepared = value_is_exception(v) ? v : json_prepare_property(st, object, key_text, v);
      if (value_is_exception(prepared)) {
        release_value(ctx, key_text);
        goto pop;
      }
      if (value_is_undefined(prepared)) {
        release_value(ctx, key_text);
        continue;
      }
      // The comma depends on what has been written, not on the index, since keys may be skipped:
      // {a: undefined, b: 1} gives {"b":1}.
      if (!first) st->b.put_unit(',');
      first = false;
      put_separator(st, indent);
      json_quote(st->b, value_string(key_text));
      release_value(ctx, key_text);
      st->b.put_unit(':');
      if (has_gap) st->b.put_unit(' ');
      const int r = json_serialize_value(st, prepared);
      release_value(ctx, prepared);
      if (r < 0) goto pop;
    }
    if (!first && has_gap) {
      st->b.put_unit('\n');
      st->b.put_value(outer_indent);
    }
    st->b.put_unit('}');
  }
  // Most appends above ignore their status; a failure is remembered by the builder and picked up
  // here once.
  status = st->b.failed() ? -1 : 0;
// Success also passes through here. Cutting the array length by one drops the stack's reference to
// this object, so that siblings may contain it again.
pop: {
  JSObject* stack = value_object(st->stack);
  if (stack->u.array.count > 0) {
    const uint32_t top = stack->u.array.count - 1;
    (void)set_array_length(ctx, stack, value_from_int32(static_cast<int32_t>(top)), 0);
  }
}
  st->indent = outer_indent;
done:
  free_property_enum(ctx, keys, key_count);
  release_value(ctx, indent);
  return status;
}

// Appends a value that json_prepare_property has already let through. The caller keeps ownership
// of it.
int json_serialize_value(json_state* st, script_value value) {
  JSContext* ctx = st->ctx;
  switch (value_tag(value)) {
    case tag_string:
      return json_quote(st->b, value_string(value)) < 0 ? -1 : 0;
    case tag_int:
    case tag_bool:
    case tag_null:
      return st->b.put_value(value) < 0 ? -1 : 0;
    case tag_float64:
      // JSON has no text for NaN or the infinities, so they are written as null.
      if (!std::isfinite(value_to_float64(value))) return st->b.put_cstring("null") < 0 ? -1 : 0;
      return st->b.put_value(value) < 0 ? -1 : 0;
    case tag_big_float:
      return st->b.put_value(value) < 0 ? -1 : 0;
    case tag_big_int:
      raise_type_error(ctx, "bigint are forbidden in JSON.stringify");
      return -1;
    case tag_object: {
      // Wrapper objects are written as the primitive they stand for, so new Number(3) gives 3 and
      // not {}.
      switch (value_object(value)->header.class_id) {
        case class_number: {
          double d;
          // This conversion can run script, such as an overridden valueOf. The recursion then
          // handles a non-finite result as for a plain number.
          if (to_float64(ctx, &d, value) < 0) return -1;
          return json_serialize_value(st, value_from_number(d));
        }
        case class_string: {
          const script_value text = to_string(ctx, value);
          if (value_is_exception(text)) return -1;
          const int r = json_quote(st->b, value_string(text));
          release_value(ctx, text);
          return r < 0 ? -1 : 0;
        }
        case class_boolean:
          // Reads the stored primitive directly, without calling any script conversion.
          return st->b.put_value(value_object(value)->u.object_data) < 0 ? -1 : 0;
        case class_big_float:
          return st->b.put_value(value_object(value)->u.object_data) < 0 ? -1 : 0;
        case class_big_int:
          raise_type_error(ctx, "bigint are forbidden in JSON.stringify");
          return -1;
        default:
          return json_serialize_object(st, value);
      }
    }
    default:
      return 0;
  }
}

script_value json_stringify_native(JSContext* ctx, script_value, int argc, script_value* argv) {
  return json_stringify(ctx, arg_at(argc, argv, 0), arg_at(argc, argv, 1), arg_at(argc, argv, 2));
}

const function_list_entry json_list[] = {
    list_entry_function("parse", json_parse, 2),
    list_entry_function("stringify", json_stringify_native, 3),
    list_entry_string("[Symbol.toStringTag]", "JSON", property_configurable),
};

const function_list_entry json_object[] = {
    list_entry_object("JSON", json_list, std::size(json_list)),
};

}  // namespace

script_value json_parse_text(JSContext* ctx, const char* text, size_t length, const char* file_name) {
  // The tokenizer needs a NUL byte after the text.
  char* copy = nullptr;
  // This reads the byte just past the text, so callers must pass a buffer where text[length] is
  // readable. The copy is made only when that byte is not NUL.
  if (text[length] != 0) {
    copy = static_cast<char*>(ctx_alloc(ctx, length + 1));
    if (!copy) return value_exception;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    text = copy;
  }
  parse_state s;
  init_parse_state(&s, ctx, text, length, file_name, 1);
  script_value result = value_exception;
  // Loads the first token, which json_parse_value expects to be current.
  if (json_next_token(&s, json_mode::strict) == 0) {
    result = json_parse_value(&s);
    // Exactly one value is allowed: for "1 2" the value 1 is parsed, then released, and the error
    // is raised.
    if (!value_is_exception(result) && s.tok.kind != token_eof) {
      s.raise_syntax_error("unexpected data at the end");
      release_value(ctx, result);
      result = value_exception;
    }
  }
  // The current token may still hold a string or number, on success and on failure alike.
  token_release_values(ctx, &s.tok);
  ctx_free(ctx, copy);
  return result;
}

// The arguments are borrowed. Returns an owned string, undefined when the top value is dropped, or
// value_exception. The state's fields start as undefined, so the shared exit can release them
// whatever point was reached.
script_value json_stringify(JSContext* ctx, script_value value, script_value replacer, script_value space) {
  json_state st;
  st.ctx = ctx;
  script_value result = value_exception;
  script_value holder = value_undefined;
  st.stack = create_array(ctx);
  if (value_is_exception(st.stack)) return st.stack;
  st.indent = atom_to_string(ctx, atom_empty_string);
  if (is_callable(ctx, replacer)) {
    st.replacer_function = retain_value(replacer);
  } else {
    const int array = is_array(ctx, replacer);
    if (array < 0) goto done;
    if (array) {
      st.property_list = create_array(ctx);
      if (value_is_exception(st.property_list)) goto done;
      int64_t length;
      if (get_length64(ctx, &length, replacer) < 0) goto done;
      // Counts the accepted names separately from i, so skipped items leave no gaps: ["a", 1, "a",
      // true] becomes ["a", "1"].
      uint32_t count = 0;
      for (int64_t i = 0; i < length; i++) {
        const script_value v = get_property_int64(ctx, replacer, i);
        if (value_is_exception(v)) goto done;
        script_value item = value_undefined;
        if (value_is_string(v)) {
          // item takes over the reference in v, or to_string_free consumes v, so only the rejected
          // case releases it.
          item = v;
        } else if (value_is_number(v) ||
                   (value_is_object(v) && (value_object(v)->header.class_id == class_number ||
                                           value_object(v)->header.class_id == class_string))) {
          item = to_string_free(ctx, v);
          if (value_is_exception(item)) goto done;
        } else {
          release_value(ctx, v);
          continue;
        }
        bool duplicate = false;
        JSObject* list = value_object(st.property_list);
        // Compares text after conversion, so the number 1 and the string "1" count as the same
        // name. The first occurrence sets the position.
        for (uint32_t k = 0; k < list->u.array.count && !duplicate; k++) {
          duplicate = string_equal(value_string(list->u.array.values[k]), value_string(item));
        }
        if (duplicate) {
          release_value(ctx, item);
          continue;
        }
        if (define_property_value_index(ctx, st.property_list, count++, item, prop_cwe | flag_throw) < 0) goto done;
      }
    }
  }
  {
    script_value s = retain_value(space);
    if (value_is_object(s)) {
      const uint16_t id = value_object(s)->header.class_id;
      // Number and String objects are unwrapped first, so the tests below see primitives. Both
      // conversions consume s.
      if (id == class_number) {
        double d;
        const int status = to_float64_free(ctx, &d, s);
        s = status < 0 ? value_exception : value_from_number(d);
      } else if (id == class_string) {
        s = to_string_free(ctx, s);
      }
      if (value_is_exception(s)) goto done;
    }
    if (value_is_number(s)) {
      double d;
      (void)to_float64(ctx, &d, s);
      const int n = d < 1 ? 0 : d > 10 ? 10 : static_cast<int>(d);
      // The literal holds ten spaces, and its first n become the gap, so n must not exceed 10.
      st.gap = string_from_latin1(ctx, "          ", static_cast<size_t>(n));
    } else if (value_is_string(s)) {
      const uint32_t n = value_string(s)->length < 10 ? value_string(s)->length : 10;
      // A longer string is cut to its first ten units.
      st.gap = substring(ctx, value_string(s), 0, n);
    } else {
      st.gap = atom_to_string(ctx, atom_empty_string);
    }
    release_value(ctx, s);
    if (value_is_exception(st.gap)) goto done;
  }
  // The top value has no container, so the replacer is given {"": value} as its holder, with an
  // empty key.
  holder = create_plain_object(ctx);
  if (value_is_exception(holder) ||
      define_property_value(ctx, holder, atom_empty_string, retain_value(value), prop_cwe | flag_throw) < 0)
    goto done;
  {
    const script_value key = atom_to_string(ctx, atom_empty_string);
    const script_value prepared = json_prepare_property(&st, holder, key, retain_value(value));
    release_value(ctx, key);
    if (value_is_exception(prepared)) goto done;
    if (value_is_undefined(prepared)) {
      result = value_undefined;
      goto done;
    }
    // Set up only once there is something to write. The exits above therefore have no builder to
    // discard, while a failure below must discard it.
    if (string_builder::init(ctx, &st.b, 0, false) < 0) {
      release_value(ctx, prepared);
      goto done;
    }
    const int r = json_serialize_value(&st, prepared);
    release_value(ctx, prepared);
    if (r < 0) {
      st.b.discard();
      goto done;
    }
    result = st.b.finish();
  }
done:
  release_value(ctx, holder);
  release_value(ctx, st.replacer_function);
  release_value(ctx, st.property_list);
  release_value(ctx, st.stack);
  release_value(ctx, st.gap);
  release_value(ctx, st.indent);
  return result;
}

int add_json_builtins(JSContext* ctx) {
  // Failure is detected through the pending exception, so the context must not already have one
  // when this is called.
  define_function_list(ctx, ctx->global_object, json_object, std::size(json_object));
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
