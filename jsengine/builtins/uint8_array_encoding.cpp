/*
 * Converts between bytes and base64 or hex text for Uint8Array, in both directions. Decoding has
 * two stages: from_base64 or from_hex fills a `decoded` record with bytes, a read position and an
 * error flag, then new_uint8_array copies it into a fresh array or finish_set copies it into the
 * receiver. Encoding computes the exact text length first and writes straight into a new string
 * through ascii_string. Option getters can run script, so the methods that take options read them
 * before they check the array's bounds and take its length.
 */
#include "jsengine/builtins/uint8_array_encoding.h"

#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/builtins/typed_array.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;

// decoding_options casts an index into alphabet_names or last_chunk_names to these types, so the
// orders must match.
enum class alphabet { base64, base64url };
enum class last_chunk { loose, strict, stop_before_partial };

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from base64_digits in places 62 and 63; decoding needs no second table because
// from_base64 maps '-' and '_' back to '+' and '/'.
constexpr char base64url_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char hex_digits[] = "0123456789abcdef";

// What a decoding read: the bytes, how many characters were consumed by
// whole chunks, and whether it stopped at malformed text. The bytes are the
// runtime's (released with the record).
struct decoded {
  byte_buffer bytes;
  uint32_t read = 0;
  bool error = false;

  explicit decoded(JSRuntime* rt) { byte_buffer::init(&bytes, rt); }
  ~decoded() { bytes.release(); }
  // The destructor releases the buffer, so a copy would release it twice.
  decoded(const decoded&) = delete;
  decoded& operator=(const decoded&) = delete;

  uint64_t size() const { return static_cast<uint64_t>(bytes.size); }
  // Keeps the low 8 bits, so callers may pass shifted values with higher bits still set. A failed
  // append is not reported here; new_uint8_array and finish_set test `bytes.error` before using
  // the bytes.
  void put(uint32_t byte) { (void)bytes.append_byte(static_cast<uint8_t>(byte)); }
};

bool is_ascii_space(uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

uint32_t skip_space(const JSString* s, uint32_t i) {
  while (i < s->length && is_ascii_space(s->unit_at(i))) i++;
  return i;
}

// The 6-bit value of a standard base64 digit, or -1.
int base64_value(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Appends the bytes of a chunk of 2 or 3 digits (the text's end, or padding
// after it). With `strict` the bits past the last byte must be zero. False
// when they are not.
bool decode_final_chunk(const uint32_t* chunk, int length, bool strict, decoded* out) {
  // The digits sit at the top of a 24-bit group, as in a full chunk. "TQ" is 19 and 16, so bits is
  // 0x4D0000 and the byte is 0x4D; "TWE" gives 0x4D6100 and the bytes 0x4D 0x61.
  const uint32_t bits = length == 2 ? (chunk[0] << 18) | (chunk[1] << 12)
                                    : (chunk[0] << 18) | (chunk[1] << 12) | (chunk[2] << 6);
  // Two digits carry 12 bits for one byte and three carry 18 for two, leaving 4 or 2 spare bits.
  // "TR" gives 0x4D1000, whose low 16 bits are not zero, so strict refuses it before a byte is
  // stored.
  if (strict && (length == 2 ? (bits & 0xFFFF) : (bits & 0xFF)) != 0) return false;
  out->put(bits >> 16);
  if (length == 3) out->put(bits >> 8);
  return true;
}

// Decodes base64 text into at most `max_length` bytes. Space between digits
// is skipped; a malformed text stops the reading with `error` set, keeping
// the bytes of the chunks read before.
void from_base64(const JSString* s, alphabet digits, last_chunk handling, uint64_t max_length, decoded* out) {
  decoded& result = *out;
  // The fit test further down assumes at least one free byte. An empty target returns without
  // looking at the text, so even malformed text is no error then.
  if (max_length == 0) return;
  uint32_t chunk[4];
  int chunk_length = 0;
  const uint32_t length = s->length;
  uint32_t i = 0;
  for (;;) {
    i = skip_space(s, i);
    if (i == length) {
      // The text ended inside a chunk. For "TWFuTQ", loose adds a fourth byte and sets `read` to
      // 6, stop-before-partial keeps 3 bytes with `read` at 4, and strict fails. A single leftover
      // digit holds 6 bits, too few for a byte, so loose refuses it too.
      if (chunk_length > 0) {
        if (handling == last_chunk::stop_before_partial) return;
        if (handling == last_chunk::strict || chunk_length == 1) {
          result.error = true;
          return;
        }
        (void)decode_final_chunk(chunk, chunk_length, false, &result);
      }
      result.read = length;
      return;
    }
    uint32_t c = s->unit_at(i++);
    if (c == '=') {
      if (chunk_length < 2) {
        result.error = true;
        return;
      }
      i = skip_space(s, i);
      // Two digits need two '='. If the text ends after the first, stop-before-partial leaves the
      // chunk unread, while the other modes fail.
      if (chunk_length == 2) {
        if (i == length) {
          if (handling != last_chunk::stop_before_partial) result.error = true;
          return;
        }
        if (s->unit_at(i) == '=') i = skip_space(s, i + 1);
      }
      // Only space may follow the padding. Other text in place of a second '=' fails here too,
      // since `i` is still short of the end. This test comes first so that no bytes of the chunk
      // are stored.
      if (i < length ||
          !decode_final_chunk(chunk, chunk_length, handling == last_chunk::strict, &result)) {
        result.error = true;
        return;
      }
      result.read = length;
      return;
    }
    if (digits == alphabet::base64url) {
      // The standard digits must be refused before the mapping below, or '+' and '-' would both
      // count as 62.
      if (c == '+' || c == '/') {
        result.error = true;
        return;
      }
      if (c == '-') c = '+';
      if (c == '_') c = '/';
    }
    const int value = base64_value(c);
    if (value < 0) {
      result.error = true;
      return;
    }
    // A chunk whose bytes would not fit is left unread.
    const uint64_t remaining = max_length - result.size();
    // The character was validated first, so a bad one is an error even where the chunk would not
    // fit. A third digit means at least two bytes and a fourth means three: with 2 bytes free,
    // "TWFu" stops at 'u' with nothing stored and `read` unchanged, while "TWE=" fits.
    if ((remaining == 1 && chunk_length == 2) || (remaining == 2 && chunk_length == 3)) return;
    chunk[chunk_length++] = static_cast<uint32_t>(value);
    if (chunk_length == 4) {
      const uint32_t bits = (chunk[0] << 18) | (chunk[1] << 12) | (chunk[2] << 6) | chunk[3];
      result.put(bits >> 16);
      result.put(bits >> 8);
      result.put(bits);
      chunk_length = 0;
      result.read = i;
      // A full target ends the reading at once, so the rest of the text is not examined. This also
      // keeps `remaining` above zero on the next pass.
      if (result.size() == max_length) return;
    }
  }
}

// Decodes hex text (two digits a byte, either case) into at most
// `max_length` bytes.
void from_hex(const JSString* s, uint64_t max_length, decoded* out) {
  decoded& result = *out;
  const uint32_t length = s->length;
  // Checked up front, so text of odd length stores no bytes even if its first pairs are good. It
  // also keeps `read + 1` a valid index in the loop.
  if (length % 2 != 0) {
    result.error = true;
    return;
  }
  // Pairs past `max_length` are not looked at: with one free byte "01zz" gives 0x01 and no error,
  // with two it gives 0x01 and an error.
  while (result.read < length && result.size() < max_length) {
    const int high = hex_value(s->unit_at(result.read));
    const int low = hex_value(s->unit_at(result.read + 1));
    if (high < 0 || low < 0) {
      result.error = true;
      return;
    }
    result.read += 2;
    result.put(static_cast<uint32_t>(high << 4 | low));
  }
}

script_value raise_malformed(JSContext* ctx, const char* what) {
  return raise_syntax_error(ctx, "invalid %s text", what);
}

// The Uint8Array `v` (exactly that class), or null after TypeError.
JSObject* uint8_array_of(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (p && p->header.class_id == class_uint8_array) return p;
  raise_type_error(ctx, "not a %s", "Uint8Array");
  return nullptr;
}

// The elements of `p` as they stand, or null after TypeError when the array
// is out of bounds.
const uint8_t* array_bytes(JSContext* ctx, JSObject* p) {
  if (typed_array_is_out_of_bounds(p)) {
    raise_type_error(ctx, "TypedArray is out of bounds");
    return nullptr;
  }
  return static_cast<const uint8_t*>(p->u.array.typed);
}

// The text argument: a string, else TypeError (there is no conversion).
JSString* text_argument(JSContext* ctx, script_value v) {
  if (value_is_string(v)) return value_string(v);
  raise_type_error(ctx, "not a string");
  return nullptr;
}

// Whether string `v` is exactly `text` (ASCII).
bool string_is(script_value v, const char* text) {
  const JSString* s = value_string(v);
  const size_t length = std::strlen(text);
  if (s->length != length) return false;
  for (uint32_t i = 0; i < length; i++) {
    if (s->unit_at(i) != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// Reads option `name` of `options` (undefined: none) and gives the index of
// its value among `choices` (undefined: 0). TypeError for options that are
// not an object and for any other value. -1 after an error.
int choice_option(JSContext* ctx, script_value options, const char* name, const char* const* choices, int count) {
  if (value_is_undefined(options)) return 0;
  const script_value v = get_property_named(ctx, options, name);
  if (value_is_exception(v)) return -1;
  if (value_is_undefined(v)) return 0;
  int found = -1;
  if (value_is_string(v)) {
    for (int i = 0; i < count && found < 0; i++) {
      if (string_is(v, choices[i])) found = i;
    }
  }
  release_value(ctx, v);
  if (found < 0) raise_type_error(ctx, "invalid %s option", name);
  return found;
}

// The options argument: undefined or an object, else TypeError.
int check_options(JSContext* ctx, script_value options) {
  if (value_is_undefined(options) || value_is_object(options)) return 0;
  raise_type_error(ctx, "options must be an object");
  return -1;
}

const char* const alphabet_names[] = {"base64", "base64url"};
const char* const last_chunk_names[] = {"loose", "strict", "stop-before-partial"};

// The alphabet and lastChunkHandling options, in that order. 0 or -1.
int decoding_options(JSContext* ctx, script_value options, alphabet* digits, last_chunk* handling) {
  if (check_options(ctx, options) < 0) return -1;
  const int a = choice_option(ctx, options, "alphabet", alphabet_names, 2);
  if (a < 0) return -1;
  const int h = choice_option(ctx, options, "lastChunkHandling", last_chunk_names, 3);
  if (h < 0) return -1;
  *digits = static_cast<alphabet>(a);
  *handling = static_cast<last_chunk>(h);
  return 0;
}


script_value new_uint8_array(JSContext* ctx, const decoded& d) {
  if (d.bytes.error) return raise_out_of_memory(ctx);
  script_value length = value_from_int64(static_cast<int64_t>(d.size()));
  const script_value result = typed_array_construct(ctx, value_undefined, 1, &length, class_uint8_array);
  if (value_is_exception(result)) return result;
  if (d.size()) std::memcpy(value_object(result)->u.array.typed, d.bytes.data, d.size());
  return result;
}

// Uint8Array.fromBase64(string, options).
script_value from_base64_static(JSContext* ctx, script_value, int argc, script_value* argv) {
  const JSString* s = text_argument(ctx, arg_at(argc, argv, 0));
  if (!s) return value_exception;
  alphabet digits;
  last_chunk handling;
  if (decoding_options(ctx, arg_at(argc, argv, 1), &digits, &handling) < 0) return value_exception;
  decoded d(ctx->rt);
  // The limit is far above what a text with a 32-bit length can decode to, so reading stops at the
  // end of the text or at an error.
  from_base64(s, digits, handling, uint64_t{1} << 53, &d);
  if (d.error) return raise_malformed(ctx, "base64");
  return new_uint8_array(ctx, d);
}

// Uint8Array.fromHex(string).
script_value from_hex_static(JSContext* ctx, script_value, int argc, script_value* argv) {
  const JSString* s = text_argument(ctx, arg_at(argc, argv, 0));
  if (!s) return value_exception;
  decoded d(ctx->rt);
  from_hex(s, uint64_t{1} << 53, &d);
  if (d.error) return raise_malformed(ctx, "hex");
  return new_uint8_array(ctx, d);
}

// Writes the decoded bytes into `p` (they fit: nothing ran script since its
// length was read), then throws for malformed text or answers {read, written}.
script_value finish_set(JSContext* ctx, JSObject* p, const decoded& d, const char* what) {
  if (d.bytes.error) return raise_out_of_memory(ctx);
  // Copying before the error test means the bytes ahead of a bad chunk stay in the array although
  // the call throws: setFromHex("01zz") on two elements stores 0x01 and then raises SyntaxError.
  if (d.size()) std::memcpy(p->u.array.typed, d.bytes.data, d.size());
  if (d.error) return raise_malformed(ctx, what);
  const script_value result = create_plain_object(ctx);
  if (value_is_exception(result)) return result;
  // A failed first definition skips the second; either way the unfinished object is released here.
  if (define_property_value_named(ctx, result, "read", value_from_int64(d.read), prop_cwe) < 0 ||
      define_property_value_named(ctx, result, "written", value_from_int64(static_cast<int64_t>(d.size())),
                                  prop_cwe) < 0) {
    release_value(ctx, result);
    return value_exception;
  }
  return result;
}

// Uint8Array.prototype.setFromBase64(string, options).
script_value set_from_base64(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = uint8_array_of(ctx, this_value);
  if (!p) return value_exception;
  const JSString* s = text_argument(ctx, arg_at(argc, argv, 0));
  if (!s) return value_exception;
  alphabet digits;
  last_chunk handling;
  if (decoding_options(ctx, arg_at(argc, argv, 1), &digits, &handling) < 0) return value_exception;
  // Option getters may have changed the array's buffer, so bounds are tested after them and
  // `count` is read after that. The pointer is not kept, as finish_set reads it again.
  if (!array_bytes(ctx, p)) return value_exception;
  decoded d(ctx->rt);
  from_base64(s, digits, handling, p->u.array.count, &d);
  return finish_set(ctx, p, d, "base64");
}

// Uint8Array.prototype.setFromHex(string).
script_value set_from_hex(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = uint8_array_of(ctx, this_value);
  if (!p) return value_exception;
  const JSString* s = text_argument(ctx, arg_at(argc, argv, 0));
  if (!s) return value_exception;
  if (!array_bytes(ctx, p)) return value_exception;
  decoded d(ctx->rt);
  from_hex(s, p->u.array.count, &d);
  return finish_set(ctx, p, d, "hex");
}

// A string of `length` ASCII characters written by `fill`, RangeError past
// the longest string.
template <typename Fill>
script_value ascii_string(JSContext* ctx, uint64_t length, Fill fill) {
  if (length > max_string_length) return raise_range_error(ctx, "invalid string length");
  JSString* s = ctx_alloc_string_block(ctx, static_cast<uint32_t>(length), false);
  if (!s) return value_exception;
  // `fill` gets no length, so it must write exactly the count its caller computed.
  fill(s->chars8());
  return string_value(s);
}

// Uint8Array.prototype.toBase64(options).
script_value to_base64(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = uint8_array_of(ctx, this_value);
  if (!p) return value_exception;
  const script_value options = arg_at(argc, argv, 0);
  if (check_options(ctx, options) < 0) return value_exception;
  const int a = choice_option(ctx, options, "alphabet", alphabet_names, 2);
  if (a < 0) return value_exception;
  bool omit_padding = false;
  if (!value_is_undefined(options)) {
    const int truthy = to_boolean_free(ctx, get_property_named(ctx, options, "omitPadding"));
    if (truthy < 0) return value_exception;
    omit_padding = truthy;
  }
  // The option getters may have run script: the array is checked now.
  const uint8_t* bytes = array_bytes(ctx, p);
  if (!bytes) return value_exception;
  const uint64_t count = p->u.array.count;
  const uint64_t tail = count % 3;
  // Three bytes give 4 digits, and a tail of 1 or 2 bytes gives 2 or 3 digits plus padding to 4.
  // For 5 bytes that is 4 + 4 = 8, or 4 + 3 = 7 without padding.
  const uint64_t length = count / 3 * 4 + (tail == 0 ? 0 : omit_padding ? tail + 1 : 4);
  const char* digits = a == 0 ? base64_digits : base64url_digits;
  return ascii_string(ctx, length, [&](uint8_t* out) {
    uint64_t i = 0;
    for (; i + 3 <= count; i += 3) {
      const uint32_t bits = static_cast<uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
      *out++ = static_cast<uint8_t>(digits[bits >> 18]);
      *out++ = static_cast<uint8_t>(digits[(bits >> 12) & 63]);
      *out++ = static_cast<uint8_t>(digits[(bits >> 6) & 63]);
      *out++ = static_cast<uint8_t>(digits[bits & 63]);
    }
    if (tail == 0) return;
    // `i` now stands at the first tail byte. A missing second byte counts as zero, so 0x4D alone
    // gives bits 0x4D0000 and the text "TQ==", or "TQ" without padding.
    const uint32_t bits = static_cast<uint32_t>(bytes[i]) << 16 | (tail == 2 ? bytes[i + 1] << 8 : 0);
    *out++ = static_cast<uint8_t>(digits[bits >> 18]);
    *out++ = static_cast<uint8_t>(digits[(bits >> 12) & 63]);
    if (tail == 2) *out++ = static_cast<uint8_t>(digits[(bits >> 6) & 63]);
    if (!omit_padding) {
      *out++ = '=';
      if (tail == 1) *out++ = '=';
    }
  });
}

// Uint8Array.prototype.toHex().
script_value to_hex(JSContext* ctx, script_value this_value, int, script_value*) {
  JSObject* p = uint8_array_of(ctx, this_value);
  if (!p) return value_exception;
  const uint8_t* bytes = array_bytes(ctx, p);
  if (!bytes) return value_exception;
  const uint64_t count = p->u.array.count;
  // The high half goes first, so 0x4D becomes "4d".
  return ascii_string(ctx, count * 2, [&](uint8_t* out) {
    for (uint64_t i = 0; i < count; i++) {
      *out++ = static_cast<uint8_t>(hex_digits[bytes[i] >> 4]);
      *out++ = static_cast<uint8_t>(hex_digits[bytes[i] & 15]);
    }
  });
}

const function_list_entry constructor_list[] = {
    list_entry_function("fromBase64", from_base64_static, 1),
    list_entry_function("fromHex", from_hex_static, 1),
};

const function_list_entry prototype_list[] = {
    list_entry_function("toBase64", to_base64, 0),
    list_entry_function("toHex", to_hex, 0),
    list_entry_function("setFromBase64", set_from_base64, 1),
    list_entry_function("setFromHex", set_from_hex, 1),
};

}  // namespace

int add_uint8_array_encoding(JSContext* ctx, script_value constructor, script_value prototype) {
  define_function_list(ctx, constructor, constructor_list, std::size(constructor_list));
  define_function_list(ctx, prototype, prototype_list, std::size(prototype_list));
  // Failure is read from the context's pending exception, so one already pending on entry would
  // give -1 too.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
